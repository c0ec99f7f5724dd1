#include "terminal/keyboard_emulator.h"

#include <cstring>
#include <type_traits>

#include "errors/check_result.h"

namespace vk {

TApdCustomKeyboardEmulator::~TApdCustomKeyboardEmulator() {
  if (enabled_) CloseKeyMap();
}

void TApdCustomKeyboardEmulator::ProcessKey(std::uint16_t key, TKeyEmuResult& result) const {
  if (translate_ != nullptr && keyMap_) {
    translate_(*keyMap_, key, result);
    return;
  }
  std::memset(&result, 0, sizeof result);
  result.KeyCode = key;
  result.Extended = 0;
}

void TApdCustomKeyboardEmulator::SetEnabled(bool value) {
  if (value == enabled_) return;
  if (value) {
    OpenKeyMap();
  } else {
    CloseKeyMap();
  }
}

void TApdCustomKeyboardEmulator::OpenKeyMap() {
  auto map = std::make_unique<TKeyMap>();
  map->ProcessAllKeys = processAllKeys_;
  map->ProcessExtended = processExtended_;
  const int rc = OpenKeyMapDatabase(*map, mapFileName_);
  if (rc < 0) {
    CheckResult(*this, rc);  // raises unless loading; either way the emulator stays disabled
    return;
  }
  keyMap_ = std::move(map);
  translate_ = &TranslateKey;
  enabled_ = true;
  mapNames_.clear();

  // A file that counts a single record lists no names: only "more than one"
  // makes the names worth offering.
  if (keyMap_->Database->RecordCount() <= 1) return;
  std::vector<std::string> names;
  if (CheckResult(*this, ReadEmulationNames(*keyMap_, names)) < 0) return;
  mapNames_ = std::move(names);
  if (mapNames_.empty()) return;
  // The first emulation is loaded even when EmulatorType already names it
  // (set while disabled): its keys are not in the new map yet.
  emulatorType_ = mapNames_.front();
  LoadEmulation();
}

void TApdCustomKeyboardEmulator::CloseKeyMap() {
  keyMap_.reset();
  translate_ = nullptr;
  enabled_ = false;
  mapNames_.clear();
  emulatorType_.clear();  // no key map, so nothing to load
}

void TApdCustomKeyboardEmulator::SetMapFileName(const std::string& value) {
  if (value == mapFileName_) return;
  mapFileName_ = value;
  if (enabled_) {
    CloseKeyMap();
    OpenKeyMap();
  }
}

void TApdCustomKeyboardEmulator::SetEmulatorType(const std::string& value) {
  if (value == emulatorType_) return;
  emulatorType_ = value;
  if (keyMap_ && !IsDesigning()) LoadEmulation();
}

void TApdCustomKeyboardEmulator::LoadEmulation() {
  keyMap_->EmulatorName = emulatorType_;
  CheckResult(*this, LoadKeyMapKeys(*keyMap_));
}

void TApdCustomKeyboardEmulator::SetProcessAllKeys(bool value) {
  if (value == processAllKeys_) return;
  processAllKeys_ = value;
  if (keyMap_) keyMap_->ProcessAllKeys = value;
}

void TApdCustomKeyboardEmulator::SetProcessExtended(bool value) {
  if (value == processExtended_) return;
  processExtended_ = value;
  if (keyMap_) keyMap_->ProcessExtended = value;
}

static_assert(std::is_same_v<decltype(&KeyboardHook), TKeyEmuProc>, "the window calls the hook through TKeyEmuProc");

void KeyboardHook(void* data, std::uint16_t key, TKeyEmuResult& result) {
  static_cast<const TApdCustomKeyboardEmulator*>(data)->ProcessKey(key, result);
}

}  // namespace vk
