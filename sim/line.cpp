#include "sim/line.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace vk::sim {

namespace {

// The parity bit a sender appends to `data` (only its low `data_bits` count).
bool parity_bit(std::uint8_t data, int data_bits, Parity parity) {
  const unsigned mask = (1u << data_bits) - 1;
  const bool odd_ones = (std::popcount(static_cast<unsigned>(data & mask)) & 1) != 0;
  switch (parity) {
    case Parity::odd: return !odd_ones;
    case Parity::even: return odd_ones;
    case Parity::mark: return true;
    case Parity::space: return false;
    case Parity::none: break;
  }
  return false;
}

// The levels of the sender's frames, one entry per bit, idle high after the end.
class Waveform {
 public:
  Waveform(std::span<const std::uint8_t> bytes, const FrameFormat& format, std::int64_t ticks_per_bit)
      : ticks_per_bit_(ticks_per_bit) {
    bits_.reserve(bytes.size() * static_cast<std::size_t>(format.frame_bits()));
    for (std::uint8_t byte : bytes) {
      bits_.push_back(false);  // start
      for (int i = 0; i < format.data_bits; ++i) bits_.push_back(((byte >> i) & 1) != 0);
      if (format.parity != Parity::none) bits_.push_back(parity_bit(byte, format.data_bits, format.parity));
      for (int i = 0; i < format.stop_bits; ++i) bits_.push_back(true);
    }
  }

  bool level_at(std::int64_t tick) const {
    const auto index = static_cast<std::size_t>(tick / ticks_per_bit_);
    return index >= bits_.size() || bits_[index];
  }

  // The first instant at or after `tick` when the line is high (it is high
  // for ever after the last frame).
  std::int64_t next_high(std::int64_t tick) const {
    if (level_at(tick)) return tick;
    auto index = static_cast<std::size_t>(tick / ticks_per_bit_) + 1;
    while (index < bits_.size() && !bits_[index]) ++index;
    return static_cast<std::int64_t>(index) * ticks_per_bit_;
  }

  // The first instant at or after `tick` when the line is low, if any.
  std::optional<std::int64_t> next_low(std::int64_t tick) const {
    if (!level_at(tick)) return tick;
    for (auto index = static_cast<std::size_t>(tick / ticks_per_bit_) + 1; index < bits_.size(); ++index) {
      if (!bits_[index]) return static_cast<std::int64_t>(index) * ticks_per_bit_;
    }
    return std::nullopt;
  }

 private:
  std::vector<bool> bits_;
  std::int64_t ticks_per_bit_;
};

}  // namespace

std::string describe(const FrameFormat& format) {
  static constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
  return std::to_string(format.baud) + ' ' + std::to_string(format.data_bits) +
         kParityLetters[static_cast<int>(format.parity)] + std::to_string(format.stop_bits);
}

double burst_seconds(std::size_t count, const FrameFormat& format) {
  if (format.baud == 0) return 0;
  return static_cast<double>(count) * format.frame_bits() / format.baud;
}

std::vector<ReceivedChar> transfer(std::span<const std::uint8_t> bytes, const FrameFormat& sender,
                                   const FrameFormat& receiver, ReceiverOptions options) {
  std::vector<ReceivedChar> received;
  if (sender.baud == 0 || receiver.baud == 0 || bytes.empty()) return received;

  // One tick is 1 / (32 * sender.baud * receiver.baud) seconds.
  const std::int64_t sender_bit = 32 * static_cast<std::int64_t>(receiver.baud);
  const std::int64_t receiver_bit = 32 * static_cast<std::int64_t>(sender.baud);
  const double seconds_per_tick = 1.0 / (32.0 * sender.baud * static_cast<double>(receiver.baud));
  const Waveform line(bytes, sender, sender_bit);
  // Sample n of a frame whose start edge is at `edge`: 17/32 of a bit into bit n.
  const std::int64_t sample_offset = receiver_bit / 32 * 17;
  auto sample_time = [&](std::int64_t edge, int n) { return edge + n * receiver_bit + sample_offset; };

  const bool has_parity = receiver.parity != Parity::none;
  const int stop_checks = options.check_all_stop_bits ? receiver.stop_bits : 1;
  const std::int64_t end_of_burst = static_cast<std::int64_t>(bytes.size()) * sender.frame_bits() * sender_bit;

  std::int64_t ready = 0;  // the receiver hunts for a start edge from here
  while (ready < end_of_burst) {
    const auto edge = line.next_low(ready);
    if (!edge) break;
    if (line.level_at(sample_time(*edge, 0))) {  // high again at mid start bit: a glitch
      ready = sample_time(*edge, 0);
      continue;
    }
    ReceivedChar got;
    bool all_low = true;
    int n = 1;
    for (int i = 0; i < receiver.data_bits; ++i, ++n) {
      if (line.level_at(sample_time(*edge, n))) {
        got.value = static_cast<std::uint8_t>(got.value | (1u << i));
        all_low = false;
      }
    }
    if (has_parity) {
      const bool bit = line.level_at(sample_time(*edge, n++));
      all_low = all_low && !bit;
      got.parity_error = bit != parity_bit(got.value, receiver.data_bits, receiver.parity);
    }
    for (int i = 0; i < stop_checks; ++i, ++n) {
      if (!line.level_at(sample_time(*edge, n))) {
        got.framing_error = true;
      } else {
        all_low = false;
      }
    }
    got.is_break = all_low;
    ready = sample_time(*edge, n - 1);
    // After a break a UART waits for the line to go high again before it
    // hunts for the next start bit, so a long low line is one break.
    if (got.is_break) ready = line.next_high(ready);
    got.end_seconds = static_cast<double>(ready) * seconds_per_tick;
    received.push_back(got);
  }
  return received;
}

std::string deliver_to_tty(const ReceivedChar& received, int data_bits, const TtyInputFlags& flags) {
  // The driver flags a break only when one of these flags asks about breaks;
  // otherwise a break is an ordinary character with a framing error.
  if (received.is_break && (flags.ignbrk || flags.brkint || flags.parmrk)) {
    if (flags.ignbrk) return {};
    if (flags.parmrk) return std::string("\xff\x00\x00", 3);
    return std::string(1, '\0');
  }
  // Framing and parity errors are only seen by the driver with input checking on.
  if ((received.framing_error || received.parity_error || received.is_break) && flags.inpck) {
    if (flags.ignpar) return {};
    if (flags.parmrk) return std::string("\xff\x00", 2) + static_cast<char>(received.value);
    return std::string(1, '\0');
  }
  auto value = static_cast<std::uint8_t>(received.value & ((1u << std::clamp(data_bits, 5, 8)) - 1));
  if (flags.istrip) value &= 0x7f;
  if (flags.parmrk && value == 0xff) return std::string("\xff\xff", 2);  // a real 0xFF is doubled
  return std::string(1, static_cast<char>(value));
}

}  // namespace vk::sim
