#include "sim/unit.h"

#include <string_view>

#include "sim/commands.h"

namespace vk::sim {

namespace {

constexpr std::string_view kCommandLetters = "UFXAETLRJWDBMH";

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
  if (command_) {
    if (command_->key(byte, *state_, output_)) {
      waiting_for_key_ = false;
      ready_at_ = now;
    }
    return;
  }
  if (kCommandLetters.find(static_cast<char>(byte)) == std::string_view::npos) return;  // not a command: ignored
  if (!config_.jumper) {
    output_ += jumper_reminder(static_cast<char>(byte));
    return;
  }
  start(static_cast<char>(byte), now);
}

void Unit::start(char letter, Clock::time_point now) {
  command_ = make_command(letter, *state_);
  waiting_for_key_ = false;
  ready_at_ = now;
}

bool Unit::due(Clock::time_point now) const { return command_ && !waiting_for_key_ && now >= ready_at_; }

void Unit::run(Clock::time_point now) {
  if (!due(now) || has_output()) return;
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
