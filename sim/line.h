#pragma once
// The serial line between the simulated unit and the tester, modelled bit by bit.
//
// Principles of operation: a sender turns each byte into its frame (start bit,
// data bits LSB first, optional parity bit, stop bits) at its own rate, frames
// back to back, the line idling high after the last one. A receiver with its own
// rate and framing watches that level: it takes the first low level after it
// became ready as a start edge, samples every bit near its middle (17/32 of a bit
// after the edge, as a 16x oversampling UART that notices the edge half a tick
// late) and reports what it sampled, with framing, parity and break flags. When
// both sides agree every byte arrives intact; when they do not, the result is the
// garbage a real bench shows, and it is deterministic.
//
// Time is counted in integer ticks of 1 / (32 * sender rate * receiver rate)
// seconds, so every bit edge and every sample instant is exact.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vk::sim {

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };

struct FrameFormat {
  unsigned baud = 9600;  // 0 means the line is switched off (speed B0)
  int dataBits = 8;      // 5..8
  Parity parity = Parity::kNone;
  int stopBits = 2;  // 1 or 2

  bool operator==(const FrameFormat&) const = default;
  int FrameBits() const { return 1 + dataBits + (parity == Parity::kNone ? 0 : 1) + stopBits; }
};

// The unit's own line: 9600 baud, 8 data bits, no parity, 2 stop bits.
inline constexpr FrameFormat kUnitFormat{};

// "9600 8N2": the usual short notation, for messages and the transcript.
std::string Describe(const FrameFormat& format);

struct ReceivedChar {
  std::uint8_t value = 0;     // the data bits sampled (only the low dataBits are used)
  bool framingError = false;  // a stop bit was sampled low
  bool parityError = false;
  bool isBreak = false;   // the whole frame was low
  double endSeconds = 0;  // when the last stop bit was sampled, from the burst's start

  bool HasError() const { return framingError || parityError || isBreak; }
};

struct ReceiverOptions {
  // A receiver that checks every stop bit of its format rather than only the
  // first. The unit's firmware rejects a character whose second stop bit is low.
  bool checkAllStopBits = false;
};

// Sends `bytes` as one burst of back-to-back frames in `sender` format and
// returns what a receiver with `receiver` format picks up.
std::vector<ReceivedChar> Transfer(std::span<const std::uint8_t> bytes, const FrameFormat& sender,
                                   const FrameFormat& receiver, ReceiverOptions options = {});

// How long a burst of `count` frames of `format` occupies the line.
double BurstSeconds(std::size_t count, const FrameFormat& format);

// The input flags of a Linux tty that decide what a flagged character becomes.
struct TtyInputFlags {
  bool inpck = false;   // check parity and framing
  bool ignpar = false;  // drop characters with errors
  bool parmrk = false;  // mark errors with 0xFF 0x00
  bool istrip = false;  // strip to 7 bits
  bool ignbrk = false;  // drop breaks
  bool brkint = false;  // a break raises a signal and reads as 0

  bool operator==(const TtyInputFlags&) const = default;
};

// What a program reading a Linux serial tty (an 8250-style UART driver with the
// n_tty line discipline) gets for one received character: nothing, the byte, a
// 0x00 in place of a bad character, or the 0xFF 0x00 marks of PARMRK.
std::string DeliverToTty(const ReceivedChar& received, int dataBits, const TtyInputFlags& flags);

}  // namespace vk::sim
