// The ANSI state machine and the emulator component, fed byte by byte the way
// the screen buffer feeds them. Inputs are written readably: tokens separated
// by spaces, ESC/CR/LF/... for control characters, "#E9" for a raw byte, any
// other token for its characters ("ESC [ 1 2 H" is 27 '[' '1' '2' 'H').

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/emu_command.h"
#include "terminal/emulator.h"
#include "terminal/emulator_machine.h"

namespace vk {
namespace {

// ---------------------------------------------------------------------------
// Helpers

const std::map<std::string, unsigned char>& ControlNames() {
  // Built once on first use and shared by ParseInput and NameOf, so a control name is read as one
  // byte in inputs and kept whole in test names.
  static const std::map<std::string, unsigned char> names = {
      {"NUL", 0}, {"BEL", 7}, {"BS", 8},  {"HT", 9},   {"LF", 10},
      {"FF", 12}, {"CR", 13}, {"SO", 14}, {"SI", 15}, {"ESC", 27}};
  return names;
}

// Turns a readable input into raw bytes. Whitespace only separates tokens, so a space byte cannot
// be written, and an empty or blank string gives no bytes. Example: "ESC [ 1 2 H" gives the five
// bytes 27 '[' '1' '2' 'H', and "ESC [ 300 C" gives the same bytes as "ESC [ 3 0 0 C".
std::string ParseInput(const std::string& readable) {
  std::string bytes;
  std::istringstream tokens(readable);
  std::string token;
  while (tokens >> token) {
    // Control names are looked up first, so "ESC" or "CR" becomes one byte rather than three or
    // two letters.
    if (auto it = ControlNames().find(token); it != ControlNames().end()) {
      bytes += static_cast<char>(it->second);
    } else if (token.size() == 3 && token[0] == '#') {
      // The two characters after '#' are read as hex. "#E9" gives 233, and the cast to char keeps
      // the same bit pattern even where char is signed.
      bytes += static_cast<char>(std::stoi(token.substr(1), nullptr, 16));
    } else {
      // Any other token is copied as it stands, so "text" adds four bytes and "25" adds '2' then
      // '5'.
      bytes += token;
    }
  }
  return bytes;
}

// A test name from a readable input: "ESC [ 2 J" -> "ESC_Csi_2_J".
std::string NameOf(const std::string& readable) {
  // Test names may hold only letters, digits and underscores, so each punctuation character gets a
  // word. Characters missing from this map become "X". Example: "ESC ( B" becomes "ESC_Lp_B", and
  // "#E9" becomes "HexE9".
  static const std::map<char, const char*> punct = {
      {'[', "Lb"},   {']', "Rb"},    {';', "Semi"}, {'?', "Q"},     {'(', "Lp"},
      {')', "Rp"},   {'=', "Eq"},    {'>', "Gt"},   {'<', "Lt"},    {'\\', "Bsl"},
      {'^', "Caret"}, {'`', "Grave"}, {'@', "At"},  {'_', "Under"}, {'~', "Tilde"},
      {'!', "Excl"}, {'#', "Hex"}};
  std::string name;
  std::istringstream tokens(readable);
  std::string token;
  while (tokens >> token) {
    // Underscores go only between tokens. "1 2" gives "1_2" while "12" gives "12", so rows that
    // differ only in spacing still get distinct names.
    if (!name.empty()) name += '_';
    if (ControlNames().count(token)) {
      name += token;
      continue;
    }
    for (char c : token) {
      // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
      if (std::isalnum(static_cast<unsigned char>(c))) {
        name += c;
      } else {
        auto it = punct.find(c);
        name += it != punct.end() ? it->second : "X";
      }
    }
  }
  return name;
}

// Maps the dialect byte to a label for test names and failure traces. The default branch lets any
// other byte, such as the EmuType sentinel, still print.
const char* DialectName(std::uint8_t dialect) {
  switch (dialect) {
    case emuTypeANSI: return "ANSI";
    case emuTypeVT52: return "VT52";
    case emuTypeVT100: return "VT100";
    case emuTypeANSIBBS: return "ANSIBBS";
    default: return "Unknown";
  }
}

// Values the emulator never writes by itself, so "unchanged" can be seen.
constexpr std::uint8_t kSentinelX = 0xAA;
// Each sentinel is checked after a whole row, so a field that still holds it was never written by
// any character of that row.
constexpr std::uint8_t kSentinelY = 0xBB;
// The random test accepts EmuType equal to either this value or the running dialect. That is how
// it tells "left alone" apart from "set".
constexpr std::uint8_t kSentinelEmuType = 0xEE;
// The whole Str array is filled with this byte, so a write of any length to any offset is
// detected.
constexpr std::uint8_t kSentinelStr = 0x5A;

// Zero-initialises the record, then overwrites Cmd, X, Y, EmuType and all of Str. Ch, FgColor,
// BgColor and Attr start at zero. 0xCC is not in the random test's producible set, so a call that
// left Cmd alone would fail there.
TEmuCommand SentinelRecord() {
  TEmuCommand cmd{};
  cmd.Cmd = 0xCC;
  cmd.X = kSentinelX;
  cmd.Y = kSentinelY;
  cmd.EmuType = kSentinelEmuType;
  // sizeof on the array covers every byte of Str, matching the begin/end range that StrUntouched
  // checks.
  std::memset(cmd.Str, kSentinelStr, sizeof cmd.Str);
  return cmd;
}

// True only if every byte of Str still equals the sentinel. Every table row and every random byte
// requires this.
bool StrUntouched(const TEmuCommand& cmd) {
  return std::all_of(std::begin(cmd.Str), std::end(cmd.Str),
                     [](std::uint8_t b) { return b == kSentinelStr; });
}

// Dumps the record's fields for failure messages. snprintf truncates at the 96-byte buffer instead
// of overrunning it.
std::string Describe(const TEmuCommand& c) {
  char text[96];
  std::snprintf(text, sizeof text, "{Ch %d Cmd %d X %d Y %d Fg %d Bg %d Attr 0x%02X EmuType %d}",
                static_cast<unsigned char>(c.Ch), c.Cmd, c.X, c.Y, c.FgColor, c.BgColor, c.Attr,
                c.EmuType);
  return text;
}

// Feeds `readable` and returns the command code of each character.
std::vector<int> Codes(TEmulatorMachine& machine, const std::string& readable, TEmuCommand& cmd) {
  // One code is collected per byte after that byte is processed. The record is shared across
  // calls, so the caller's cmd ends up holding the last character's record.
  std::vector<int> codes;
  for (char ch : ParseInput(readable)) {
    machine.EmulateChar(ch, cmd);
    codes.push_back(cmd.Cmd);
  }
  return codes;
}

// ---------------------------------------------------------------------------
// Sequences: per-character codes and the arguments of the last record

constexpr int kKeep = -1;  // the field keeps its previous value

// One table row. The brace order is dialect, input, codes, x, y, emuType, and omitted trailing
// fields default to kKeep.
struct SequenceRow {
  std::uint8_t dialect;
  std::string input;
  // The code of every character, or only the last one (then every earlier
  // character must give ecNone).
  std::vector<int> codes;
  // kKeep is -1, which no uint8_t field can hold, so it cannot be confused with an expected value.
  // It means the field must still hold its sentinel after the whole input.
  int x = kKeep;
  int y = kKeep;
  int emuType = kKeep;
};

// Googletest finds this overload by argument-dependent lookup and uses it to print a failing
// parameter as its dialect and readable input.
void PrintTo(const SequenceRow& row, std::ostream* os) {
  *os << DialectName(row.dialect) << " \"" << row.input << "\"";
}

// Parameter names must be unique within each instantiation. Dialect plus the NameOf form of the
// input keeps them apart.
std::string RowName(const testing::TestParamInfo<SequenceRow>& info) {
  return std::string(DialectName(info.param.dialect)) + "_" + NameOf(info.param.input);
}

class SequenceTest : public testing::TestWithParam<SequenceRow> {};

TEST_P(SequenceTest, GivesTheCodesAndArguments) {
  const SequenceRow& row = GetParam();
  const std::string bytes = ParseInput(row.input);
  // Checked before size() - 1 is computed on the next line, where an empty input would wrap the
  // unsigned value around.
  ASSERT_FALSE(bytes.empty());
  std::vector<int> expected = row.codes;
  // A single code is padded with ecNone in front. Example: "ESC [ 2 J" has four bytes, so
  // {ecEraseDisplay} becomes {ecNone, ecNone, ecNone, ecEraseDisplay}. A one-byte input gets zero
  // inserts.
  if (expected.size() == 1) expected.insert(expected.begin(), bytes.size() - 1, ecNone);
  // Catches a malformed row whose code list matches neither one code per byte nor a single last
  // code.
  ASSERT_EQ(expected.size(), bytes.size()) << "row lists a code per character or only the last";

  // A fresh machine for each row, so no half sequence or attribute from another row leaks in.
  TEmulatorMachine machine(row.dialect);
  TEmuCommand cmd = SentinelRecord();
  std::vector<int> got;
  for (char ch : bytes) {
    machine.EmulateChar(ch, cmd);
    got.push_back(cmd.Cmd);
    EXPECT_EQ(cmd.Ch, ch) << "Ch is always the character just received";
  }
  EXPECT_EQ(got, expected);
  // From here on, failures carry a dump of the final record.
  SCOPED_TRACE(Describe(cmd));
  // A kKeep field is expected to still hold its sentinel; any other value must match exactly.
  EXPECT_EQ(cmd.X, row.x == kKeep ? kSentinelX : row.x);
  EXPECT_EQ(cmd.Y, row.y == kKeep ? kSentinelY : row.y);
  EXPECT_EQ(cmd.EmuType, row.emuType == kKeep ? kSentinelEmuType : row.emuType);
  EXPECT_TRUE(StrUntouched(cmd));
  // Every row must leave the parser in Ground, including rows that end with an overflow or a
  // written final.
  EXPECT_EQ(machine.State(), TEmulatorMachine::TParserState::Ground) << "every row ends its sequence";
}

// The order here also fixes the random test's seeds, which are 1234 plus the dialect value.
constexpr std::uint8_t kAllDialects[] = {emuTypeANSI, emuTypeVT52, emuTypeVT100, emuTypeANSIBBS};

// Characters outside sequences, the same in every dialect.
std::vector<SequenceRow> GroundRows() {
  // Ground rows need only a code and X. Y and EmuType stay kKeep, because no ground character may
  // touch them in any dialect.
  struct G {
    const char* input;
    int code;
    int x;
  };
  // FF is the only ground character here that writes X, to 2. SO and SI give ecNone, and every
  // other control byte, including NUL, BEL and DEL, is written as text.
  const G rows[] = {
      {"HT", ecHorzTab, kKeep}, {"FF", ecFormFeed, 2},  {"SO", ecNone, kKeep},
      {"SI", ecNone, kKeep},    {"CR", ecWriteChar, kKeep}, {"LF", ecWriteChar, kKeep},
      {"BS", ecWriteChar, kKeep}, {"BEL", ecWriteChar, kKeep}, {"NUL", ecWriteChar, kKeep},
      {"A", ecWriteChar, kKeep},  {"#E9", ecWriteChar, kKeep}, {"#7F", ecWriteChar, kKeep},
  };
  std::vector<SequenceRow> out;
  for (auto d : kAllDialects)
    for (const G& g : rows) out.push_back({d, g.input, {g.code}, g.x});
  return out;
}

// The character after ESC, column by column.
std::vector<SequenceRow> EscapeRows() {
  // The expected result for one dialect. x and y default to kKeep, so {ecNewLine} means a code
  // that leaves X and Y untouched.
  struct Exp {
    int code;
    int x = kKeep;
    int y = kKeep;
  };
  // One character after ESC, with expectations for ANSI (shared by ANSIBBS), VT100 and VT52. For
  // "H", ANSI and VT100 give ecSetHorzTab, while VT52 gives ecCursorPos with X 1 and Y 1.
  struct E {
    const char* ch;
    Exp ansi, vt100, vt52;
  };
  // Shorthand for "written as text, X and Y untouched".
  const Exp w{ecWriteChar};
  const E rows[] = {
      {"7", w, {ecSaveCursor}, w},
      {"8", w, {ecRestoreCursor}, w},
      {"=", w, {ecNone}, w},
      {">", w, {ecNone}, w},
      {"A", w, w, {ecCursorUp, kKeep, 1}},
      {"B", w, w, {ecCursorDown, kKeep, 1}},
      {"C", w, w, {ecCursorRight, 1}},
      {"D", {ecCursorDown, kKeep, 1}, {ecCursorDown, kKeep, 1}, {ecCursorLeft, 1}},
      {"E", {ecNewLine}, {ecNewLine}, w},
      {"F", {ecStartSelectedArea}, w, w},
      {"G", {ecEndSelectedArea}, w, w},
      {"H", {ecSetHorzTab}, {ecSetHorzTab}, {ecCursorPos, 1, 1}},
      {"I", {ecTabJustify}, w, w},
      {"J", {ecSetVertTab}, w, {ecEraseDisplay, 2, 0}},
      {"K", {ecPartialLineDown}, w, {ecEraseLine, 2, 0}},
      {"L", {ecPartialLineUp}, w, w},
      {"M", {ecReverseIndex}, {ecReverseIndex}, w},
      {"N", {ecSingleShift2}, w, w},
      {"O", {ecSingleShift3}, w, w},
      {"P", {ecDeviceControl}, w, w},
      {"Q", {ecPrivateUse1}, w, w},
      {"R", {ecPrivateUse2}, w, w},
      {"S", {ecSetTransmitState}, w, w},
      {"T", {ecCancelChar}, w, w},
      {"U", {ecMessageWaiting}, w, w},
      {"V", {ecStartProtectedArea}, w, w},
      {"W", {ecEndProtectedArea}, w, w},
      {"Y", w, w, w},  // VT52 direct cursor addressing is not supported
      {"Z", w, {ecIdentify, 0, 1}, {ecIdentify}},
      {"\\", {ecStringTerminator}, w, w},
      {"^", {ecPrivacyMessage}, w, w},
      {"a", {ecInterrupt}, w, w},
      {"b", {ecEnableManualInput}, w, w},
      {"c", {ecResetToInitial}, {ecResetToInitial}, {ecResetToInitial}},
      {"x", w, w, w},
      {"1", w, w, w},
  };
  std::vector<SequenceRow> out;
  for (const E& e : rows) {
    const std::string input = std::string("ESC ") + e.ch;
    // Captures out and the current input by reference. It is rebuilt on each loop pass, so every
    // call uses that pass's input.
    auto add = [&](std::uint8_t dialect, const Exp& exp, int emuType) {
      out.push_back({dialect, input, {exp.code}, exp.x, exp.y, emuType});
    };
    // ANSI, ANSIBBS and VT100 escape rows expect EmuType to keep its sentinel, even when the
    // second character is written as text.
    add(emuTypeANSI, e.ansi, kKeep);
    add(emuTypeANSIBBS, e.ansi, kKeep);
    add(emuTypeVT100, e.vt100, kKeep);
    add(emuTypeVT52, e.vt52, emuTypeVT52);  // interpreted as a final character
  }
  // VT52 has no control sequence introducer: ESC [ writes "[".
  out.push_back({emuTypeVT52, "ESC [", {ecWriteChar}, kKeep, kKeep, emuTypeVT52});
  // After a VT52 "ESC [", "2" and "J" arrive in ground state. So "J" is plain text here, not the
  // VT52 erase that "ESC J" gives.
  out.push_back({emuTypeVT52, "ESC [ 2 J", {ecNone, ecWriteChar, ecWriteChar, ecWriteChar},
                 kKeep, kKeep, emuTypeVT52});
  return out;
}

// Every final character of the ANSI table, with p1 = 7 and p2 = 9.
std::vector<SequenceRow> AnsiFinalRows() {
  struct F {
    const char* ch;
    int code;
    int x;
    int y;
  };
  // K is shorthand for kKeep, to keep the table narrow.
  const int K = kKeep;
  // With parameters 7 and 9, the table shows where each final puts them. "H" and "f" put the
  // second in X and the first in Y, giving X 9 and Y 7, while "C" or "@" put the first in X. The Y
  // of "J" (0) and "K" (1) is fixed by the dialect, not by a parameter: compare VT100's 1 and 0.
  const F rows[] = {
      {"@", ecInsertChars, 7, K},   {"A", ecCursorUp, K, 7},        {"B", ecCursorDown, K, 7},
      {"C", ecCursorRight, 7, K},   {"D", ecCursorLeft, 7, K},      {"E", ecNextLine, K, 7},
      {"F", ecPrevLine, K, 7},      {"G", ecCursorColumn, 7, K},    {"H", ecCursorPos, 9, 7},
      {"I", ecForwardTab, 7, K},    {"J", ecEraseDisplay, 7, 0},    {"K", ecEraseLine, 7, 1},
      {"L", ecInsertLines, K, 7},   {"M", ecDeleteLines, K, 7},     {"N", ecEraseField, 7, K},
      {"O", ecEraseArea, 7, K},     {"P", ecDeleteChars, 7, K},     {"Q", ecSelectEditExtent, 7, K},
      {"R", ecCursorPosReport, 9, 7}, {"S", ecScrollUp, K, 7},      {"T", ecScrollDown, K, 7},
      {"U", ecNextPage, K, 7},      {"V", ecPrevPage, K, 7},        {"W", ecTabControl, 7, K},
      {"X", ecEraseChars, 7, K},    {"Y", ecVertTab, K, 7},         {"Z", ecBackTab, 7, K},
      {"`", ecCursorColumn, 7, K},  {"a", ecCursorRight, 7, K},     {"b", ecRepeat, 7, K},
      {"c", ecIdentify, 7, K},      {"d", ecCursorRow, K, 7},       {"e", ecCursorDown, K, 7},
      {"f", ecCursorPos, 9, 7},     {"g", ecTabClear, 7, K},        {"h", ecSetMode, 7, K},
      {"i", ecMediaCopy, 7, K},     {"l", ecResetMode, 7, K},       {"n", ecDeviceStatus, 7, K},
      {"o", ecAreaQualify, 7, K},   {"s", ecSaveCursor, K, K},      {"u", ecRestoreCursor, K, K},
      // no command: the final character is written
      {"[", ecWriteChar, K, K},     {"\\", ecWriteChar, K, K},      {"]", ecWriteChar, K, K},
      {"^", ecWriteChar, K, K},     {"_", ecWriteChar, K, K},       {"j", ecWriteChar, K, K},
      {"k", ecWriteChar, K, K},     {"p", ecWriteChar, K, K},       {"q", ecWriteChar, K, K},
      {"r", ecWriteChar, K, K},     {"t", ecWriteChar, K, K},       {"v", ecWriteChar, K, K},
      {"~", ecWriteChar, K, K},     {"!", ecWriteChar, K, K},       {"<", ecWriteChar, K, K},
  };
  std::vector<SequenceRow> out;
  for (std::uint8_t d : {emuTypeANSI, emuTypeANSIBBS})
    for (const F& f : rows) out.push_back({d, std::string("ESC [ 7 ; 9 ") + f.ch, {f.code}, f.x, f.y, d});
  return out;
}

// Every final character of the VT100 table, with p1 = 7 and p2 = 9, and the
// ANSI finals VT100 does not know.
std::vector<SequenceRow> Vt100FinalRows() {
  struct F {
    const char* ch;
    int code;
    int x;
    int y;
  };
  const int K = kKeep;
  // VT100 differs from ANSI in several places. "r" puts the first parameter in X and the second in
  // Y, giving 7 and 9 (the reverse of "H"). "q" is swallowed with ecNone. Finals that VT100 lacks,
  // and mode 7 for "h" and "l", are written.
  const F rows[] = {
      {"A", ecCursorUp, K, 7},        {"B", ecCursorDown, K, 7},   {"C", ecCursorRight, 7, K},
      {"D", ecCursorLeft, 7, K},      {"H", ecCursorPos, 9, 7},    {"f", ecCursorPos, 9, 7},
      {"J", ecEraseDisplay, 7, 1},    {"K", ecEraseLine, 7, 0},    {"L", ecInsertLines, K, 7},
      {"M", ecDeleteLines, K, 7},     {"R", ecCursorPosReport, 9, 7},
      {"c", ecWriteChar, K, K},       // identify only with an explicit 0
      {"h", ecWriteChar, K, K},       // mode 7 is not one VT100 knows
      {"l", ecWriteChar, K, K},
      {"i", ecMediaCopy, 7, K},       {"n", ecDeviceStatus, 7, K}, {"q", ecNone, K, K},
      {"r", ecScrollRegion, 7, 9},
      {"@", ecWriteChar, K, K},       {"E", ecWriteChar, K, K},    {"G", ecWriteChar, K, K},
      {"Z", ecWriteChar, K, K},       {"`", ecWriteChar, K, K},    {"d", ecWriteChar, K, K},
      {"g", ecWriteChar, K, K},       {"s", ecWriteChar, K, K},    {"u", ecWriteChar, K, K},
  };
  std::vector<SequenceRow> out;
  for (const F& f : rows)
    out.push_back({emuTypeVT100, std::string("ESC [ 7 ; 9 ") + f.ch, {f.code}, f.x, f.y, emuTypeVT100});
  const std::uint8_t V = emuTypeVT100;
  // Only modes 2, 3, 4 and 20 have their own codes; "h" gives X 1 and "l" gives X 0. "0 0 c"
  // counts as an explicit zero just like "0 c", while "c" with no parameter is written, unlike
  // ANSI, which identifies with X 1.
  const std::vector<SequenceRow> modes = {
      {V, "ESC [ 2 h", {ecKeyboardLock}, 1, K, V},  {V, "ESC [ 2 l", {ecKeyboardLock}, 0, K, V},
      {V, "ESC [ 3 h", {ecCRM}, 1, K, V},           {V, "ESC [ 3 l", {ecCRM}, 0, K, V},
      {V, "ESC [ 4 h", {ecInsertMode}, 1, K, V},    {V, "ESC [ 4 l", {ecInsertMode}, 0, K, V},
      {V, "ESC [ 2 0 h", {ecNewLineMode}, 1, K, V}, {V, "ESC [ 2 0 l", {ecNewLineMode}, 0, K, V},
      {V, "ESC [ 0 c", {ecIdentify}, 0, 1, V},      {V, "ESC [ 0 0 c", {ecIdentify}, 0, 1, V},
      {V, "ESC [ c", {ecWriteChar}, K, K, V},
  };
  out.insert(out.end(), modes.begin(), modes.end());
  return out;
}

// Parameter defaults, digits and the limits of the parameter store.
std::vector<SequenceRow> ParameterRows() {
  const std::uint8_t A = emuTypeANSI, V = emuTypeVT100;
  const int K = kKeep;
  const int z = ecNone;
  // Defaults depend on the final. An empty parameter gives 1 for "H" and "A" but 0 for "J" and
  // "K", while an explicit 0 stays 0. Values keep their low 8 bits: 300 gives 44, and 256 gives 0.
  // 99999 is 0x1869F, giving 159, and "123456" loses its sixth digit, leaving 12345 (0x3039),
  // giving 57.
  return {
      {A, "ESC [ 2 J", {ecEraseDisplay}, 2, 0, A},
      {A, "ESC [ J", {ecEraseDisplay}, 0, 0, A},
      {A, "ESC [ K", {ecEraseLine}, 0, 1, A},
      {V, "ESC [ J", {ecEraseDisplay}, 0, 1, V},
      {V, "ESC [ K", {ecEraseLine}, 0, 0, V},
      {A, "ESC [ H", {ecCursorPos}, 1, 1, A},
      {A, "ESC [ 5 ; 1 0 H", {ecCursorPos}, 10, 5, A},
      {A, "ESC [ ; 7 H", {ecCursorPos}, 7, 1, A},
      {A, "ESC [ 1 2 H", {ecCursorPos}, 1, 12, A},
      {A, "ESC [ A", {ecCursorUp}, K, 1, A},
      {A, "ESC [ 0 A", {ecCursorUp}, K, 0, A},
      {A, "ESC [ 0 0 0 0 7 A", {ecCursorUp}, K, 7, A},
      {A, "ESC [ 6 n", {ecDeviceStatus}, 6, K, A},
      {A, "ESC [ c", {ecIdentify}, 1, K, A},
      {V, "ESC [ r", {ecScrollRegion}, 1, 1, V},
      {A, "ESC [ = 3 h", {ecSetMode}, 3, K, A},
      // X and Y keep the low 8 bits; a sixth digit is dropped
      {A, "ESC [ 300 C", {ecCursorRight}, 44, K, A},
      {A, "ESC [ 256 ; 300 H", {ecCursorPos}, 44, 0, A},
      {A, "ESC [ 99999 C", {ecCursorRight}, 99999 & 0xFF, K, A},
      {A, "ESC [ 123456 C", {ecCursorRight}, 12345 & 0xFF, K, A},
      // five parameters fit, a sixth drops the sequence
      {A, "ESC [ 1 ; 2 ; 3 ; 4 ; 5 H", {ecCursorPos}, 2, 1, A},
      {A, "ESC [ ; ; ; ; H", {ecCursorPos}, 1, 1, A},
      {A, "ESC [ 1 ; 2 ; 3 ; 4 ; 5 ; 6 m",
       {z, z, z, z, z, z, z, z, z, z, z, ecOverflow, ecWriteChar, ecWriteChar}, K, K, K},
      {V, "ESC [ 1 ; 2 ; 3 ; 4 ; 5 ; 6 m",
       {z, z, z, z, z, z, z, z, z, z, z, ecOverflow, ecWriteChar, ecWriteChar}, K, K, K},
      {A, "ESC [ 1 ; 2 ; 3 ; 4 ; 5 ? h",
       {z, z, z, z, z, z, z, z, z, z, z, ecOverflow, ecWriteChar}, K, K, K},
      {A, "ESC [ ; ; ; ; ; 2 J", {z, z, z, z, z, z, ecOverflow, ecWriteChar, ecWriteChar}, K, K, K},
  };
}

// ESC [ ? and the VT100 character set designations.
std::vector<SequenceRow> PrivateAndCharsetRows() {
  // Rows here leave x, y and emuType at kKeep unless stated, so private and charset sequences must
  // never write them.
  const std::uint8_t A = emuTypeANSI, B = emuTypeANSIBBS, V = emuTypeVT100, V52 = emuTypeVT52;
  const int K = kKeep;
  const int z = ecNone, w = ecWriteChar;
  // In ANSI, '?' is accepted and the next byte ends the sequence as text. VT100 swallows the whole
  // private sequence, any number of digits 1 to 9 included, but ends it as text on '0', ';' or any
  // other final. Charset designations swallow a known set character; an unknown one is written.
  return {
      // ANSI knows no private modes: the rest is written
      {A, "ESC [ ? 2 5 h", {z, z, z, w, w, w}},
      {B, "ESC [ ? 2 5 h", {z, z, z, w, w, w}},
      {A, "ESC [ ? h", {z, z, z, w}},
      // VT100 accepts and ignores them
      {V, "ESC [ ? 2 5 h", {z, z, z, z, z, z}},
      {V, "ESC [ ? 2 5 l", {z, z, z, z, z, z}},
      {V, "ESC [ ? h", {z, z, z, z}},
      // only 1-9 continue a private sequence: "0" and ";" end it as text
      {V, "ESC [ ? 1 0 4 9 h", {z, z, z, z, w, w, w, w}},
      {V, "ESC [ ? 1 ; 2 5 l", {z, z, z, z, w, w, w, w}},
      {V, "ESC [ ? 7 x", {z, z, z, z, w}},
      {V, "ESC [ ? 9 9 9 9 9 9 h", {z, z, z, z, z, z, z, z, z, z}},
      // VT52 never enters a control sequence
      {V52, "ESC [ ? 2 5 h", {z, w, w, w, w, w}, K, K, V52},
      // character sets: known ones swallowed, others written
      {V, "ESC ( B", {z, z, z}},
      {V, "ESC ( 0", {z, z, z}},
      {V, "ESC ( 1", {z, z, z}},
      {V, "ESC ( 2", {z, z, z}},
      {V, "ESC ) A", {z, z, z}},
      {V, "ESC ) B", {z, z, z}},
      {V, "ESC ( x", {z, z, w}},
      {V, "ESC ) 3", {z, z, w}},
      {A, "ESC ( B", {z, w, w}},
      {V52, "ESC ) 0", {z, w, w}, K, K, V52},
  };
}

// Control characters met inside a sequence.
std::vector<SequenceRow> ControlInsideRows() {
  const std::uint8_t A = emuTypeANSI, V = emuTypeVT100, V52 = emuTypeVT52;
  const int K = kKeep;
  const int z = ecNone, w = ecWriteChar;
  // Inside a sequence, every control byte, including HT, FF and ESC, ends it and is written. The
  // parser returns to ground, so in "ESC [ 1 ESC [ 2 J" the second "[ 2 J" is plain text and no
  // erase is given. CSI rows still set EmuType, because the sequence completed.
  return {
      // CR, LF, BS end the sequence as unknown finals and reach the buffer as text
      {A, "ESC [ 1 2 CR", {z, z, z, z, w}, K, K, A},
      {A, "ESC [ 1 2 CR H", {z, z, z, z, w, w}, K, K, A},
      {V, "ESC [ 3 LF", {z, z, z, w}, K, K, V},
      {A, "ESC [ ; BS", {z, z, z, w}, K, K, A},
      {A, "ESC CR", {z, w}},
      {V52, "ESC LF", {z, w}, K, K, V52},
      {V, "ESC ( CR", {z, z, w}},
      {V, "ESC [ ? 2 BEL", {z, z, z, z, w}},
      {A, "ESC [ ? CR", {z, z, z, w}},
      // HT and FF inside a sequence are finals too, not tabs or form feeds
      {A, "ESC [ 5 HT", {z, z, z, w}, K, K, A},
      {A, "ESC [ FF", {z, z, w}, K, K, A},
      // ESC is no exception: it ends the sequence as text, and what follows
      // it is read from the ground state
      {A, "ESC [ 1 ESC [ 2 J", {z, z, z, w, w, w, w}, K, K, A},
      {A, "ESC ESC [ K", {z, w, w, w}},
      {V, "ESC ( ESC [ 2 J", {z, z, w, w, w, w}},
      {V, "ESC [ ? 1 ESC 7", {z, z, z, z, w, w}},
      {V52, "ESC ESC A", {z, w, w}, K, K, V52},
      {A, "ESC [ 1 ; 2 ; 3 ; 4 ; 5 ESC [ H",
       {z, z, z, z, z, z, z, z, z, z, z, w, w, w}, K, K, A},
  };
}

// Each suite gets its own name prefix, so RowName needs to be unique only within one generator's
// rows. ValuesIn builds each table once, at registration.
INSTANTIATE_TEST_SUITE_P(Ground, SequenceTest, testing::ValuesIn(GroundRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Escape, SequenceTest, testing::ValuesIn(EscapeRows()), RowName);
INSTANTIATE_TEST_SUITE_P(AnsiFinal, SequenceTest, testing::ValuesIn(AnsiFinalRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Vt100Final, SequenceTest, testing::ValuesIn(Vt100FinalRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Parameters, SequenceTest, testing::ValuesIn(ParameterRows()), RowName);
INSTANTIATE_TEST_SUITE_P(PrivateAndCharset, SequenceTest, testing::ValuesIn(PrivateAndCharsetRows()),
                         RowName);
INSTANTIATE_TEST_SUITE_P(ControlInside, SequenceTest, testing::ValuesIn(ControlInsideRows()), RowName);

// ---------------------------------------------------------------------------
// SGR: the rendition after a run of sequences

struct RenditionRow {
  std::uint8_t dialect;
  std::string input;
  // The expected final record values. attr is also what the machine's accumulator must hold
  // afterwards.
  int fg, bg, attr;
};

void PrintTo(const RenditionRow& row, std::ostream* os) {
  *os << DialectName(row.dialect) << " \"" << row.input << "\"";
}

class RenditionTest : public testing::TestWithParam<RenditionRow> {};

// The whole input runs through one machine and one record, and only the final record is checked.
// Every row must therefore end with an "m" that gives ecSetRendition, and SGR must never write X
// or Y.
TEST_P(RenditionTest, SetsColoursAndAttributes) {
  const RenditionRow& row = GetParam();
  TEmulatorMachine machine(row.dialect);
  TEmuCommand cmd = SentinelRecord();
  Codes(machine, row.input, cmd);
  SCOPED_TRACE(Describe(cmd));
  EXPECT_EQ(cmd.Cmd, ecSetRendition);
  EXPECT_EQ(cmd.FgColor, row.fg);
  EXPECT_EQ(cmd.BgColor, row.bg);
  EXPECT_EQ(cmd.Attr, row.attr);
  // Attr in the record must equal the machine's internal accumulator, which is what later SGR
  // sequences build on.
  EXPECT_EQ(machine.AttrAccumulator(), row.attr) << "Attr is the accumulator";
  EXPECT_EQ(cmd.X, kSentinelX);
  EXPECT_EQ(cmd.Y, kSentinelY);
  EXPECT_EQ(cmd.EmuType, row.dialect);
}

// Bold adds 8 to a dark foreground: 31 with 1 gives 9 in either order, and bold alone lifts the
// default 7 to 15. Example: "0 ; 1 ; 3 3 ; 4 4 ; 5" resets, sets bold, then colour 3, which is
// lifted to 11. The background becomes 4, and Attr is bold plus blink. The final row shows that
// SGR starts from the record's colours, which pass unchanged through text and "ESC [ s".
const RenditionRow kRenditionRows[] = {
    // bold lifts a dark foreground to bright
    {emuTypeANSI, "ESC [ 1 ; 3 1 m", 9, 0, emuAttrBold},
    {emuTypeVT100, "ESC [ 1 ; 3 1 m", 9, 0, emuAttrBold},
    {emuTypeANSI, "ESC [ 3 1 ; 1 m", 9, 0, emuAttrBold},
    {emuTypeANSI, "ESC [ 1 m", 15, 0, emuAttrBold},
    // ANSI keeps earlier attributes, VT100 starts afresh with every SGR
    {emuTypeANSI, "ESC [ 1 ; 3 1 m ESC [ 4 m", 9, 0, emuAttrBold | emuAttrUnderline},
    {emuTypeANSIBBS, "ESC [ 1 ; 3 1 m ESC [ 4 m", 9, 0, emuAttrBold | emuAttrUnderline},
    {emuTypeVT100, "ESC [ 1 ; 3 1 m ESC [ 4 m", 9, 0, emuAttrUnderline},
    {emuTypeANSI, "ESC [ 5 ; 7 ; 8 ; 4 m ESC [ 2 5 ; 2 7 m", 7, 0, emuAttrInvisible | emuAttrUnderline},
    {emuTypeVT100, "ESC [ 5 ; 7 ; 8 ; 4 m ESC [ 2 5 ; 2 7 m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 1 ; 4 ; 5 ; 7 ; 8 m", 15, 0, 0x1F},
    {emuTypeANSI, "ESC [ 1 ; 4 ; 5 ; 7 ; 8 m ESC [ 2 2 ; 2 4 ; 2 5 ; 2 7 ; 2 8 m", 15, 0, 0},
    {emuTypeANSI, "ESC [ 3 1 m ESC [ 1 m ESC [ 2 2 m", 9, 0, 0},  // clearing bold keeps the lifted colour
    // colours
    {emuTypeANSI, "ESC [ 3 4 ; 4 3 m", 4, 3, 0},
    {emuTypeANSI, "ESC [ 3 0 ; 4 7 m", 0, 7, 0},
    {emuTypeANSI, "ESC [ 3 7 ; 4 0 m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 3 4 ; 4 3 m ESC [ 3 9 ; 4 9 m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 3 4 ; 4 3 m ESC [ 3 8 ; 4 8 ; 9 9 m", 4, 3, 0},  // unknown values ignored
    {emuTypeANSI, "ESC [ 3 4 m ESC [ 4 1 m", 4, 1, 0},
    // resets
    {emuTypeANSI, "ESC [ 1 ; 3 4 ; 4 2 m ESC [ m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 1 ; 3 4 ; 4 2 m ESC [ 0 m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 1 ; 3 1 ; 0 m", 7, 0, 0},
    {emuTypeANSI, "ESC [ 3 4 ; 4 2 m ESC [ ; m", 15, 0, emuAttrBold},  // reset, then the empty 2nd counts as 1
    {emuTypeANSI, "ESC [ 0 ; 1 ; 3 3 ; 4 4 ; 5 m", 11, 4, emuAttrBold | emuAttrBlink},
    // values are compared whole: 286 is not 30, 300 is nothing
    {emuTypeANSI, "ESC [ 3 2 m ESC [ 2 8 6 m", 2, 0, 0},
    {emuTypeANSI, "ESC [ 3 2 m ESC [ 3 0 0 m", 2, 0, 0},
    {emuTypeANSI, "ESC [ 3 2 m ESC [ 2 8 7 m", 2, 0, 0},  // 287 & 0xFF would be 31
    // the rendition travels in the record from one sequence to the next
    {emuTypeANSI, "ESC [ 3 3 m text ESC [ s ESC [ 4 4 m", 3, 4, 0},
};

// The same naming scheme as RowName. Each dialect and input pair appears only once in the
// rendition table.
std::string RenditionName(const testing::TestParamInfo<RenditionRow>& info) {
  return std::string(DialectName(info.param.dialect)) + "_" + NameOf(info.param.input);
}

INSTANTIATE_TEST_SUITE_P(Sgr, RenditionTest, testing::ValuesIn(kRenditionRows), RenditionName);

// ---------------------------------------------------------------------------
// The machine's first character and its independence from the record

TEST(EmulatorMachineTest, FirstCharacterResetsTheRenditionOnce) {
  // Each dialect is paired with three kinds of first byte: printable, ESC starting a sequence, and
  // a control. The rendition reset must happen whatever the first byte is.
  for (std::uint8_t dialect : kAllDialects) {
    for (const char* first : {"a", "ESC", "HT"}) {
      SCOPED_TRACE(std::string(DialectName(dialect)) + " first " + first);
      TEmulatorMachine machine(dialect);
      TEmuCommand cmd = SentinelRecord();
      cmd.FgColor = 3;
      cmd.BgColor = 5;
      cmd.Attr = 0x1F;
      // Only the first byte of the parsed token is sent. Whatever the record held, the machine's
      // first character sets foreground 7, background 0 and Attr 0.
      machine.EmulateChar(ParseInput(first)[0], cmd);
      EXPECT_EQ(cmd.FgColor, 7);
      EXPECT_EQ(cmd.BgColor, 0);
      EXPECT_EQ(cmd.Attr, 0);

      // Later characters leave the rendition to the record's owner.
      cmd.FgColor = 2;
      cmd.BgColor = 6;
      cmd.Attr = emuAttrBlink;
      machine.EmulateChar('b', cmd);
      EXPECT_EQ(cmd.FgColor, 2);
      EXPECT_EQ(cmd.BgColor, 6);
      EXPECT_EQ(cmd.Attr, emuAttrBlink);
    }
  }
}

// A completed control sequence sets EmuType to the dialect. Text, "ESC E", "ESC D", HT and FF must
// all leave whatever value is there, shown by planting 9.
TEST(EmulatorMachineTest, EmuTypeIsLeftByTextAndEscapesOutsideVt52) {
  TEmulatorMachine machine(emuTypeANSIBBS);
  TEmuCommand cmd = SentinelRecord();
  Codes(machine, "ESC [ 2 J", cmd);
  EXPECT_EQ(cmd.EmuType, emuTypeANSIBBS);
  cmd.EmuType = 9;  // any value the buffer may have left
  Codes(machine, "text ESC E ESC D HT FF", cmd);
  EXPECT_EQ(cmd.EmuType, 9);
}

TEST(EmulatorMachineTest, SplitSequencesFinishAcrossCalls) {
  // The buffer may receive a sequence in several reads; the machine carries
  // its state between characters, and text in between is impossible.
  TEmulatorMachine machine(emuTypeANSI);
  TEmuCommand cmd = SentinelRecord();
  // The machine keeps its parse state between calls. After "ESC [ 1" it waits in CsiDigits; after
  // "2 ;" it sits in CsiSeparator.
  EXPECT_EQ(Codes(machine, "ESC [ 1", cmd), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(machine.State(), TEmulatorMachine::TParserState::CsiDigits);
  EXPECT_EQ(Codes(machine, "2 ;", cmd), (std::vector<int>{0, 0}));
  EXPECT_EQ(machine.State(), TEmulatorMachine::TParserState::CsiSeparator);
  // Completing with "4 0 H" gives the parameters 12 and 40, so Y is 12 and X is 40, as if the
  // bytes had arrived in one read.
  EXPECT_EQ(Codes(machine, "4 0 H", cmd), (std::vector<int>{0, 0, ecCursorPos}));
  EXPECT_EQ(cmd.X, 40);
  EXPECT_EQ(cmd.Y, 12);
  // the next sequence starts with empty parameters
  EXPECT_EQ(Codes(machine, "ESC [ H", cmd).back(), ecCursorPos);
  EXPECT_EQ(cmd.X, 1);
  EXPECT_EQ(cmd.Y, 1);
}

// ---------------------------------------------------------------------------
// Random input: the record stays well formed in every dialect

TEST(EmulatorMachineTest, RandomBytesKeepTheRecordWellFormed) {
  // Every Cmd value the machine may produce. The record's starting Cmd of 0xCC is absent, so a
  // call that skipped writing Cmd would fail.
  const std::set<int> producible = {
      0,  1,  2,  3,  4,  5,  6,  9,  13, 16, 17, 18, 19, 21,  31,  32,  33,  34,  35,
      36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 47, 49, 50, 51,  52,  53,  54,  56,  64,
      65, 66, 67, 68, 69, 71, 72, 74, 75, 76, 77, 79, 80, 81,  82,  83,  84,  87,  88,
      89, 90, 92, 93, 95, 100, 101, 102, 103, 104, 105, 106, 111, 112, 113, 255};
  // Half the input is random bytes, half fragments that steer the machine
  // into its sequences, so every state meets every kind of byte.
  const std::vector<std::string> fragments = {
      "\x1b", "\x1b[", "\x1b[?", "\x1b(", "\x1b)", ";", "?", "=", "0", "7", "25", "300",
      "m", "h", "l", "H", "J", "K", "A", "Z", "c", "r", "q", "\r", "\n", "\t", "\f",
      "\x1b[1;2;3;4;5", "\x1b[?1;2;3;4"};
  for (std::uint8_t dialect : kAllDialects) {
    SCOPED_TRACE(DialectName(dialect));
    // The seed differs per dialect but is fixed, and std::mt19937's sequence is defined by the
    // standard. A failing byte index therefore reproduces on every run.
    std::mt19937 rng(1234 + dialect);
    TEmulatorMachine machine(dialect);
    TEmuCommand cmd = SentinelRecord();
    std::set<int> seen;
    std::string input;
    // Stops once at least 200000 bytes are built, so the last fragment can overshoot slightly.
    while (input.size() < 200000) {
      if (rng() % 2)
        input += fragments[rng() % fragments.size()];
      else
        input += static_cast<char>(rng() % 256);
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
      const char ch = input[i];
      machine.EmulateChar(ch, cmd);
      seen.insert(cmd.Cmd);
      // ASSERT stops at the first bad byte, whose index and record dump locate it in the
      // reproducible input.
      ASSERT_TRUE(producible.count(cmd.Cmd)) << "byte " << i << ": " << Describe(cmd);
      ASSERT_EQ(cmd.Ch, ch);
      // The bounds follow the rendition rules: foreground at most 15 (a bright colour), background
      // at most 7, and Attr within the five low bits.
      ASSERT_LE(cmd.FgColor, 15) << Describe(cmd);
      ASSERT_LE(cmd.BgColor, 7) << Describe(cmd);
      ASSERT_EQ(cmd.Attr & ~0x1F, 0) << Describe(cmd);
      ASSERT_TRUE(cmd.EmuType == kSentinelEmuType || cmd.EmuType == dialect) << Describe(cmd);
      ASSERT_TRUE(StrUntouched(cmd));
    }
    // the input reached deep into the machine, not just its text path
    if (dialect == emuTypeVT52) {
      EXPECT_TRUE(seen.count(ecCursorPos) && seen.count(ecEraseDisplay) && seen.count(ecIdentify));
    } else {
      EXPECT_TRUE(seen.count(ecSetRendition) && seen.count(ecCursorPos) && seen.count(ecOverflow));
    }
  }
}

// ---------------------------------------------------------------------------
// The component

std::vector<int> HookCodes(TApdCustomEmulator& emulator, const std::string& readable,
                           TEmuCommand& cmd) {
  // The same as Codes, but through EmulatorHook as the buffer calls it, so the component decides
  // whether a machine, a handler or nothing handles each byte.
  std::vector<int> codes;
  for (char ch : ParseInput(readable)) {
    // Upcasts to TApdCustomEmulator before the implicit conversion to void*, so the hook receives
    // the same pointer form as in the allocation test.
    EmulatorHook(static_cast<TApdCustomEmulator*>(&emulator), ch, cmd);
    codes.push_back(cmd.Cmd);
  }
  return codes;
}

// Completing a BeginLoading/EndLoading pair is what creates the machine; before it, Machine() is
// null, as the next test shows.
void Load(TApdEmulator& emulator) {
  emulator.BeginLoading();
  emulator.EndLoading();
}

// A compile-time check that EmulatorHook's address has exactly the function pointer type the
// buffer stores.
static_assert(std::is_same_v<decltype(&EmulatorHook), TProcessCharProc>,
              "the buffer stores the hook as a TProcessCharProc");

// A new component reports etANSI but has no machine until loading finishes. Every byte comes back
// with code 1, Ch set and X untouched.
TEST(EmulatorComponentTest, BeforeLoadingEveryCharacterIsText) {
  TApdEmulator emulator;
  EXPECT_EQ(emulator.EmulatorType(), etANSI);
  EXPECT_EQ(emulator.Machine(), nullptr);
  EXPECT_FALSE(emulator.Attached());
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ESC [ 2 J", cmd), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(cmd.Ch, 'J');
  EXPECT_EQ(cmd.X, kSentinelX);
}

TEST(EmulatorComponentTest, LoadingFinishedMakesTheAnsiMachine) {
  TApdEmulator emulator;
  Load(emulator);
  ASSERT_NE(emulator.Machine(), nullptr);
  EXPECT_EQ(emulator.Machine()->Dialect(), emuTypeANSI);
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ESC [ 2 J", cmd), (std::vector<int>{0, 0, 0, ecEraseDisplay}));
  EXPECT_EQ(cmd.X, 2);
}

TEST(EmulatorComponentTest, DialectStoredWhileLoadingIsKept) {
  TApdEmulator emulator;
  emulator.BeginLoading();
  emulator.SetEmulatorType(etVT100);
  emulator.EndLoading();
  ASSERT_NE(emulator.Machine(), nullptr);
  EXPECT_EQ(emulator.Machine()->Dialect(), emuTypeVT100);
  EXPECT_EQ(emulator.EmulatorType(), etVT100);
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ESC 7", cmd).back(), ecSaveCursor);
}

// Switching dialect builds a new machine. The pending "ESC [ 3" is lost, so "4 m" is text, and the
// new machine's first character resets the rendition. Its accumulator starts empty: "ESC [ 4 m"
// gives underline only, with foreground 7, not 10 (green 2 lifted by bold).
TEST(EmulatorComponentTest, DialectChangeDiscardsHalfSequenceAndAccumulator) {
  TApdEmulator emulator;
  Load(emulator);
  TEmuCommand cmd = SentinelRecord();
  HookCodes(emulator, "ESC [ 1 ; 3 2 m", cmd);
  ASSERT_EQ(cmd.FgColor, 10);
  HookCodes(emulator, "ESC [ 3", cmd);  // left half received

  emulator.SetEmulatorType(etANSIBBS);
  ASSERT_NE(emulator.Machine(), nullptr);
  EXPECT_EQ(emulator.Machine()->Dialect(), emuTypeANSIBBS);
  // "4 m" is text now, and the first character resets the rendition
  EXPECT_EQ(HookCodes(emulator, "4 m", cmd), (std::vector<int>{1, 1}));
  EXPECT_EQ(cmd.FgColor, 7);
  EXPECT_EQ(cmd.Attr, 0);
  // bold is gone from the accumulator
  HookCodes(emulator, "ESC [ 4 m", cmd);
  EXPECT_EQ(cmd.Attr, emuAttrUnderline);
  EXPECT_EQ(cmd.FgColor, 7);
  EXPECT_EQ(cmd.EmuType, emuTypeANSIBBS);
}

// Setting the current dialect keeps the same machine object. "ESC [ 3" then completes with "4 m",
// and bold still in the accumulator lifts colour 4 to 12.
TEST(EmulatorComponentTest, SettingTheSameDialectKeepsTheMachine) {
  TApdEmulator emulator;
  Load(emulator);
  const TEmulatorMachine* machine = emulator.Machine();
  TEmuCommand cmd = SentinelRecord();
  HookCodes(emulator, "ESC [ 1 m ESC [ 3", cmd);
  emulator.SetEmulatorType(etANSI);
  EXPECT_EQ(emulator.Machine(), machine);
  EXPECT_EQ(HookCodes(emulator, "4 m", cmd).back(), ecSetRendition);
  EXPECT_EQ(cmd.FgColor, 12);
  EXPECT_EQ(cmd.Attr, emuAttrBold);
}

// etNone drops the machine, so bytes are written as text. Choosing VT52 later builds a new
// machine, which handles "ESC J" at once.
TEST(EmulatorComponentTest, NoneRemovesTheMachineAndADialectBringsOneBack) {
  TApdEmulator emulator;
  Load(emulator);
  emulator.SetEmulatorType(etNone);
  EXPECT_EQ(emulator.EmulatorType(), etNone);
  EXPECT_EQ(emulator.Machine(), nullptr);
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ESC [ K", cmd), (std::vector<int>{1, 1, 1}));

  emulator.SetEmulatorType(etVT52);
  ASSERT_NE(emulator.Machine(), nullptr);
  EXPECT_EQ(HookCodes(emulator, "ESC J", cmd), (std::vector<int>{0, ecEraseDisplay}));
  EXPECT_EQ(cmd.EmuType, emuTypeVT52);
}

TEST(EmulatorComponentTest, UnknownTypeValueIsIgnored) {
  TApdEmulator emulator;
  Load(emulator);
  const TEmulatorMachine* machine = emulator.Machine();
  // 7 is not one of the TEmulatorType values used here. Both the reported type and the machine
  // pointer stay as they were.
  emulator.SetEmulatorType(static_cast<TEmulatorType>(7));
  EXPECT_EQ(emulator.EmulatorType(), etANSI);
  EXPECT_EQ(emulator.Machine(), machine);
}

// With a handler set, each byte goes to it instead of the machine. The handler receives the
// component as sender and may rewrite Ch and Cmd.
TEST(EmulatorComponentTest, OnProcessCharReplacesTheMachine) {
  TApdEmulator emulator;
  Load(emulator);
  std::string seen;
  TComponent* sender = nullptr;
  emulator.OnProcessChar = [&](TComponent& from, char ch, TEmuCommand& command) {
    sender = &from;
    seen += ch;
    command.Ch = static_cast<char>(ch + 1);
    command.Cmd = 99;
  };
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ESC [", cmd), (std::vector<int>{99, 99}));
  EXPECT_EQ(seen, "\x1b[");
  EXPECT_EQ(sender, &emulator);
  EXPECT_EQ(cmd.Ch, '[' + 1);

  // The machine never saw the ESC [: without the handler "J" is text.
  emulator.OnProcessChar = nullptr;
  EXPECT_EQ(HookCodes(emulator, "J", cmd), (std::vector<int>{ecWriteChar}));
}

// The handler is called even when no machine exists, and its record is returned unchanged.
TEST(EmulatorComponentTest, OnProcessCharRunsWithoutAMachine) {
  TApdEmulator emulator;  // not loaded: no machine
  int calls = 0;
  emulator.OnProcessChar = [&](TComponent&, char, TEmuCommand& command) {
    ++calls;
    command.Cmd = ecNone;
  };
  TEmuCommand cmd = SentinelRecord();
  EXPECT_EQ(HookCodes(emulator, "ab", cmd), (std::vector<int>{0, 0}));
  EXPECT_EQ(calls, 2);
}

// Records which bytes reach DoProcessChar, to show which path the hook takes.
class RecordingEmulator : public TApdEmulator {
 public:
  void DoProcessChar(char ch, TEmuCommand& command) override {
    received += ch;
    TApdEmulator::DoProcessChar(ch, command);
  }
  std::string received;
};

TEST(EmulatorComponentTest, HookGoesThroughTheOverridableDoProcessChar) {
  RecordingEmulator emulator;
  Load(emulator);
  TEmuCommand cmd = SentinelRecord();
  HookCodes(emulator, "x", cmd);
  // Without a handler the hook never calls DoProcessChar. With one set, every byte passes through
  // it.
  EXPECT_EQ(emulator.received, "") << "without a handler the machine runs";
  emulator.OnProcessChar = [](TComponent&, char, TEmuCommand& command) { command.Cmd = 42; };
  HookCodes(emulator, "yz", cmd);
  EXPECT_EQ(emulator.received, "yz");
  EXPECT_EQ(cmd.Cmd, 42);
}

// A null data pointer gives ecWriteChar with Ch set, and no other field is touched.
TEST(EmulatorHookTest, WithoutAnEmulatorWritesTheCharacter) {
  TEmuCommand cmd = SentinelRecord();
  EmulatorHook(nullptr, '\x1b', cmd);
  EXPECT_EQ(cmd.Cmd, ecWriteChar);
  EXPECT_EQ(cmd.Ch, '\x1b');
  EXPECT_EQ(cmd.X, kSentinelX);
  EXPECT_TRUE(StrUntouched(cmd));
}

}  // namespace
}  // namespace vk
