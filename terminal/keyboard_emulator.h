#pragma once
// The keyboard emulator component: owns the key map while enabled and offers
// the per-key hook that the terminal installs in its window.
//
// Binding it to a window:
//   window.KeyEmuProc = &vk::KeyboardHook;
//   window.KeyEmuData = static_cast<vk::TApdCustomKeyboardEmulator*>(&keyboard);
// and set Attached while a terminal uses it (one terminal at a time).
//
// Enabling opens the key map file MapFileName ("AWKEYBRD.INI", kept in the
// config folder, see platform/profile.h) and creates it, without key
// definitions, when it is missing. When the file counts more than one
// emulation the names are listed in MapNames and the first one is loaded;
// EmulatorType selects another. Failures go through CheckResult: they raise,
// except while the component is being loaded, when the setter just gives up
// (a map that cannot be opened leaves the emulator disabled). A definition
// that is not a number raises EConvertError even while loading.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "terminal/keyboard_map.h"
#include "terminal/keyboard_result.h"

namespace vk {

class TApdCustomKeyboardEmulator : public TApdBaseComponent {
 public:
  static constexpr const char* kDefaultMapFileName = "AWKEYBRD.INI";

  TApdCustomKeyboardEmulator() = default;
  ~TApdCustomKeyboardEmulator() override;  // closes the key map
  TApdCustomKeyboardEmulator(const TApdCustomKeyboardEmulator&) = delete;
  TApdCustomKeyboardEmulator& operator=(const TApdCustomKeyboardEmulator&) = delete;

  // Set while a terminal uses this emulator; the terminal sets and clears it.
  bool Attached() const { return attached_; }
  void SetAttached(bool value) { attached_ = value; }

  // The key map while enabled, else nothing.
  const TKeyMap* KeyMap() const { return keyMap_.get(); }

  // What the hook does: translate the key through the key map while enabled;
  // otherwise zero the whole record and set only KeyCode.
  void ProcessKey(std::uint16_t key, TKeyEmuResult& result) const;

 protected:
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  const std::string& MapFileName() const { return mapFileName_; }
  // A new name while enabled closes the map and opens the new file.
  void SetMapFileName(const std::string& value);

  const std::string& EmulatorType() const { return emulatorType_; }
  // A new name loads that emulation's keys when the map is open
  // (ERecordNotFound for a name the file lacks).
  void SetEmulatorType(const std::string& value);

  bool ProcessAllKeys() const { return processAllKeys_; }
  void SetProcessAllKeys(bool value);
  bool ProcessExtended() const { return processExtended_; }
  void SetProcessExtended(bool value);

  // The emulation names found in the open map, in file order.
  const std::vector<std::string>& MapNames() const { return mapNames_; }

 private:
  using TTranslateRoutine = void (*)(const TKeyMap&, std::uint16_t, TKeyEmuResult&);

  void OpenKeyMap();
  void CloseKeyMap();
  void LoadEmulation();

  bool attached_ = false;
  bool enabled_ = false;
  std::string mapFileName_ = kDefaultMapFileName;
  std::string emulatorType_;
  bool processAllKeys_ = false;
  bool processExtended_ = false;
  std::vector<std::string> mapNames_;
  std::unique_ptr<TKeyMap> keyMap_;     // exists exactly while enabled
  TTranslateRoutine translate_ = nullptr;  // installed exactly while enabled
};

// The keyboard emulator with its properties public.
class TApdKeyboardEmulator : public TApdCustomKeyboardEmulator {
 public:
  using TApdCustomKeyboardEmulator::Enabled;
  using TApdCustomKeyboardEmulator::EmulatorType;
  using TApdCustomKeyboardEmulator::MapFileName;
  using TApdCustomKeyboardEmulator::MapNames;
  using TApdCustomKeyboardEmulator::ProcessAllKeys;
  using TApdCustomKeyboardEmulator::ProcessExtended;
  using TApdCustomKeyboardEmulator::SetEmulatorType;
  using TApdCustomKeyboardEmulator::SetEnabled;
  using TApdCustomKeyboardEmulator::SetMapFileName;
  using TApdCustomKeyboardEmulator::SetProcessAllKeys;
  using TApdCustomKeyboardEmulator::SetProcessExtended;
};

// The hook for a terminal window; `data` is the TApdCustomKeyboardEmulator.
void KeyboardHook(void* data, std::uint16_t key, TKeyEmuResult& result);

}  // namespace vk
