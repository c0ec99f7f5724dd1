/*
 * Builds the key map's record database, with one string index field EMULATOR and one string field
 * per key. It then reads the emulation names from the Index section, loads one emulation's
 * definitions into the fixed key table, and translates key presses against that table.
 * OpenKeyMapDatabase must succeed first, since ReadEmulationNames and LoadKeyMapKeys return
 * errDatabaseNotPrepared without a database. TranslateKey reads only Keys and the two Process
 * flags.
 */
#include "terminal/keyboard_map.h"

#include <algorithm>
#include <limits>

namespace vk {

namespace {

constexpr const char* kIndexFieldName = "EMULATOR";

// The field of Key<n> in a key map record (the index field comes first).
constexpr std::size_t KeyField(std::size_t n) { return n; }

// State bytes of 2 or more count as held: 0x80 (down) is held, while 0x01 (toggled only) is not.
bool IsHeld(std::uint8_t state) { return state >= 2; }

std::uint16_t ToggleStateOf(const std::uint8_t (&keyboardState)[256]) {
  std::uint16_t toggles = 0;
  if (keyboardState[VK_CAPITAL] & kKeyToggled) toggles |= kCapsLockOn;
  if (keyboardState[VK_NUMLOCK] & kKeyToggled) toggles |= kNumLockOn;
  if (keyboardState[VK_SCROLL] & kKeyToggled) toggles |= kScrollLockOn;
  return toggles;
}

bool IsLetterOrDigit(std::uint16_t key) { return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'); }

}  // namespace

int OpenKeyMapDatabase(TKeyMap& map, std::string fileName) {
  // Reset first so that any failure leaves the map with no database.
  map.Database.reset();
  auto database = std::make_unique<TIniDatabase>(std::move(fileName));
  int rc = database->AddStringField(kIndexFieldName, TKeyMap::kMaxEmulatorName, true);
  // The loop stops at the first failing field, and rc carries that error past preparation.
  for (std::size_t n = 1; n <= TKeyMap::kMaxKeys && rc == 0; ++n) {
    rc = database->AddStringField("Key" + std::to_string(n), TKeyMap::kMaxDefinition, false);
  }
  if (rc == 0) rc = database->iPrepareIniDatabase();
  if (rc < 0) return rc;
  map.Database = std::move(database);
  return 0;
}

int ReadEmulationNames(TKeyMap& map, std::vector<std::string>& names) {
  names.clear();
  map.EmulationNames.fill('\0');
  if (!map.Database) return errDatabaseNotPrepared;

  // Room for every counted record's name of up to 30 characters. Only the
  // first 119 bytes of the list are kept, so a buffer past 121 bytes (119 and
  // the two closing zeros) keeps the same bytes; the cap only guards against
  // a huge count in a damaged file.
  constexpr std::uint64_t kBufferCap = 4096;
  // Computed in 64 bits as count × 31 + 1: three records want 94 bytes, and a damaged count cannot
  // overflow before the cap applies.
  const std::uint64_t wanted = std::uint64_t{map.Database->RecordCount()} * (TKeyMap::kMaxEmulatorName + 1) + 1;
  std::vector<char> list(static_cast<std::size_t>(std::min(wanted, kBufferCap)));
  const int rc = map.Database->ListKeys(list);
  if (rc < 0) return rc;

  auto& kept = map.EmulationNames;
  std::copy_n(list.begin(), std::min(list.size(), kept.size()), kept.begin());
  // An empty name, meaning two zeros in a row, ends the list.
  for (std::size_t pos = 0; pos < kept.size() && kept[pos] != '\0';) {
    const auto end = std::find(kept.begin() + static_cast<std::ptrdiff_t>(pos), kept.end(), '\0');
    if (end == kept.end()) {  // the cut ran through this name
      std::fill(kept.begin() + static_cast<std::ptrdiff_t>(pos), kept.end(), '\0');
      break;
    }
    const auto endPos = static_cast<std::size_t>(end - kept.begin());
    names.emplace_back(kept.data() + pos, endPos - pos);
    pos = endPos + 1;
  }
  return 0;
}

TKeyDefinition ParseKeyDefinition(std::string_view text) {
  TKeyDefinition entry;
  const auto firstComma = text.find(',');
  // Text with no comma, including empty text, leaves VirtualKey 0, so the entry never matches.
  if (firstComma == std::string_view::npos) return entry;
  entry.VirtualKey = StrToInt(text.substr(0, firstComma));
  const std::string_view rest = text.substr(firstComma + 1);
  const auto secondComma = rest.find(',');
  // An empty shift field, as in "9,,x", leaves ShiftState 0; with no second comma the whole rest
  // becomes the value.
  if (secondComma != std::string_view::npos && secondComma > 0) {
    entry.ShiftState = StrToInt(rest.substr(0, secondComma));
  }
  entry.Value.Assign(secondComma == std::string_view::npos ? rest : rest.substr(secondComma + 1));
  return entry;
}

int LoadKeyMapKeys(TKeyMap& map) {
  // The table is cleared first and filled from a local array, so an EConvertError partway through
  // leaves it empty rather than partly loaded.
  map.Keys = {};
  if (!map.Database) return errDatabaseNotPrepared;
  const TIniDatabase& database = *map.Database;
  std::vector<char> record(database.RecordSize());
  const int rc = database.GetRecord(map.EmulatorName, record);
  if (rc < 0) return rc;

  std::array<TKeyDefinition, TKeyMap::kMaxKeys> keys{};
  for (std::size_t n = 1; n <= TKeyMap::kMaxKeys; ++n) {
    keys[n - 1] = ParseKeyDefinition(database.StringField(record, KeyField(n)));
  }
  map.Keys = keys;
  return 0;
}

std::uint16_t ShiftStateOf(const std::uint8_t (&keyboardState)[256]) {
  std::uint16_t shift = 0;
  // Each bit is set when its modifier is not held; with only Shift held, the result is 2 | 4 = 6.
  if (!IsHeld(keyboardState[VK_CONTROL])) shift |= kCtrlNotHeld;
  if (!IsHeld(keyboardState[VK_MENU])) shift |= kAltNotHeld;
  if (!IsHeld(keyboardState[VK_SHIFT])) shift |= kShiftNotHeld;
  return shift;
}

bool IsExtendedKey(std::uint16_t key) { return (key >= VK_PRIOR && key <= VK_DOWN) || (key >= VK_F1 && key <= VK_F12); }

void TranslateKey(const TKeyMap& map, std::uint16_t key, TKeyEmuResult& result) {
  result.KeyMapped = 0;
  result.Extended = 0;
  // Modifier and lock keys return after only the two flags are cleared.
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK) return;

  result.KeyCode = key;
  result.ShiftState = ShiftStateOf(result.KeyboardState);
  result.ToggleState = ToggleStateOf(result.KeyboardState);
  result.Extended = IsExtendedKey(key) ? 1 : 0;
  // Extended keys need ProcessExtended and letters or digits need ProcessAllKeys; every other key
  // is always looked up.
  if (result.Extended && !map.ProcessExtended) return;
  if (IsLetterOrDigit(key) && !map.ProcessAllKeys) return;

  for (const TKeyDefinition& entry : map.Keys) {  // no early exit: the last match wins
    // With Key3 and Key7 both defining key 9 at shift 14, Key7's value is the one left in
    // KeyValue.
    if (entry.VirtualKey != 0 && entry.VirtualKey == key && entry.ShiftState == result.ShiftState) {
      result.KeyMapped = 1;
      result.KeyValue = entry.Value;
    }
  }
}

}  // namespace vk
