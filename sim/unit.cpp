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

std::optional<Fault> ParseFault(std::string_view name) {
  for (Fault fault : kAllFaults) {
    if (FaultName(fault) == name) return fault;
  }
  return std::nullopt;
}

std::string_view FaultName(Fault fault) { return kFaultNames[static_cast<int>(fault)]; }

Unit::Unit(UnitConfig config) : config_(std::move(config)), state_(std::make_unique<UnitState>(config_)) {}

Unit::~Unit() = default;

void Unit::Receive(std::uint8_t byte, Clock::time_point now) {
  // The rest of a terminal sequence reaches no one; its ESC goes to a running
  // command (the dump takes ESC as "cancel").
  const bool inSequence = InEscapeSequence(byte, now);
  if (inSequence && byte != kEscape) return;
  if (command_) {
    if (command_->Key(byte, *state_, output_)) {
      waitingForKey_ = false;
      readyAt_ = now;
    }
    return;
  }
  if (inSequence) return;
  if (kCommandLetters.find(static_cast<char>(byte)) == std::string_view::npos) return;  // not a command: ignored
  if (!config_.jumper) {
    output_ += JumperReminder(static_cast<char>(byte));
    return;
  }
  Start(static_cast<char>(byte), now);
}

bool Unit::InEscapeSequence(std::uint8_t byte, Clock::time_point now) {
  // A terminal sends a sequence in one piece; a key pressed after a pause
  // follows a lone ESC and is a key of its own.
  if (escape_ != Escape::kNone && now - escapeAt_ > kEscapeSequenceGap) escape_ = Escape::kNone;
  switch (escape_) {
    case Escape::kNone:
      if (byte == kEscape) {
        escape_ = Escape::kStarted;
        escapeAt_ = now;
      }
      return byte == kEscape;
    case Escape::kStarted:  // ESC [ ... final, ESC O x, or ESC x
      escape_ = byte == '[' ? Escape::kControlSequence : byte == 'O' ? Escape::kSingleShift : Escape::kNone;
      return true;
    case Escape::kControlSequence:  // parameters until a final byte 0x40-0x7E
      if (byte >= 0x40 && byte <= 0x7e) escape_ = Escape::kNone;
      return true;
    case Escape::kSingleShift: escape_ = Escape::kNone; return true;
  }
  return false;
}

// The first step runs at once, so that keys arriving right behind the letter
// (typed ahead, or sent in one piece) find the command already asking for them.
void Unit::Start(char letter, Clock::time_point now) {
  command_ = MakeCommand(letter, *state_);
  waitingForKey_ = false;
  if (command_) Step(now);
}

bool Unit::Due(Clock::time_point now) const { return command_ && !waitingForKey_ && now >= readyAt_; }

void Unit::Run(Clock::time_point now) {
  if (Due(now) && !HasOutput()) Step(now);
}

void Unit::Step(Clock::time_point now) {
  const Next next = command_->Step(*state_, output_);
  switch (next.kind) {
    case Next::Kind::kPause: readyAt_ = now + next.pause; break;
    case Next::Kind::kWaitForKey: waitingForKey_ = true; break;
    case Next::Kind::kDone: command_.reset(); break;
  }
}

std::optional<Clock::time_point> Unit::Wakeup() const {
  if (!command_ || waitingForKey_) return std::nullopt;
  return readyAt_;
}

std::string Unit::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

}  // namespace vk::sim
