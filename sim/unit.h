#pragma once
// The Zev3 unit's firmware as the tester sees it: command letters in, reports out.
//
// The unit takes one command letter at a time; other bytes, and escape
// sequences the terminal sends (cursor keys, reports), are skipped. A command
// runs as a sequence of steps; each step appends text to the output and names
// the pause before the next one, or waits for the operator's keys. While a
// command runs, received bytes go to that command (most ignore them), so
// letters typed during a test never start another one. The caller owns the
// clock and the line: it feeds received bytes, calls Run() whenever the line
// has sent the previous output, and takes the output to send.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vk::sim {

using Clock = std::chrono::steady_clock;

// The parts of the unit that `--fault` can break.
enum class Fault : std::uint8_t { kMemory, kEprom, kRtc, kLed, kPins, kBus };
inline constexpr Fault kAllFaults[] = {Fault::kMemory, Fault::kEprom, Fault::kRtc,
                                       Fault::kLed,    Fault::kPins,  Fault::kBus};

std::optional<Fault> ParseFault(std::string_view name);
std::string_view FaultName(Fault fault);

class FaultSet {
 public:
  void Add(Fault fault) { bits_ |= Bit(fault); }
  bool Has(Fault fault) const { return (bits_ & Bit(fault)) != 0; }
  bool IsEmpty() const { return bits_ == 0; }

 private:
  static unsigned Bit(Fault fault) { return 1u << static_cast<unsigned>(fault); }
  unsigned bits_ = 0;
};

struct UnitConfig {
  bool fast = false;    // no pauses between the steps of a test
  bool jumper = true;   // jumper F fitted: tests allowed
  FaultSet faults;
  // The wall clock that the real-time clock tests read; local time by default.
  std::function<std::tm()> wallClock;
};

struct UnitState;
class Command;

class Unit {
 public:
  explicit Unit(UnitConfig config);
  ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // One byte that arrived intact from the tester.
  void Receive(std::uint8_t byte, Clock::time_point now);
  // Runs the steps of the running command that are due; call it when the line
  // has sent everything taken so far. Produces at most one step's output.
  void Run(Clock::time_point now);
  // True when Run() would produce something at `now`.
  bool Due(Clock::time_point now) const;
  // When Run() next has work, unless the unit waits for input.
  std::optional<Clock::time_point> Wakeup() const;
  bool IsBusy() const { return command_ != nullptr; }

  std::string TakeOutput();
  bool HasOutput() const { return !output_.empty(); }

 private:
  void Start(char letter, Clock::time_point now);
  void Step(Clock::time_point now);
  // Whether `byte` belongs to an escape sequence from the terminal (a cursor
  // key, a cursor position report), whose letters are no commands.
  bool InEscapeSequence(std::uint8_t byte, Clock::time_point now);

  UnitConfig config_;
  std::unique_ptr<UnitState> state_;
  std::unique_ptr<Command> command_;
  bool waitingForKey_ = false;
  enum class Escape : std::uint8_t { kNone, kStarted, kControlSequence, kSingleShift } escape_ = Escape::kNone;
  Clock::time_point escapeAt_{};  // when the sequence's ESC came
  Clock::time_point readyAt_{};
  std::string output_;
};

}  // namespace vk::sim
