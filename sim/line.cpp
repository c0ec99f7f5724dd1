#include "sim/line.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace vk::sim {

namespace {

// The parity bit a sender appends to `data` (only its low `dataBits` count).
bool ParityBit(std::uint8_t data, int dataBits, Parity parity) {
  const unsigned mask = (1u << dataBits) - 1;
  const bool oddOnes = (std::popcount(static_cast<unsigned>(data & mask)) & 1) != 0;
  switch (parity) {
    case Parity::kOdd: return !oddOnes;
    case Parity::kEven: return oddOnes;
    case Parity::kMark: return true;
    case Parity::kSpace: return false;
    case Parity::kNone: break;
  }
  return false;
}

// The levels of the sender's frames, one entry per bit, idle high after the end.
class Waveform {
 public:
  Waveform(std::span<const std::uint8_t> bytes, const FrameFormat& format, std::int64_t ticksPerBit)
      : ticksPerBit_(ticksPerBit) {
    bits_.resize(bytes.size() * static_cast<std::size_t>(format.FrameBits()));
    std::uint8_t* bit = bits_.data();
    for (std::uint8_t byte : bytes) {
      *bit++ = 0;  // start
      for (int i = 0; i < format.dataBits; ++i) *bit++ = (byte >> i) & 1;
      if (format.parity != Parity::kNone) *bit++ = ParityBit(byte, format.dataBits, format.parity) ? 1 : 0;
      for (int i = 0; i < format.stopBits; ++i) *bit++ = 1;
    }
  }

  bool LevelAt(std::int64_t tick) const {
    const auto index = static_cast<std::size_t>(tick / ticksPerBit_);
    return index >= bits_.size() || bits_.data()[index] != 0;
  }

  // The first instant at or after `tick` when the line is high (it is high
  // for ever after the last frame).
  std::int64_t NextHigh(std::int64_t tick) const {
    if (LevelAt(tick)) return tick;
    auto index = static_cast<std::size_t>(tick / ticksPerBit_) + 1;
    while (index < bits_.size() && !bits_[index]) ++index;
    return static_cast<std::int64_t>(index) * ticksPerBit_;
  }

  // The first instant at or after `tick` when the line is low, if any.
  std::optional<std::int64_t> NextLow(std::int64_t tick) const {
    if (!LevelAt(tick)) return tick;
    for (auto index = static_cast<std::size_t>(tick / ticksPerBit_) + 1; index < bits_.size(); ++index) {
      if (!bits_[index]) return static_cast<std::int64_t>(index) * ticksPerBit_;
    }
    return std::nullopt;
  }

 private:
  // One byte a bit (0 low, 1 high): with a bit vector's proxy references
  // the model ran at half the speed, for an eighth of a memory that is
  // small either way (12 bytes a character).
  std::vector<std::uint8_t> bits_;
  std::int64_t ticksPerBit_;
};

}  // namespace

std::string Describe(const FrameFormat& format) {
  static constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
  return std::to_string(format.baud) + ' ' + std::to_string(format.dataBits) +
         kParityLetters[static_cast<int>(format.parity)] + std::to_string(format.stopBits);
}

double BurstSeconds(std::size_t count, const FrameFormat& format) {
  if (format.baud == 0) return 0;
  return static_cast<double>(count) * format.FrameBits() / format.baud;
}

std::vector<ReceivedChar> Transfer(std::span<const std::uint8_t> bytes, const FrameFormat& sender,
                                   const FrameFormat& receiver, ReceiverOptions options) {
  std::vector<ReceivedChar> received;
  if (sender.baud == 0 || receiver.baud == 0 || bytes.empty()) return received;

  // One tick is 1 / (32 * sender.baud * receiver.baud) seconds.
  const std::int64_t senderBit = 32 * static_cast<std::int64_t>(receiver.baud);
  const std::int64_t receiverBit = 32 * static_cast<std::int64_t>(sender.baud);
  const double secondsPerTick = 1.0 / (32.0 * sender.baud * static_cast<double>(receiver.baud));
  const Waveform line(bytes, sender, senderBit);
  received.reserve(bytes.size());
  // Sample n of a frame whose start edge is at `edge`: 17/32 of a bit into bit n.
  const std::int64_t sampleOffset = receiverBit / 32 * 17;
  auto sampleTime = [&](std::int64_t edge, int n) { return edge + n * receiverBit + sampleOffset; };

  const bool hasParity = receiver.parity != Parity::kNone;
  const int stopChecks = options.checkAllStopBits ? receiver.stopBits : 1;
  const std::int64_t endOfBurst = static_cast<std::int64_t>(bytes.size()) * sender.FrameBits() * senderBit;

  std::int64_t ready = 0;  // the receiver hunts for a start edge from here
  while (ready < endOfBurst) {
    const auto low = line.NextLow(ready);
    if (!low) break;
    const std::int64_t edge = *low;
    if (line.LevelAt(sampleTime(edge, 0))) {  // high again at mid start bit: a glitch
      ready = sampleTime(edge, 0);
      continue;
    }
    ReceivedChar got;
    bool allLow = true;
    int n = 1;
    for (int i = 0; i < receiver.dataBits; ++i, ++n) {
      if (line.LevelAt(sampleTime(edge, n))) {
        got.value = static_cast<std::uint8_t>(got.value | (1u << i));
        allLow = false;
      }
    }
    if (hasParity) {
      const bool bit = line.LevelAt(sampleTime(edge, n++));
      allLow = allLow && !bit;
      got.parityError = bit != ParityBit(got.value, receiver.dataBits, receiver.parity);
    }
    for (int i = 0; i < stopChecks; ++i, ++n) {
      if (!line.LevelAt(sampleTime(edge, n))) {
        got.framingError = true;
      } else {
        allLow = false;
      }
    }
    got.isBreak = allLow;
    ready = sampleTime(edge, n - 1);
    // After a break a UART waits for the line to go high again before it
    // hunts for the next start bit, so a long low line is one break.
    if (got.isBreak) ready = line.NextHigh(ready);
    got.endSeconds = static_cast<double>(ready) * secondsPerTick;
    received.push_back(got);
  }
  return received;
}

std::string DeliverToTty(const ReceivedChar& received, int dataBits, const TtyInputFlags& flags) {
  // The driver flags a break only when one of these flags asks about breaks;
  // otherwise a break is an ordinary character with a framing error.
  if (received.isBreak && (flags.ignbrk || flags.brkint || flags.parmrk)) {
    if (flags.ignbrk) return {};
    if (flags.parmrk) return std::string("\xff\x00\x00", 3);
    return std::string(1, '\0');
  }
  // Framing and parity errors are only seen by the driver with input checking on.
  if ((received.framingError || received.parityError || received.isBreak) && flags.inpck) {
    if (flags.ignpar) return {};
    if (flags.parmrk) return std::string("\xff\x00", 2) + static_cast<char>(received.value);
    return std::string(1, '\0');
  }
  auto value = static_cast<std::uint8_t>(received.value & ((1u << std::clamp(dataBits, 5, 8)) - 1));
  if (flags.istrip) value &= 0x7f;
  if (flags.parmrk && value == 0xff) return std::string("\xff\xff", 2);  // a real 0xFF is doubled
  return std::string(1, static_cast<char>(value));
}

}  // namespace vk::sim
