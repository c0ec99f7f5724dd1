#pragma once
// The key map of a keyboard emulator: the key definitions of one emulation,
// read from the key map file, and the key translation over them.
//
// The key map file is an INI record database (terminal/ini_database.h): one
// record per emulation, keyed by the emulation's name, with the fields
// "EMULATOR" (the index, 30 characters) and Key1 ... Key100 (20 characters
// each). A key definition reads "<virtual key>,<shift state>,<replacement>":
// two decimal numbers and then the rest of the text, character for
// character, with no escape convention. The shift state uses the ShiftState
// encoding of terminal/keyboard_result.h; "9,,x" leaves it 0 (Ctrl, Alt and
// Shift all held), and "9,x" makes "x" the replacement with shift state 0.
// terminal/keymaps/AWKEYBRD.INI is a documented sample.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/convert.h"
#include "errors/exceptions.h"
#include "terminal/ini_database.h"
#include "terminal/keyboard_result.h"

namespace vk {

// One entry of the key table.
struct TKeyDefinition {
  std::int32_t VirtualKey = 0;  // 0: the entry never matches
  std::int32_t ShiftState = 0;
  TKeyString Value{};
};

struct TKeyMap {
  static constexpr std::size_t kMaxKeys = 100;
  static constexpr std::uint32_t kMaxEmulatorName = 30;
  static constexpr std::uint32_t kMaxDefinition = 20;
  // Room for the emulation names: zero-terminated names, ended by an empty one.
  static constexpr std::size_t kNamesSize = 119;

  std::string EmulatorName;  // the record whose keys are loaded
  bool ProcessAllKeys = false;   // letters and digits may be translated
  bool ProcessExtended = false;  // cursor, page and function keys may be translated
  std::array<char, kNamesSize> EmulationNames{};
  std::array<TKeyDefinition, kMaxKeys> Keys{};  // Key1 is Keys[0]
  std::unique_ptr<TIniDatabase> Database;
};

// Makes the map's database over `fileName`: the fields EMULATOR and Key1 to
// Key100, then iPrepareIniDatabase (which creates a missing file). On failure
// the map has no database and the code is returned.
int OpenKeyMapDatabase(TKeyMap& map, std::string fileName);

// Reads the record keys of the map's database into EmulationNames (cut to its
// 119 bytes; a name the cut runs through is dropped) and returns them in file
// order in `names`. Returns the database's error code, e.g. errDatabaseEmpty
// when the file counts no records.
int ReadEmulationNames(TKeyMap& map, std::vector<std::string>& names);

// Loads the definitions of the emulation map.EmulatorName into the key table.
// Returns errRecordNotFound when the file has no such record; raises
// EConvertError for a definition whose key or shift is not a decimal number.
// After a failure the key table is empty, so no key of another emulation
// stays mapped.
int LoadKeyMapKeys(TKeyMap& map);

// Parses one definition as LoadKeyMapKeys does; raises EConvertError.
TKeyDefinition ParseKeyDefinition(std::string_view text);

// The ShiftState of a keyboard state: a modifier counts as held when its
// state byte is 2 or more.
std::uint16_t ShiftStateOf(const std::uint8_t (&keyboardState)[256]);

// True for the cursor block (Page Up to Down arrow, 33-40) and F1-F12 (112-123).
bool IsExtendedKey(std::uint16_t key);

// Translates `key`, whose keyboard state the caller put into `result`.
// Extended and KeyMapped are always set; for Shift, Ctrl, Alt, Caps Lock and
// Num Lock nothing else is touched. Otherwise KeyCode, ShiftState and
// ToggleState are filled and, when a definition of that key and shift state
// is allowed and matches, KeyMapped is set and KeyValue holds its
// replacement (the highest-numbered of several matches wins). KeyValue is
// left as it was when nothing matches.
void TranslateKey(const TKeyMap& map, std::uint16_t key, TKeyEmuResult& result);

}  // namespace vk
