#pragma once
// The unit's commands, one class or script per letter (inside the unit only).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/unit.h"

namespace vk::sim {

// What the unit remembers between commands.
struct UnitState {
  explicit UnitState(const UnitConfig& config);

  static constexpr unsigned kRamSize = 0x8000;  // data RAM 0000-7FFF
  static constexpr unsigned kFaultyCell = 0x5A3C;
  static constexpr std::uint8_t kStuckLowBit = 0x04;  // bit 2 of the faulty cell reads 0

  // A RAM cell as the processor reads it back (the memory fault shows here).
  std::uint8_t ReadRam(unsigned address) const;
  // The pause before a test's next step; none in fast mode.
  Clock::duration Pause(int milliseconds) const;
  std::tm WallTime() const;

  bool fast;
  FaultSet faults;
  std::function<std::tm()> wallClock;
  std::array<std::uint8_t, kRamSize> ram{};
  int fillPercent = 37;
  unsigned records = 1462;
  std::string lastResult = "---";  // "T OK", "E CHYBA", ... for the state listing
};

// What a command does after a step.
struct Next {
  enum class Kind : std::uint8_t { kPause, kWaitForKey, kDone };
  Kind kind = Kind::kDone;
  Clock::duration pause{};

  static Next After(Clock::duration pause) { return {Kind::kPause, pause}; }
  static Next WaitForKey() { return {Kind::kWaitForKey, {}}; }
  static Next Done() { return {Kind::kDone, {}}; }
};

class Command {
 public:
  virtual ~Command() = default;
  // Appends the next piece of the report to `out`.
  virtual Next Step(UnitState& state, std::string& out) = 0;
  // A byte received while the command runs. Returns true when the command wants
  // Step() at once (it was waiting for this key); most commands ignore input.
  virtual bool Key(std::uint8_t /*byte*/, UnitState& /*state*/, std::string& /*out*/) { return false; }
};

// A report whose steps are all known when the command starts.
class Script : public Command {
 public:
  // Appends text, then waits `pauseMs` (none in fast mode) before the next step.
  Script& Say(std::string text, int pauseMs = 0);
  Next Step(UnitState& state, std::string& out) override;

 private:
  struct ScriptStep {
    std::string text;
    int pauseMs;
  };
  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
};

// The command for a received byte, or nullptr when the byte is no command.
std::unique_ptr<Command> MakeCommand(char letter, UnitState& state);

// Scripts of the tests that need no operator input (reports.cpp).
std::unique_ptr<Command> MakeReport(char letter, UnitState& state);
// The interactive commands (commands.cpp).
std::unique_ptr<Command> MakeRamDump();
std::unique_ptr<Command> MakePinTest();
std::unique_ptr<Command> MakeInputDisplay();

// The reminder sent for every command letter while jumper F is missing.
std::string JumperReminder(char letter);

}  // namespace vk::sim
