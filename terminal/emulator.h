#pragma once
// The emulator component: owns the ANSI state machine of one dialect and
// offers the per-character hook that the terminal installs in its screen
// buffer.
//
// Binding it to a buffer:
//   buffer.EmuProc = &vk::EmulatorHook;
//   buffer.EmuData = static_cast<vk::TApdCustomEmulator*>(&emulator);
// and set Attached while a terminal uses it (one terminal at a time).
//
// Like every component it is made, given its stored settings between
// BeginLoading and EndLoading, and only then used: the default ANSI machine
// is made when loading finishes. Until a machine exists the hook writes every
// character as plain text; note that setting etANSI before then changes
// nothing, since the type already is etANSI.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/component.h"
#include "terminal/emu_command.h"
#include "terminal/emulator_machine.h"

namespace vk {

enum class TEmulatorType : std::uint8_t { etNone = 0, etANSI = 1, etVT52 = 2, etVT100 = 3, etANSIBBS = 4 };
using enum TEmulatorType;

// sender: the emulator component; ch: the received character; command: the
// buffer's record, which the handler fills instead of the machine.
using TProcessCharEvent = std::function<void(TComponent& sender, char ch, TEmuCommand& command)>;

class TApdCustomEmulator : public TApdBaseComponent {
 public:
  TApdCustomEmulator() = default;
  ~TApdCustomEmulator() override;
  TApdCustomEmulator(const TApdCustomEmulator&) = delete;
  TApdCustomEmulator& operator=(const TApdCustomEmulator&) = delete;

  // Set while a terminal uses this emulator; the terminal sets and clears it.
  bool Attached() const { return attached_; }
  void SetAttached(bool value) { attached_ = value; }

  // Fills `command` for `ch`: through OnProcessChar when assigned, else through
  // the machine, else as a plain write of the character.
  void ProcessChar(char ch, TEmuCommand& command);

  // Calls OnProcessChar with this component as sender.
  virtual void DoProcessChar(char ch, TEmuCommand& command);

  // The machine, or nothing (etNone, or not loaded yet).
  const TEmulatorMachine* Machine() const { return machine_ ? &*machine_ : nullptr; }

 protected:
  TEmulatorType EmulatorType() const { return emulatorType_; }
  // A new dialect discards the old machine with any half-received sequence and
  // its attribute accumulator; the first character the new machine sees resets
  // the record's rendition to 7 on 0. An unchanged or unknown value does nothing.
  void SetEmulatorType(TEmulatorType value);

  // When assigned it replaces the machine: the handler alone fills the record.
  TProcessCharEvent OnProcessChar;

  // Makes the default ANSI machine once the stored settings are read.
  void LoadingFinished() override;

 private:
  bool attached_ = false;
  TEmulatorType emulatorType_ = etANSI;
  std::optional<TEmulatorMachine> machine_;  // present exactly while a dialect runs
};

// The emulator with its properties public.
class TApdEmulator : public TApdCustomEmulator {
 public:
  using TApdCustomEmulator::EmulatorType;
  using TApdCustomEmulator::OnProcessChar;
  using TApdCustomEmulator::SetEmulatorType;
};

// The hook the terminal installs in the buffer (a TProcessCharProc); `emuData`
// points to the TApdCustomEmulator. Without one it writes the character.
void EmulatorHook(void* emuData, char ch, TEmuCommand& command);

}  // namespace vk
