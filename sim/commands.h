// The unit's commands, one class or script per letter (inside the unit only).
#pragma once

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
  std::uint8_t read_ram(unsigned address) const;
  // The pause before a test's next step; none in fast mode.
  Clock::duration pause(int milliseconds) const;
  std::tm wall_time() const;

  bool fast;
  FaultSet faults;
  std::function<std::tm()> wall_clock;
  std::array<std::uint8_t, kRamSize> ram{};
  int fill_percent = 37;
  unsigned records = 1462;
  std::string last_result = "---";  // "T OK", "E CHYBA", ... for the state listing
};

// What a command does after a step.
struct Next {
  enum class Kind : std::uint8_t { pause, wait_for_key, done };
  Kind kind = Kind::done;
  Clock::duration pause{};

  static Next after(Clock::duration pause) { return {Kind::pause, pause}; }
  static Next wait_for_key() { return {Kind::wait_for_key, {}}; }
  static Next done() { return {Kind::done, {}}; }
};

class Command {
 public:
  virtual ~Command() = default;
  // Appends the next piece of the report to `out`.
  virtual Next step(UnitState& state, std::string& out) = 0;
  // A byte received while the command runs. Returns true when the command wants
  // step() at once (it was waiting for this key); most commands ignore input.
  virtual bool key(std::uint8_t /*byte*/, UnitState& /*state*/, std::string& /*out*/) { return false; }
};

// A report whose steps are all known when the command starts.
class Script : public Command {
 public:
  // Appends text, then waits `pause_ms` (none in fast mode) before the next step.
  Script& say(std::string text, int pause_ms = 0);
  Next step(UnitState& state, std::string& out) override;

 private:
  struct Step {
    std::string text;
    int pause_ms;
  };
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// The command for a received byte, or nullptr when the byte is no command.
std::unique_ptr<Command> make_command(char letter, UnitState& state);

// Scripts of the tests that need no operator input (reports.cpp).
std::unique_ptr<Command> make_report(char letter, UnitState& state);
// The interactive commands (commands.cpp).
std::unique_ptr<Command> make_ram_dump();
std::unique_ptr<Command> make_pin_test();
std::unique_ptr<Command> make_input_display();

// The reminder sent for every command letter while jumper F is missing.
std::string jumper_reminder(char letter);

}  // namespace vk::sim
