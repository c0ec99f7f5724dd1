/*
 * Each received character goes to the OnProcessChar handler if one is assigned, else to the
 * dialect's state machine, else is written plainly. The component builds the machine in
 * LoadingFinished and rebuilds it on each dialect change. The destructor discards it by switching
 * to etNone.
 */
#include "terminal/emulator.h"

namespace vk {

namespace {

void WritePlain(char ch, TEmuCommand& command) {
  command.Ch = ch;
  command.Cmd = ecWriteChar;
}

bool IsDialect(TEmulatorType type) { return type >= etANSI && type <= etANSIBBS; }

}  // namespace

TApdCustomEmulator::~TApdCustomEmulator() { SetEmulatorType(etNone); }

void TApdCustomEmulator::SetEmulatorType(TEmulatorType value) {
  // Setting the same dialect returns early, so a running machine and its half-received sequence
  // survive.
  if (value == emulatorType_ || (value != etNone && !IsDialect(value))) return;
  machine_.reset();
  emulatorType_ = value;
  if (value == etNone) return;
  machine_.emplace(static_cast<std::uint8_t>(value));
}

void TApdCustomEmulator::LoadingFinished() {
  TApdBaseComponent::LoadingFinished();
  if (emulatorType_ == etANSI) {
    // Made through the setter, as a stored dialect is while loading.
    SetEmulatorType(etNone);
    SetEmulatorType(etANSI);
  }
}

void TApdCustomEmulator::DoProcessChar(char ch, TEmuCommand& command) {
  if (OnProcessChar) OnProcessChar(*this, ch, command);
}

void TApdCustomEmulator::ProcessChar(char ch, TEmuCommand& command) {
  if (OnProcessChar) {
    DoProcessChar(ch, command);
  } else if (machine_) {
    machine_->EmulateChar(ch, command);
  } else {
    WritePlain(ch, command);
  }
}

void EmulatorHook(void* emuData, char ch, TEmuCommand& command) {
  // Null data means no component is bound, so the character is written plainly.
  if (emuData == nullptr) {
    WritePlain(ch, command);
    return;
  }
  static_cast<TApdCustomEmulator*>(emuData)->ProcessChar(ch, command);
}

}  // namespace vk
