#pragma once
// The command record that the emulator fills for each received character and
// the screen buffer carries out. Its byte layout is fixed: tools and key maps
// of other terminals exchange it as 20 raw bytes.

#include <cstddef>
#include <cstdint>

namespace vk {

struct TEmuCommand {
  char Ch;               // the character just received
  std::uint8_t Cmd;      // command code (see the emulator's code list)
  std::uint8_t X;        // first argument: column, count or mode
  std::uint8_t Y;        // second argument: row, count or flag
  std::uint8_t FgColor;  // current foreground colour index, 0-15
  std::uint8_t BgColor;  // current background colour index, 0-7
  std::uint8_t Attr;     // current attribute bits (emuAttr* below)
  std::uint8_t EmuType;  // dialect of the last interpreted sequence (1 ANSI, 2 VT52, 3 VT100, 4 ANSI-BBS)
  std::uint8_t Str[12];  // length byte + up to 11 characters, for code 20
};

static_assert(sizeof(TEmuCommand) == 20);
static_assert(offsetof(TEmuCommand, Ch) == 0);
static_assert(offsetof(TEmuCommand, Cmd) == 1);
static_assert(offsetof(TEmuCommand, X) == 2);
static_assert(offsetof(TEmuCommand, Y) == 3);
static_assert(offsetof(TEmuCommand, FgColor) == 4);
static_assert(offsetof(TEmuCommand, BgColor) == 5);
static_assert(offsetof(TEmuCommand, Attr) == 6);
static_assert(offsetof(TEmuCommand, EmuType) == 7);
static_assert(offsetof(TEmuCommand, Str) == 8);

// Attribute bits of TEmuCommand::Attr and of a cell's attribute byte.
inline constexpr std::uint8_t emuAttrBlink = 0x01;
inline constexpr std::uint8_t emuAttrReverse = 0x02;
inline constexpr std::uint8_t emuAttrBold = 0x04;
inline constexpr std::uint8_t emuAttrInvisible = 0x08;
inline constexpr std::uint8_t emuAttrUnderline = 0x10;

// Dialect numbers of TEmuCommand::EmuType (the same numbers as the emulator
// component's etANSI, etVT52, etVT100 and etANSIBBS).
inline constexpr std::uint8_t emuTypeANSI = 1;
inline constexpr std::uint8_t emuTypeVT52 = 2;
inline constexpr std::uint8_t emuTypeVT100 = 3;
inline constexpr std::uint8_t emuTypeANSIBBS = 4;

// Command codes of TEmuCommand::Cmd. "X" and "Y" name the argument a code reads.
// Codes marked "ignored" are produced by the emulator but the screen buffer
// does nothing with them.
inline constexpr std::uint8_t ecNone = 0;              // character inside a sequence, or ignored sequence
inline constexpr std::uint8_t ecWriteChar = 1;         // write Ch
inline constexpr std::uint8_t ecCursorPos = 2;         // cursor to column X, row Y (1-based)
inline constexpr std::uint8_t ecCursorUp = 3;          // up Y rows
inline constexpr std::uint8_t ecCursorDown = 4;        // down Y rows
inline constexpr std::uint8_t ecCursorRight = 5;       // right X columns
inline constexpr std::uint8_t ecCursorLeft = 6;        // left X columns
inline constexpr std::uint8_t ecEraseDisplayAlt1 = 7;  // as ecEraseDisplay; no dialect produces it
inline constexpr std::uint8_t ecEraseDisplayAlt2 = 8;  // as ecEraseDisplay; no dialect produces it
inline constexpr std::uint8_t ecFormFeed = 9;          // erase in display by mode X (form feed, X = 2)
inline constexpr std::uint8_t ecEraseLineAlt1 = 10;    // as ecEraseLine; no dialect produces it
inline constexpr std::uint8_t ecEraseLineAlt2 = 11;    // as ecEraseLine; no dialect produces it
inline constexpr std::uint8_t ecEraseLineAlt3 = 12;    // as ecEraseLine; no dialect produces it
inline constexpr std::uint8_t ecSetMode = 13;          // SM mode X (ignored)
inline constexpr std::uint8_t ecSetRendition = 16;     // colours and attributes from FgColor, BgColor, Attr
inline constexpr std::uint8_t ecSaveCursor = 17;       // save cursor and rendition
inline constexpr std::uint8_t ecRestoreCursor = 18;    // restore cursor and rendition
inline constexpr std::uint8_t ecDeviceStatus = 19;     // device status request X (6: cursor position)
inline constexpr std::uint8_t ecWriteString = 20;      // write the characters of Str
inline constexpr std::uint8_t ecHorzTab = 21;          // horizontal tab
inline constexpr std::uint8_t ecBackTab = 31;          // back tab X times
inline constexpr std::uint8_t ecCancelChar = 32;       // CCH (ignored)
inline constexpr std::uint8_t ecCursorColumn = 33;     // cursor to column X
inline constexpr std::uint8_t ecForwardTab = 34;       // forward tab X times
inline constexpr std::uint8_t ecNextLine = 35;         // next line Y times
inline constexpr std::uint8_t ecPrevLine = 36;         // preceding line Y times
inline constexpr std::uint8_t ecCursorPosReport = 37;  // cursor position report received: column X, row Y
inline constexpr std::uint8_t ecCRM = 38;              // control representation mode, X 1 set / 0 reset (ignored)
inline constexpr std::uint8_t ecTabControl = 39;       // tab set or clear by mode X
inline constexpr std::uint8_t ecVertTab = 40;          // line tab Y times
inline constexpr std::uint8_t ecIdentify = 41;         // X = 0 asks; Y picks the reply (0 VT52, 1 VT100 style)
inline constexpr std::uint8_t ecAreaQualify = 42;      // DAQ (ignored)
inline constexpr std::uint8_t ecDeleteChars = 43;      // delete X characters
inline constexpr std::uint8_t ecDeviceControl = 44;    // DCS (ignored)
inline constexpr std::uint8_t ecDeleteLines = 45;      // delete Y lines
inline constexpr std::uint8_t ecEraseArea = 47;        // EA (ignored)
inline constexpr std::uint8_t ecEraseChars = 49;       // erase X characters
inline constexpr std::uint8_t ecEraseDisplay = 50;     // erase in display, mode X; Y = 1 lets reverse video colour it
inline constexpr std::uint8_t ecEraseField = 51;       // EF (ignored)
inline constexpr std::uint8_t ecEraseLine = 52;        // erase in line, mode X; Y as for ecEraseDisplay
inline constexpr std::uint8_t ecEnableManualInput = 53;   // EMI (ignored)
inline constexpr std::uint8_t ecEndProtectedArea = 54;    // EPA (ignored)
inline constexpr std::uint8_t ecEndSelectedArea = 56;     // ESA (ignored)
inline constexpr std::uint8_t ecTabJustify = 64;       // tab with justification (HTJ)
inline constexpr std::uint8_t ecSetHorzTab = 65;       // tab stop at the cursor column (HTS)
inline constexpr std::uint8_t ecInsertChars = 66;      // insert X blanks
inline constexpr std::uint8_t ecInsertLines = 67;      // insert Y lines
inline constexpr std::uint8_t ecInterrupt = 68;        // INT (ignored)
inline constexpr std::uint8_t ecInsertMode = 69;       // IRM, X 1 set / 0 reset (ignored)
inline constexpr std::uint8_t ecKeyboardLock = 71;     // KAM, X 1 set / 0 reset (ignored)
inline constexpr std::uint8_t ecNewLineMode = 72;      // LNM, X 1 set / 0 reset (ignored)
inline constexpr std::uint8_t ecMediaCopy = 74;        // media copy, mode X (ignored)
inline constexpr std::uint8_t ecMessageWaiting = 75;   // MW (ignored)
inline constexpr std::uint8_t ecNewLine = 76;          // NEL
inline constexpr std::uint8_t ecNextPage = 77;         // next page Y (ignored)
inline constexpr std::uint8_t ecPartialLineDown = 79;  // PLD (ignored)
inline constexpr std::uint8_t ecPartialLineUp = 80;    // PLU (ignored)
inline constexpr std::uint8_t ecPrivacyMessage = 81;   // PM (ignored)
inline constexpr std::uint8_t ecPrevPage = 82;         // preceding page Y (ignored)
inline constexpr std::uint8_t ecPrivateUse1 = 83;      // PU1 (ignored)
inline constexpr std::uint8_t ecPrivateUse2 = 84;      // PU2 (ignored)
inline constexpr std::uint8_t ecRepeat = 87;           // REP X (ignored)
inline constexpr std::uint8_t ecReverseIndex = 88;     // RI (ignored)
inline constexpr std::uint8_t ecResetToInitial = 89;   // RIS (ignored)
inline constexpr std::uint8_t ecResetMode = 90;        // RM mode X (ignored)
inline constexpr std::uint8_t ecScrollDown = 92;       // SD Y (ignored)
inline constexpr std::uint8_t ecSelectEditExtent = 93; // SEE (ignored)
inline constexpr std::uint8_t ecStartProtectedArea = 95;  // SPA (ignored)
inline constexpr std::uint8_t ecSingleShift2 = 100;    // SS2 (ignored)
inline constexpr std::uint8_t ecSingleShift3 = 101;    // SS3 (ignored)
inline constexpr std::uint8_t ecStartSelectedArea = 102;  // SSA (ignored)
inline constexpr std::uint8_t ecStringTerminator = 103;   // ST (ignored)
inline constexpr std::uint8_t ecSetTransmitState = 104;   // STS (ignored)
inline constexpr std::uint8_t ecScrollUp = 105;        // SU Y (ignored)
inline constexpr std::uint8_t ecTabClear = 106;        // tab clear by mode X
inline constexpr std::uint8_t ecCursorRow = 111;       // cursor to row Y
inline constexpr std::uint8_t ecSetVertTab = 112;      // line tab stop (VTS)
inline constexpr std::uint8_t ecScrollRegion = 113;    // scroll region rows X to Y
inline constexpr std::uint8_t ecOverflow = 255;        // sequence dropped: more than five parameters

// The per-character hook the screen buffer calls (its EmuProc, with EmuData
// as `data`): it fills `cmd` for `ch`. The emulator component's hook is
// EmulatorHook (terminal/emulator.h), whose data is the component.
using TProcessCharProc = void (*)(void* data, char ch, TEmuCommand& cmd);

}  // namespace vk
