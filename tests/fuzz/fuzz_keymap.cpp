// Arbitrary key map file content: open it as the keyboard emulator does, load
// the emulations it names, translate keys with every modifier combination,
// and edit the file through the profile functions. Nothing may crash, read
// out of bounds or hang; a translated replacement never exceeds 20 bytes.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "errors/exceptions.h"
#include "platform/profile.h"
#include "terminal/keyboard_emulator.h"
#include "terminal/keyboard_map.h"
#include "tests/support/temp_dir.h"

namespace {

// One folder for the whole run, removed when the fuzzer exits. It lies in
// memory when the machine offers a tmpfs: every input writes the map, and
// every profile write replaces it through a temporary file.
const std::string& WorkFolder() {
  static const vk::test::TempDir folder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  return folder.path();
}

constexpr std::uint16_t kKeys[] = {0, 9, 13, 16, 17, 18, 20, 27, 32, 33, 36, 37, 40, 41, 47, 48, 57, 58,
                                   64, 65, 90, 91, 111, 112, 118, 123, 124, 144, 145, 255, 256, 0xFFFF};

// Whether two key tables hold the same definitions, so that translating with
// the second would repeat the first's lookups to the same results.
bool SameTable(const std::array<vk::TKeyDefinition, vk::TKeyMap::kMaxKeys>& a,
               const std::array<vk::TKeyDefinition, vk::TKeyMap::kMaxKeys>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].VirtualKey != b[i].VirtualKey || a[i].ShiftState != b[i].ShiftState ||
        a[i].Value.Length != b[i].Value.Length ||
        std::memcmp(a[i].Value.Chars, b[i].Value.Chars, sizeof a[i].Value.Chars) != 0) {
      return false;
    }
  }
  return true;
}

// Every key under every modifier combination, once for each key table the
// input loads: a failed load leaves the table empty, and reloading an
// emulation gives the table it had, neither of which translates differently.
class TTranslator {
 public:
  void TranslateAll(const vk::TApdCustomKeyboardEmulator& keyboard);

 private:
  bool translated_ = false;
  std::array<vk::TKeyDefinition, vk::TKeyMap::kMaxKeys> last_{};
};

void TTranslator::TranslateAll(const vk::TApdCustomKeyboardEmulator& keyboard) {
  if (const vk::TKeyMap* map = keyboard.KeyMap()) {
    if (translated_ && SameTable(map->Keys, last_)) return;
    last_ = map->Keys;
    translated_ = true;
  }
  for (const std::uint16_t key : kKeys) {
    for (unsigned modifiers = 0; modifiers < 8; ++modifiers) {
      vk::TKeyEmuResult result{};
      result.KeyboardState[vk::VK_SHIFT] = (modifiers & 1) ? vk::kKeyDown : 0;
      result.KeyboardState[vk::VK_CONTROL] = (modifiers & 2) ? vk::kKeyDown : 0;
      result.KeyboardState[vk::VK_MENU] = (modifiers & 4) ? vk::kKeyDown : 0;
      keyboard.ProcessKey(key, result);
      if (result.KeyMapped && result.KeyValue.Length > vk::TKeyString::kMaxLength) std::abort();
      if (result.Extended && !vk::IsExtendedKey(key)) std::abort();
    }
  }
}

// The profile functions on the same content, with buffers of awkward sizes.
void ReadAndEdit(const std::string& path) {
  char small[7];
  char list[64];
  vk::platform::GetPrivateProfileString(nullptr, nullptr, "", list, path);
  vk::platform::GetPrivateProfileString("Index", nullptr, "", small, path);
  vk::platform::GetPrivateProfileString(list, "Key1", "dflt  ", small, path);  // the first section's name
  vk::platform::GetPrivateProfileInt("Defaults", "_Entries", -1, path);
  if (!vk::platform::WritePrivateProfileString("Index", "Fuzz", "#", path)) std::abort();
  vk::platform::GetPrivateProfileString("Index", "Fuzz", "", small, path);
  if (std::strcmp(small, "#") != 0) std::abort();  // a write must read back
  vk::platform::WritePrivateProfileString("Defaults", "_Entries", nullptr, path);
  if (vk::platform::GetPrivateProfileInt("Defaults", "_Entries", 7, path) != 7) std::abort();
  vk::platform::WritePrivateProfileString(list, nullptr, nullptr, path);  // the first section goes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = WorkFolder() + "/AWKEYBRD.INI";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  {
    vk::TApdKeyboardEmulator keyboard;
    keyboard.SetMapFileName(path);
    keyboard.SetProcessAllKeys(true);
    keyboard.SetProcessExtended(true);
    try {
      keyboard.SetEnabled(true);
    } catch (const vk::Exception&) {
      // error codes and conversion errors are the expected outcomes of bad files
    }
    TTranslator translator;
    translator.TranslateAll(keyboard);
    const std::vector<std::string> names = keyboard.MapNames();
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {  // at most four loads per input
      try {
        keyboard.SetEmulatorType(names[i]);
      } catch (const vk::Exception&) {
      }
      translator.TranslateAll(keyboard);
    }
  }

  ReadAndEdit(path);
  return 0;
}
