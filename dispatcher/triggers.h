#pragma once
// Trigger records of the dispatcher and the pure parts of their checks.
//
// A data trigger watches the received stream for a string of at most 22
// characters; a timer trigger fires once when its expiry tick (55 ms) passes;
// a status trigger fires once when a modem line, a line error or an
// output-buffer condition becomes true. The dispatcher keeps them in three
// lists and runs the checks on its dispatch thread; this header holds only
// what can be reasoned about without a dispatcher (records, the match step,
// the timer expiry test), so it can be tested on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vk {

// Longest data-trigger string: one partial-match counter per character.
inline constexpr std::uint32_t kMaxDataTriggerLength = 22;

// Milliseconds per timer tick.
inline constexpr std::uint32_t kTimerTickMs = 55;

// Status trigger kinds; a status trigger's handle carries its kind in its low
// three bits (StatusTriggerKind).
enum TStatusTriggerKind : std::uint32_t {
  stNotActive = 0,
  stModem = 1,
  stLine = 2,
  stOutFree = 3,
  stOutUsed = 4,
  stOutSent = 5,
};

struct TDataTrigger {
  std::uint32_t Handle = 0;
  std::uint32_t Length = 0;                                   // 0 = inactive
  std::array<std::uint32_t, kMaxDataTriggerLength> Counters{};  // partial matches
  std::int32_t Matched = 0;                                   // -1: matched, not yet delivered
  std::int32_t IgnoreCase = 0;                                // pattern stored upper-cased
  std::array<char, 24> Data{};                                // first Length used

  // One received byte through the 22 counters; true on a full match (all
  // counters are then zero again, except a partial match the same byte starts
  // in a later counter).
  bool MatchStep(std::uint8_t b);
  void ResetMatches() { Counters.fill(0); }
};

struct TTimerTrigger {
  std::uint32_t Handle = 0;
  std::uint32_t StartTick = 0;   // timeGetTime / 55 when armed
  std::uint32_t ExpireTick = 0;  // StartTick + the requested ticks
  std::uint32_t Reserved[2] = {0, 0};
  std::int32_t Active = 0;

  // Expired at tick `now`: the expiry lies behind `now`, or the clock wrapped
  // since the start and the expiry lies behind now + 39045157 ticks.
  bool Expired(std::uint32_t now) const;
};

struct TStatusTrigger {
  std::uint32_t Handle = 0;
  std::uint32_t Kind = stNotActive;
  std::uint16_t Value = 0;  // modem: low byte expected states, high byte mask
  std::uint8_t Armed = 0;
  std::uint8_t Hit = 0;
};

// The triggers and the data-available threshold kept across a close.
struct TTriggerSave {
  std::uint32_t AvailThreshold = 0;
  std::optional<std::vector<TTimerTrigger>> TimerTriggers;
  std::optional<std::vector<TDataTrigger>> DataTriggers;
  std::optional<std::vector<TStatusTrigger>> StatusTriggers;
};

inline std::uint32_t StatusTriggerKind(std::uint32_t handle) { return handle & 7; }

}  // namespace vk
