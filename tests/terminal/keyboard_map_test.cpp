// Key translation, key definitions, and loading them from key map files.

#include "terminal/keyboard_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/terminal/ini_fixture.h"

namespace vk {
namespace {

using namespace std::string_literals;
using test::IniFolderTest;

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

// A key record as the window hands it over: garbage everywhere, then the
// keyboard state with the given modifiers held.
TKeyEmuResult RecordWith(unsigned modifiers) {
  TKeyEmuResult result;
  // Every byte is first filled with 0xA5, so any field TranslateKey fails to write shows up as
  // 0xA5 rather than a lucky zero. Only the keyboard state is then cleared, so the modifiers come
  // from the argument alone.
  std::memset(&result, 0xA5, sizeof result);
  std::memset(result.KeyboardState, 0, sizeof result.KeyboardState);
  if (modifiers & kShift) result.KeyboardState[VK_SHIFT] = kKeyDown;
  if (modifiers & kCtrl) result.KeyboardState[VK_CONTROL] = kKeyDown;
  if (modifiers & kAlt) result.KeyboardState[VK_MENU] = kKeyDown;
  return result;
}

// Builds one table entry; Value.Assign keeps at most 20 characters, as KeyStringHoldsAtMostTwenty
// checks.
TKeyDefinition Definition(std::int32_t key, std::int32_t shift, std::string_view value) {
  TKeyDefinition entry;
  entry.VirtualKey = key;
  entry.ShiftState = shift;
  entry.Value.Assign(value);
  return entry;
}

// ---- The record layout as bytes (the window copies it as such)

TEST(KeyRecord, FieldsSitAtTheirOffsets) {
  TKeyEmuResult result{};
  result.KeyCode = 0x0170;
  result.ShiftState = 6;
  result.Extended = 1;
  result.KeyMapped = 1;
  result.KeyboardState[255] = 0x81;
  result.KeyValue.Assign("xyz");
  // The expected layout: KeyCode in bytes 0-1, ShiftState at 2, Extended at 8, KeyMapped at 12,
  // the 256-byte keyboard state from 16 to 271, then KeyValue as a length byte at 272 followed by
  // its characters from 273.
  unsigned char bytes[sizeof result];
  std::memcpy(bytes, &result, sizeof result);
  std::uint16_t code;
  // Copying into code instead of casting the byte pointer avoids an unaligned read; the 2-byte
  // value is compared in host byte order.
  std::memcpy(&code, bytes + 0, 2);
  EXPECT_EQ(code, 0x0170);
  EXPECT_EQ(bytes[2], 6);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[16 + 255], 0x81);
  EXPECT_EQ(bytes[272], 3);  // the length byte
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 273), 3), "xyz");
}

TEST(KeyRecord, KeyStringHoldsAtMostTwenty) {
  TKeyString s{};
  s.Assign("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(s.Length, 20);
  EXPECT_EQ(s.View(), "abcdefghijklmnopqrst");
  s.Length = 200;  // a damaged length byte reads no further than the characters
  EXPECT_EQ(s.View().size(), 20u);
}

// ---- ShiftState from the keyboard state

struct ShiftRow {
  const char* name;
  std::uint8_t shift, ctrl, alt;  // state bytes
  std::uint16_t expected;
};
// Makes gtest print the row name instead of the raw bytes of the struct when a row fails; the
// other PrintTo overloads do the same for their rows.
void PrintTo(const ShiftRow& row, std::ostream* os) { *os << row.name; }

class ShiftStateTable : public ::testing::TestWithParam<ShiftRow> {};

// The expected values are 8 when Shift is not held, 2 when Ctrl is not held and 4 when Alt is not
// held, so nothing held gives 14 and all three give 0. For example, Ctrl alone clears the 2 and
// leaves 8 + 4 = 12.
TEST_P(ShiftStateTable, BitsForModifiersNotHeld) {
  std::uint8_t state[256] = {};
  state[VK_SHIFT] = GetParam().shift;
  state[VK_CONTROL] = GetParam().ctrl;
  state[VK_MENU] = GetParam().alt;
  EXPECT_EQ(ShiftStateOf(state), GetParam().expected);
}

// The last three rows show that a byte with only the low toggle bit set does not count as held:
// 0x01 leaves Shift's 8 in place, while 0x02 and 0x81 both remove it, giving 6.
INSTANTIATE_TEST_SUITE_P(Rows, ShiftStateTable,
                         ::testing::Values(ShiftRow{"None", 0, 0, 0, 14}, ShiftRow{"Shift", 0x80, 0, 0, 6},
                                           ShiftRow{"Ctrl", 0, 0x80, 0, 12}, ShiftRow{"Alt", 0, 0, 0x80, 10},
                                           ShiftRow{"CtrlShift", 0x80, 0x80, 0, 4},
                                           ShiftRow{"CtrlAlt", 0, 0x80, 0x80, 8},
                                           ShiftRow{"AltShift", 0x80, 0, 0x80, 2},
                                           ShiftRow{"AllThree", 0x80, 0x80, 0x80, 0},
                                           ShiftRow{"ToggledOnlyIsNotHeld", 0x01, 0x01, 0x01, 14},
                                           ShiftRow{"StateTwoCountsAsHeld", 0x02, 0, 0, 6},
                                           ShiftRow{"HeldAndToggled", 0x81, 0, 0, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- TranslateKey

// The table every translation row runs against.
TKeyMap TestMap(bool processAll, bool processExtended) {
  // The definitions sit at scattered indices up to 99, the last slot, so the rows also check that
  // the whole table is searched.
  TKeyMap map;
  map.ProcessAllKeys = processAll;
  map.ProcessExtended = processExtended;
  map.Keys[0] = Definition(112, 14, "xyz");                  // F1
  map.Keys[1] = Definition(65, 14, "q");                     // A
  // Shift state 0 means all three modifiers are held, so this entry needs Ctrl, Alt and Shift
  // together.
  map.Keys[2] = Definition(9, 0, "abc");                     // Tab with everything held
  // Two definitions for the same key and shift state; the F2_HigherEntryWins row expects the one
  // at the higher index, "second".
  map.Keys[3] = Definition(113, 14, "first");                // F2, twice
  map.Keys[4] = Definition(113, 14, "second");
  map.Keys[5] = Definition(0, 14, "never");                  // key 0 never matches
  map.Keys[6] = Definition(13, 14, "");                      // Enter sends nothing
  // 6 is 14 with Shift's bit 8 cleared, so this entry matches only while Shift is down.
  map.Keys[7] = Definition(33, 6, "pgup");                   // Shift+Page Up
  map.Keys[8] = Definition(48, 14, "zero");                  // 0
  map.Keys[99] = Definition(40, 14, "12345678901234567890");  // Down, the last entry, 20 characters
  return map;
}

struct TranslateRow {
  const char* name;
  bool processAll, processExtended;
  std::uint16_t key;
  unsigned modifiers;
  bool extended, mapped;
  const char* value;  // when mapped
};
void PrintTo(const TranslateRow& row, std::ostream* os) { *os << row.name; }

class Translate : public ::testing::TestWithParam<TranslateRow> {};

// Because of RecordWith's 0xA5 filler, KeyCode, Extended and KeyMapped match the row only if
// TranslateKey writes them itself.
TEST_P(Translate, FlagsAndReplacement) {
  const TranslateRow& row = GetParam();
  const TKeyMap map = TestMap(row.processAll, row.processExtended);
  TKeyEmuResult result = RecordWith(row.modifiers);
  TranslateKey(map, row.key, result);
  EXPECT_EQ(result.KeyCode, row.key);
  EXPECT_EQ(result.Extended, row.extended ? 1 : 0);
  EXPECT_EQ(result.KeyMapped, row.mapped ? 1 : 0);
  // KeyValue is compared only on a match; UnmappedKeyLeavesKeyValue shows that it is left as it
  // was when nothing matches.
  if (row.mapped) {
    EXPECT_EQ(result.KeyValue.View(), row.value);
  }
}

// In these rows Extended depends on the key alone. Cursor and paging keys and F1, F2 and F12 are
// extended even when unmapped or when ProcessExtended is off. F13, Insert, letters, digits, Tab
// and Enter are not. A match needs the exact shift state. Extended keys are looked up only with
// ProcessExtended, letters and digits only with ProcessAllKeys, and Tab and Enter with neither
// flag.
INSTANTIATE_TEST_SUITE_P(
    Rows, Translate,
    ::testing::Values(
        TranslateRow{"F1_Extended", false, true, 112, 0, true, true, "xyz"},
        TranslateRow{"F1_ExtendedOff", false, false, 112, 0, true, false, ""},
        TranslateRow{"ShiftF1_NoMatch", false, true, 112, kShift, true, false, ""},
        TranslateRow{"F2_HigherEntryWins", false, true, 113, 0, true, true, "second"},
        TranslateRow{"ShiftPageUp", false, true, 33, kShift, true, true, "pgup"},
        TranslateRow{"PageUpAlone_NoMatch", false, true, 33, 0, true, false, ""},
        TranslateRow{"Down_TwentyCharacters", false, true, 40, 0, true, true, "12345678901234567890"},
        TranslateRow{"LeftArrow_Unmapped", true, true, 37, 0, true, false, ""},
        TranslateRow{"F12_Extended", false, false, 123, 0, true, false, ""},
        TranslateRow{"F13_NotExtended", true, true, 124, 0, false, false, ""},
        TranslateRow{"Insert_NotExtended", true, true, 45, 0, false, false, ""},
        TranslateRow{"A_AllKeys", true, false, 65, 0, false, true, "q"},
        TranslateRow{"A_NotAllKeys", false, true, 65, 0, false, false, ""},
        TranslateRow{"Digit0_AllKeys", true, false, 48, 0, false, true, "zero"},
        TranslateRow{"Digit0_NotAllKeys", false, false, 48, 0, false, false, ""},
        TranslateRow{"CtrlAltShiftTab", false, false, 9, kShift | kCtrl | kAlt, false, true, "abc"},
        TranslateRow{"TabAlone_NoMatch", false, false, 9, 0, false, false, ""},
        TranslateRow{"Enter_EmptyReplacement", false, false, 13, 0, false, true, ""},
        TranslateRow{"KeyZero_NeverMatches", true, true, 0, 0, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ModifierKeys : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(ModifierKeys, LeaveRecordButClearFlags) {
  TKeyMap map = TestMap(true, true);
  // Shift state 6 matches the Shift that RecordWith(kShift) holds, so this entry would be found if
  // modifier and lock keys were looked up at all.
  map.Keys[10] = Definition(GetParam(), 6, "mod");  // even a definition does not apply
  TKeyEmuResult result = RecordWith(kShift);
  // Values from an earlier key are planted here. The test shows that a modifier or lock key leaves
  // KeyCode, ShiftState and KeyValue untouched and only clears the two flags.
  result.KeyCode = 112;
  result.ShiftState = 14;
  result.KeyValue.Assign("prev");
  TranslateKey(map, GetParam(), result);
  EXPECT_EQ(result.KeyCode, 112);
  EXPECT_EQ(result.ShiftState, 14);
  EXPECT_EQ(result.Extended, 0);
  EXPECT_EQ(result.KeyMapped, 0);
  EXPECT_EQ(result.KeyValue.View(), "prev");
}

// Caps Lock and Num Lock are treated the same way as the three modifiers.
INSTANTIATE_TEST_SUITE_P(Keys, ModifierKeys, ::testing::Values(VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK),
                         [](const auto& info) { return "VK" + std::to_string(info.param); });

TEST(TranslateKey, UnmappedKeyLeavesKeyValue) {
  const TKeyMap map = TestMap(true, true);
  TKeyEmuResult result = RecordWith(0);
  result.KeyValue.Assign("old");
  TranslateKey(map, 37, result);
  EXPECT_EQ(result.KeyMapped, 0);
  EXPECT_EQ(result.KeyValue.View(), "old");
}

TEST(TranslateKey, ToggleStateFromLocks) {
  const TKeyMap map = TestMap(false, false);
  TKeyEmuResult result = RecordWith(0);
  TranslateKey(map, 'A', result);
  EXPECT_EQ(result.ToggleState, 0);
  // kKeyToggled marks a lock as on; a byte with both toggled and down, as Scroll Lock has here,
  // still counts as on.
  result.KeyboardState[VK_CAPITAL] = kKeyToggled;
  result.KeyboardState[VK_SCROLL] = kKeyToggled | kKeyDown;
  TranslateKey(map, 'A', result);
  EXPECT_EQ(result.ToggleState, kCapsLockOn | kScrollLockOn);
  result.KeyboardState[VK_NUMLOCK] = kKeyToggled;
  result.KeyboardState[VK_CAPITAL] = kKeyDown;  // held, not toggled on
  TranslateKey(map, 'A', result);
  EXPECT_EQ(result.ToggleState, kNumLockOn | kScrollLockOn);
}

// ---- Parsing one definition

struct DefinitionRow {
  const char* name;
  const char* text;
  std::int32_t key, shift;
  const char* value;
};
void PrintTo(const DefinitionRow& row, std::ostream* os) { *os << row.name; }

class ParseDefinition : public ::testing::TestWithParam<DefinitionRow> {};

// The text splits at the first two commas: the key, then the shift state, then all the rest as the
// replacement, with commas kept. An empty shift field reads as 0.
TEST_P(ParseDefinition, SplitsAtCommas) {
  const TKeyDefinition entry = ParseKeyDefinition(GetParam().text);
  EXPECT_EQ(entry.VirtualKey, GetParam().key);
  EXPECT_EQ(entry.ShiftState, GetParam().shift);
  EXPECT_EQ(entry.Value.View(), GetParam().value);
}

// With no comma every field is zero. With one comma, the text after it becomes the replacement and
// the shift state stays 0, so "9,14" gives the value "14". Numbers accept leading blanks and a
// sign and span the full int32 range. The replacement is kept byte for byte, with no backslash
// handling, and is cut to 20 characters.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseDefinition,
    ::testing::Values(DefinitionRow{"Full", "112,14,xyz", 112, 14, "xyz"},
                      DefinitionRow{"EmptyShift", "9,,abc", 9, 0, "abc"},
                      DefinitionRow{"NoComma", "9", 0, 0, ""},
                      DefinitionRow{"Empty", "", 0, 0, ""},
                      DefinitionRow{"OneComma", "9,14", 9, 0, "14"},
                      DefinitionRow{"CommaInReplacement", "65,14,a,b", 65, 14, "a,b"},
                      DefinitionRow{"EmptyReplacement", "27,14,", 27, 14, ""},
                      DefinitionRow{"LeadingBlanks", " 65, 6,x", 65, 6, "x"},
                      DefinitionRow{"Signs", "-1,+6,x", -1, 6, "x"},
                      DefinitionRow{"LargestNumber", "2147483647,-2147483648,x", 2147483647, INT32_MIN, "x"},
                      DefinitionRow{"EscapeBytesLiteral", "38,14,\x1b[A\\n", 38, 14, "\x1b[A\\n"},
                      DefinitionRow{"ReplacementCut", "1,2,abcdefghijklmnopqrstuvwxyz", 1, 2,
                                    "abcdefghijklmnopqrst"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDefinitionRow {
  const char* name;
  const char* text;
  const char* message;
};
void PrintTo(const BadDefinitionRow& row, std::ostream* os) { *os << row.name; }

class ParseBadDefinition : public ::testing::TestWithParam<BadDefinitionRow> {};

// Returning normally fails the test, and the message must quote the offending field exactly as
// written. An exception of another type escapes the catch, and gtest reports that as a failure.
TEST_P(ParseBadDefinition, RaisesConversionError) {
  try {
    ParseKeyDefinition(GetParam().text);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// Trailing blanks, a hex prefix, a bare sign and values one past either end of the int32 range are
// all refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseBadDefinition,
    ::testing::Values(BadDefinitionRow{"EmptyKey", ",14,x", "'' is not a valid integer value"},
                      BadDefinitionRow{"LetterKey", "F1,14,x", "'F1' is not a valid integer value"},
                      BadDefinitionRow{"TrailingBlank", "65 ,14,x", "'65 ' is not a valid integer value"},
                      BadDefinitionRow{"Hex", "0x41,14,x", "'0x41' is not a valid integer value"},
                      BadDefinitionRow{"SignOnly", "-,14,x", "'-' is not a valid integer value"},
                      BadDefinitionRow{"BadShift", "65,1x,a", "'1x' is not a valid integer value"},
                      BadDefinitionRow{"TooLarge", "2147483648,0,x", "'2147483648' is not a valid integer value"},
                      BadDefinitionRow{"TooSmall", "1,-2147483649,x", "'-2147483649' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Loading from a key map file

class KeyMapFile : public IniFolderTest {
 protected:
  // Opens `content` as a key map file and loads `emulation` (when given).
  int Open(const std::string& content) { return OpenKeyMapDatabase(map_, WriteFile("keys.ini", content)); }
  // EmulatorName picks the section LoadKeyMapKeys reads, and names are matched without regard to
  // case; 0 means success.
  int Load(const std::string& emulation) {
    map_.EmulatorName = emulation;
    return LoadKeyMapKeys(map_);
  }
  // An entry counts as empty only when key, shift state and replacement length are all zero, which
  // is the state a failed load must leave every slot in.
  bool TableEmpty() const {
    for (const auto& entry : map_.Keys) {
      if (entry.VirtualKey != 0 || entry.ShiftState != 0 || entry.Value.Length != 0) return false;
    }
    return true;
  }
  TKeyMap map_;
};

TEST_F(KeyMapFile, LoadsDefinitionsWithDefaultsAndLimits) {
  // _Entries=2 does not limit the keys read: Key100 still lands in Keys[99], since KeyN fills
  // Keys[N-1]. Key3, absent from [T], comes from [Defaults], while Key4 set to "#" is read as
  // empty instead of falling back.
  ASSERT_EQ(Open("[Index]\nT=#\n[Defaults]\n_Entries=2\nKey3=27,14,dflt\nKey4=28,14,dflt4\n"
                 "[T]\nKey1=112,14,xyz\nKey2=113,14,abcdefghijklmnopqrstuvwxyz\nKey4=#\nKey100=40,6,last\n"),
            0);
  ASSERT_EQ(Load("t"), 0);  // names are not case-sensitive
  EXPECT_EQ(map_.Keys[0].VirtualKey, 112);
  EXPECT_EQ(map_.Keys[0].Value.View(), "xyz");
  // "113,14," takes 7 of the 20 characters read, which leaves the first 13 letters of the
  // alphabet.
  EXPECT_EQ(map_.Keys[1].Value.View(), "abcdefghijklm");  // the value was read as 20 characters
  EXPECT_EQ(map_.Keys[2].VirtualKey, 27);                 // from [Defaults]
  EXPECT_EQ(map_.Keys[2].Value.View(), "dflt");
  EXPECT_EQ(map_.Keys[3].VirtualKey, 0);  // "#": empty, not the default
  EXPECT_EQ(map_.Keys[99].ShiftState, 6);
  EXPECT_EQ(map_.Keys[99].Value.View(), "last");
}

TEST_F(KeyMapFile, FailedLoadLeavesNoKeys) {
  // B's Key2 has "x" as its key, so loading B raises EConvertError.
  ASSERT_EQ(Open("[Index]\nA=#\nB=#\n[Defaults]\n_Entries=2\n[A]\nKey1=112,14,a\n[B]\nKey1=113,14,b\nKey2=x,14,c\n"),
            0);
  ASSERT_EQ(Load("A"), 0);
  ASSERT_FALSE(TableEmpty());
  // A load that fails by return code also clears what the earlier load of A left.
  EXPECT_EQ(Load("missing"), errRecordNotFound);
  EXPECT_TRUE(TableEmpty());
  ASSERT_EQ(Load("A"), 0);
  // The exception also leaves the table empty: nothing of B and nothing left over from A.
  EXPECT_THROW(Load("B"), EConvertError);
  EXPECT_TRUE(TableEmpty());
}

TEST_F(KeyMapFile, MissingFileIsCreatedWithoutKeys) {
  ASSERT_EQ(OpenKeyMapDatabase(map_, "AWKEYBRD.INI"), 0);
  // A missing file is written into the config folder with an empty [Index] and _Entries=0, and
  // listing it then reports errDatabaseEmpty.
  EXPECT_EQ(ReadFile(ConfigPathOf("AWKEYBRD.INI")), "[Index]\n\n[Defaults]\n_Entries=0\n");
  std::vector<std::string> names;
  EXPECT_EQ(ReadEmulationNames(map_, names), errDatabaseEmpty);
  EXPECT_TRUE(names.empty());
}

// Lists each name in [Index] with the value "#", in order, and writes _Entries as text, so counts
// too large for an int can be tried.
std::string IndexOf(std::initializer_list<std::string> names, const std::string& entries) {
  std::string text = "[Index]\n";
  for (const auto& name : names) text += name + "=#\n";
  return text + "[Defaults]\n_Entries=" + entries + "\n";
}

struct NamesRow {
  const char* name;
  std::string file;
  std::vector<std::string> expected;
};
void PrintTo(const NamesRow& row, std::ostream* os) { *os << row.name; }

class EmulationNames : public KeyMapFile, public ::testing::WithParamInterface<NamesRow> {};

TEST_P(EmulationNames, KeptWithin119Bytes) {
  ASSERT_EQ(Open(GetParam().file), 0);
  std::vector<std::string> names;
  ASSERT_EQ(ReadEmulationNames(map_, names), 0);
  EXPECT_EQ(names, GetParam().expected);
  // The kept bytes are the names, each zero-terminated, and zeros after them.
  std::string joined;
  for (const auto& n : names) joined += n + '\0';
  EXPECT_EQ(std::string(map_.EmulationNames.data(), joined.size()), joined);
  // Bytes past the last kept name must be zero, so no part of a dropped name stays in the buffer.
  for (std::size_t i = joined.size(); i < map_.EmulationNames.size(); ++i) ASSERT_EQ(map_.EmulationNames[i], '\0');
}

// A 30-character name takes 31 bytes with its terminator.
const std::string k30a(30, 'a'), k30b(30, 'b'), k30c(30, 'c'), k30d(30, 'd');

INSTANTIATE_TEST_SUITE_P(
    Rows, EmulationNames,
    ::testing::Values(
        NamesRow{"FileOrder", IndexOf({"VT100", "ANSI"}, "2"), {"VT100", "ANSI"}},
        // Room for the counted records only: 2 x 31 + 1 bytes.
        NamesRow{"CountLimitsList", IndexOf({k30a, k30b, "x"}, "2"), {k30a, k30b}},
        // 3 x 31 = 93 bytes, then the fourth name crosses byte 119 and is dropped.
        NamesRow{"CutAt119", IndexOf({k30a, k30b, k30c, k30d}, "4"), {k30a, k30b, k30c}},
        NamesRow{"HugeCount", IndexOf({"A", "B"}, "4000000000"), {"A", "B"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The sample key map shipped with the sources

TEST(SampleKeyMap, TranslatesCursorAndFunctionKeys) {
  TKeyMap map;
  // VK_SOURCE_DIR makes the test read the key map in the source tree itself.
  ASSERT_EQ(OpenKeyMapDatabase(map, VK_SOURCE_DIR "/terminal/keymaps/AWKEYBRD.INI"), 0);
  std::vector<std::string> names;
  ASSERT_EQ(ReadEmulationNames(map, names), 0);
  ASSERT_EQ(names, (std::vector<std::string>{"ANSI", "VT100"}));
  // Cursor and function keys are looked up only with ProcessExtended set.
  map.ProcessExtended = true;

  struct Expect {
    const char* emulation;
    std::uint16_t key;
    const char* sent;
  };
  for (const Expect& e : {Expect{"ANSI", 38, "\x1b[A"}, Expect{"ANSI", 37, "\x1b[D"}, Expect{"ANSI", 36, "\x1b[H"},
                          Expect{"ANSI", 34, "\x1b[G"}, Expect{"ANSI", 112, "\x1b[M"}, Expect{"ANSI", 123, "\x1b[X"},
                          Expect{"VT100", 40, "\x1b[B"}, Expect{"VT100", 112, "\x1bOP"},
                          Expect{"VT100", 115, "\x1bOS"}}) {
    map.EmulatorName = e.emulation;
    // Each pass reloads the table for its own emulation before translating.
    ASSERT_EQ(LoadKeyMapKeys(map), 0) << e.emulation;
    TKeyEmuResult result = RecordWith(0);
    TranslateKey(map, e.key, result);
    EXPECT_EQ(result.KeyMapped, 1) << e.emulation << " " << e.key;
    EXPECT_EQ(result.KeyValue.View(), e.sent) << e.emulation << " " << e.key;
  }
}

}  // namespace
}  // namespace vk
