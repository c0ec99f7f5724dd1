#include "sim/unit.h"

#include <string_view>

#include "sim/commands.h"

namespace vk::sim {

namespace {

constexpr std::string_view kCommandLetters = "UFXAETLRJWDBMH";
constexpr std::uint8_t kEscape = 0x1b;
// Bytes of one escape sequence arrive closer together than this.
constexpr auto kEscapeSequenceGap = std::chrono::milliseconds(100);

constexpr std::string_view kFaultNames[] = {"memory", "eprom", "rtc", "led", "pins", "bus"};

}  // namespace

std::optional<Fault> parse_fault(std::string_view name) {
  for (Fault fault : kAllFaults) {
    if (fault_name(fault) == name) return fault;
  }
  return std::nullopt;
}

std::string_view fault_name(Fault fault) { return kFaultNames[static_cast<int>(fault)]; }

Unit::Unit(UnitConfig config) : config_(std::move(config)), state_(std::make_unique<UnitState>(config_)) {}

Unit::~Unit() = default;

void Unit::receive(std::uint8_t byte, Clock::time_point now) {
  // The rest of a terminal sequence reaches no one; its ESC goes to a running
  // command (the dump takes ESC as "cancel").
  const bool in_sequence = in_escape_sequence(byte, now);
  if (in_sequence && byte != kEscape) return;
  if (command_) {
    if (command_->key(byte, *state_, output_)) {
      waiting_for_key_ = false;
      ready_at_ = now;
    }
    return;
  }
  if (in_sequence) return;
  if (kCommandLetters.find(static_cast<char>(byte)) == std::string_view::npos) return;  // not a command: ignored
  if (!config_.jumper) {
    output_ += jumper_reminder(static_cast<char>(byte));
    return;
  }
  start(static_cast<char>(byte), now);
}

bool Unit::in_escape_sequence(std::uint8_t byte, Clock::time_point now) {
  // A terminal sends a sequence in one piece; a key pressed after a pause
  // follows a lone ESC and is a key of its own.
  if (escape_ != Escape::none && now - escape_at_ > kEscapeSequenceGap) escape_ = Escape::none;
  switch (escape_) {
    case Escape::none:
      if (byte == kEscape) {
        escape_ = Escape::started;
        escape_at_ = now;
      }
      return byte == kEscape;
    case Escape::started:  // ESC [ ... final, ESC O x, or ESC x
      escape_ = byte == '[' ? Escape::control_sequence : byte == 'O' ? Escape::single_shift : Escape::none;
      return true;
    case Escape::control_sequence:  // parameters until a final byte 0x40-0x7E
      if (byte >= 0x40 && byte <= 0x7e) escape_ = Escape::none;
      return true;
    case Escape::single_shift:
      escape_ = Escape::none;
      return true;
  }
  return false;
}

// The first step runs at once, so that keys arriving right behind the letter
// (typed ahead, or sent in one piece) find the command already asking for them.
void Unit::start(char letter, Clock::time_point now) {
  command_ = make_command(letter, *state_);
  waiting_for_key_ = false;
  if (command_) step(now);
}

bool Unit::due(Clock::time_point now) const { return command_ && !waiting_for_key_ && now >= ready_at_; }

void Unit::run(Clock::time_point now) {
  if (due(now) && !has_output()) step(now);
}

void Unit::step(Clock::time_point now) {
  const Next next = command_->step(*state_, output_);
  switch (next.kind) {
    case Next::Kind::pause:
      ready_at_ = now + next.pause;
      break;
    case Next::Kind::wait_for_key:
      waiting_for_key_ = true;
      break;
    case Next::Kind::done:
      command_.reset();
      break;
  }
}

std::optional<Clock::time_point> Unit::wakeup() const {
  if (!command_ || waiting_for_key_) return std::nullopt;
  return ready_at_;
}

std::string Unit::take_output() {
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace vk::sim
