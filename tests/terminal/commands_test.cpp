// Carrying out the emulator's commands: cursor moves, erasing with its colour
// rule, inserting and deleting, colours and the saved cursor, tab stops, the
// scroll region, and the replies sent back to the unit.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "terminal/commands_tabs.h"
#include "tests/terminal/buffer_test_support.h"

namespace vk {
namespace {

using test::TBufferSize;
using test::TTestTerminal;
using Rows = std::vector<std::string>;

std::string RowName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// ---- Cursor moves (command records as the emulator fills them)

struct MoveCase {
  const char* name;
  int regionTop, regionBottom;  // 0: the whole page
  int row, col;                 // start
  std::uint8_t cmd, x, y;
  int wantRow, wantCol;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class CommandMove : public testing::TestWithParam<MoveCase> {};

TEST_P(CommandMove, EndsWhereTheTableSays) {
  const MoveCase& c = GetParam();
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10});
  // The region is set through the command before the cursor is placed, because setting a region
  // homes the cursor and would undo the start position.
  if (c.regionTop != 0) t.Execute(ecScrollRegion, static_cast<std::uint8_t>(c.regionTop),
                                   static_cast<std::uint8_t>(c.regionBottom));
  // Rows here and in the table are absolute buffer rows; nothing has been fed, so rows 0 to 9 form
  // the visible page and rows 10 to 29 lie below it.
  t.buffer.CursorRow = static_cast<std::uint16_t>(c.row);
  t.buffer.CursorCol = static_cast<std::uint16_t>(c.col);
  t.Execute(c.cmd, c.x, c.y);
  EXPECT_EQ(t.buffer.CursorRow, c.wantRow);
  EXPECT_EQ(t.buffer.CursorCol, c.wantCol);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// Worked entries: CUP 5;10 turns the one-based pair into row 4, column 9. CUF 5 from column 15
// would reach 20, past the last column 19, so the cursor stays where it is rather than clamping,
// while CUF 4 lands exactly on 19. Region 3 to 8 is rows 2 to 7 counted from zero, so CUU 9 from
// row 5 stops at 2 and CUD 20 from row 4 stops at 7. HT from column 0 lands on 8, but CHT 1 lands
// on 7, the default stop 8 taken as one-based.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandMove,
    testing::Values(
        MoveCase{"CUF 5 from column 3", 0, 0, 2, 3, ecCursorRight, 5, 0, 2, 8},
        MoveCase{"CUF past the last column does not move", 0, 0, 2, 15, ecCursorRight, 5, 0, 2, 15},
        MoveCase{"CUF onto the last column", 0, 0, 2, 15, ecCursorRight, 4, 0, 2, 19},
        MoveCase{"CUB is cut at column 0", 0, 0, 2, 3, ecCursorLeft, 10, 0, 2, 0},
        MoveCase{"CUP 5;10", 0, 0, 0, 0, ecCursorPos, 10, 5, 4, 9},
        MoveCase{"CUP 0;0 leaves both axes", 0, 0, 3, 4, ecCursorPos, 0, 0, 3, 4},
        MoveCase{"CUP row 200 clamps to the last buffer row", 0, 0, 0, 0, ecCursorPos, 1, 200, 29, 0},
        MoveCase{"CUP column 99 clamps to the last column", 0, 0, 0, 0, ecCursorPos, 99, 1, 0, 19},
        MoveCase{"CUU stops at the page top", 0, 0, 3, 1, ecCursorUp, 0, 9, 0, 1},
        MoveCase{"CUU stops at the region top", 3, 8, 5, 1, ecCursorUp, 0, 9, 2, 1},
        MoveCase{"CUU from below the region stops at its top", 3, 8, 8, 1, ecCursorUp, 0, 8, 2, 1},
        MoveCase{"CUU above the region stops at the page top", 3, 8, 1, 1, ecCursorUp, 0, 5, 0, 1},
        MoveCase{"CUD stops at the region bottom", 3, 8, 4, 1, ecCursorDown, 0, 20, 7, 1},
        MoveCase{"CUD below the region stops at the last visible row", 3, 8, 8, 1, ecCursorDown, 0, 5, 9, 1},
        MoveCase{"CUD past the buffer does not move", 0, 0, 15, 1, ecCursorDown, 0, 20, 15, 1},
        MoveCase{"CHA 7", 0, 0, 2, 12, ecCursorColumn, 7, 0, 2, 6},
        MoveCase{"CHA 0 leaves the column", 0, 0, 2, 12, ecCursorColumn, 0, 0, 2, 12},
        MoveCase{"VPA 4", 0, 0, 8, 3, ecCursorRow, 0, 4, 3, 3},
        MoveCase{"VPA 255 clamps to the last buffer row", 0, 0, 8, 3, ecCursorRow, 0, 255, 29, 3},
        MoveCase{"CNL 2", 0, 0, 3, 7, ecNextLine, 0, 2, 5, 0},
        MoveCase{"CNL 0 counts as 1", 0, 0, 3, 7, ecNextLine, 0, 0, 4, 0},
        MoveCase{"CNL past the buffer keeps the row", 0, 0, 28, 7, ecNextLine, 0, 5, 28, 0},
        MoveCase{"CPL 2", 0, 0, 5, 7, ecPrevLine, 0, 2, 3, 0},
        MoveCase{"CPL 0 counts as 1", 0, 0, 5, 7, ecPrevLine, 0, 0, 4, 0},
        MoveCase{"NEL", 0, 0, 3, 5, ecNewLine, 0, 0, 4, 0},
        MoveCase{"NEL on the last buffer row stays there", 0, 0, 29, 5, ecNewLine, 0, 0, 29, 0},
        MoveCase{"HT from column 0 goes to column 8", 0, 0, 1, 0, ecHorzTab, 0, 0, 1, 8},
        MoveCase{"HT after the last stop stays", 0, 0, 1, 17, ecHorzTab, 0, 0, 1, 17},
        MoveCase{"CHT from column 0 goes to column 7", 0, 0, 1, 0, ecForwardTab, 1, 0, 1, 7},
        MoveCase{"CHT 2 from column 0 goes to column 15", 0, 0, 1, 0, ecForwardTab, 2, 0, 1, 15},
        MoveCase{"CBT from column 12 goes to column 7", 0, 0, 1, 12, ecBackTab, 1, 0, 1, 7},
        MoveCase{"CBT with no stop to the left stays", 0, 0, 1, 5, ecBackTab, 1, 0, 1, 5},
        MoveCase{"CBT 0 stays", 0, 0, 1, 12, ecBackTab, 0, 0, 1, 12}),
    [](const auto& info) { return RowName(info.param.name); });

TEST(CommandMoveOnSlidPage, PositionsAreRelativeToTheViewAndCplStopsAtThePageTop) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10});
  // Fifteen line feeds on a 10-row page leave the cursor on buffer row 15, with the page starting
  // at row 6 (15 - 9).
  t.Feed(std::string(15, '\n'));
  ASSERT_EQ(t.buffer.ViewTop, 6);
  // CUP 2;3 is page row 2, which is buffer row 7, column 2.
  t.Feed("\x1b[2;3H");
  EXPECT_EQ(t.buffer.CursorRow, 7);
  EXPECT_EQ(t.buffer.CursorCol, 2);
  // CPL 5 from buffer row 7 would reach row 2, but it stops at the page top, row 6, and the CUU 9
  // that follows cannot go further.
  t.Feed("\x1b[5F");  // CPL 5 from the page's second row: not into the history
  EXPECT_EQ(t.buffer.CursorRow, 6);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  t.Feed("\x1b[9A");
  EXPECT_EQ(t.buffer.CursorRow, 6);
}

// ---- Erasing, inserting and deleting (ANSI sequences)

struct EditCase {
  const char* name;
  const char* input;
  Rows want;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class CommandEdit : public testing::TestWithParam<EditCase> {};

TEST_P(CommandEdit, ChangesThePageAsTheTableSays) {
  // Ten columns make the row "0123456789" show exactly which cells an edit shifted or blanked.
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  // The 39 characters fill rows 0 to 2 and nine cells of row 3. Leaving the last cell empty keeps
  // the cursor on the page's last row without a wrap that would scroll.
  t.Feed("aaaaaaaaaa0123456789ccccccccccddddddddd");  // three full rows wrap without scrolling
  ASSERT_EQ(t.Screen(), (Rows{"aaaaaaaaaa", "0123456789", "cccccccccc", "ddddddddd"}));
  t.Feed(GetParam().input);
  EXPECT_EQ(t.Screen(), GetParam().want);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandEdit,
    testing::Values(
        EditCase{"ESC [K", "\x1b[2;3H\x1b[K", {"aaaaaaaaaa", "01", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [1K", "\x1b[2;3H\x1b[1K", {"aaaaaaaaaa", "   3456789", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [2K", "\x1b[2;3H\x1b[2K", {"aaaaaaaaaa", "", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [K on the last column keeps the next row",
                 "\x1b[2;10H\x1b[K",
                 {"aaaaaaaaaa", "012345678", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [J", "\x1b[2;3H\x1b[J", {"aaaaaaaaaa", "01", "", ""}},
        EditCase{"ESC [1J", "\x1b[2;3H\x1b[1J", {"", "   3456789", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [2J", "\x1b[2;3H\x1b[2J", {"", "", "", ""}},
        EditCase{"form feed", "\x0c", {"", "", "", ""}},
        EditCase{"ESC [3X", "\x1b[2;3H\x1b[3X", {"aaaaaaaaaa", "01   56789", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [5X runs on into the next row",
                 "\x1b[2;9H\x1b[5X",
                 {"aaaaaaaaaa", "01234567", "   ccccccc", "ddddddddd"}},
        EditCase{"ESC [3P", "\x1b[2;3H\x1b[3P", {"aaaaaaaaaa", "0156789", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [20P is cut to the row", "\x1b[2;3H\x1b[20P", {"aaaaaaaaaa", "01", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [3@", "\x1b[2;3H\x1b[3@", {"aaaaaaaaaa", "01   23456", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [20@ is cut to the row", "\x1b[2;3H\x1b[20@", {"aaaaaaaaaa", "01", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC I", "\x1b[2;3H\x1bIx", {"aaaaaaaaaa", "01     x34", "cccccccccc", "ddddddddd"}},
        EditCase{"ESC [L", "\x1b[2;3H\x1b[L", {"aaaaaaaaaa", "", "0123456789", "cccccccccc"}},
        EditCase{"ESC [9L is cut to the page", "\x1b[2;3H\x1b[9L", {"aaaaaaaaaa", "", "", ""}},
        EditCase{"ESC [M", "\x1b[2;3H\x1b[M", {"aaaaaaaaaa", "cccccccccc", "ddddddddd", ""}},
        EditCase{"ESC [2M", "\x1b[2;3H\x1b[2M", {"aaaaaaaaaa", "ddddddddd", "", ""}},
        EditCase{"ESC [9M is cut to the page", "\x1b[2;3H\x1b[9M", {"aaaaaaaaaa", "", "", ""}}),
    [](const auto& info) { return RowName(info.param.name); });

// Four line feeds from row 0 reach row 4 on a 4-row page, so the page starts at buffer row 1 and
// "old" on row 0 becomes history. CUP 12;1 clamps to the last buffer row, 11, below the page,
// where "below" is written.
TEST(CommandErase, EraseInDisplayRunsToTheEndOfTheBufferButKeepsTheHistory) {
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  t.Feed("old\r\n\r\n\r\n\r\n\x1b[1;1Htop\x1b[12;1Hbelow\x1b[2;1Hmid");
  ASSERT_EQ(t.buffer.ViewTop, 1);
  // ED 0 from row 1, column 1 clears to the end of the buffer, including row 11, and leaves only
  // the "t" of "top".
  t.Feed("\x1b[1;2H\x1b[J");
  EXPECT_EQ(t.Row(11), "");  // below the page
  EXPECT_EQ(t.Row(1), "t");
  // ED 1 from page row 2, column 2 clears from the page's first row, buffer row 1, up to the
  // cursor. The history row 0 is untouched.
  t.Feed("\x1b[2;2H\x1b[1J");
  EXPECT_EQ(t.Row(0), "old");  // ED 1 starts at the page
  EXPECT_EQ(t.Row(1), "");
}

TEST(CommandErase, ErasedCellsTakeTheCurrentColoursAndNoAttribute) {
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  // The SGR sets blink, foreground 3 and background 1. The erase from column 1 packs these as
  // 0x13, while column 0 keeps the default 0x07, so the background sits in the high nibble.
  // TrueColors index 9 is the last cell of row 0, which shows the rest of the row took the colour
  // too.
  t.Feed("xxxx\x1b[1;2H\x1b[5;33;41m\x1b[K");
  EXPECT_EQ(t.ColorAt(0, 0), 0x07);
  EXPECT_EQ(t.ColorAt(0, 1), 0x13);
  EXPECT_EQ(t.buffer.TrueColors[9], 0x13);
  EXPECT_EQ(t.AttrAt(0, 1), 0);
}

TEST(CommandErase, ReverseVideoEraseWithYOneUsesTheNormalBackground) {
  // ANSI: erase in line carries Y = 1, erase in display Y = 0.
  TTestTerminal ansi({.columns = 10, .rows = 12, .page = 4});
  // 37;44;7 gives foreground 7 on background 4 with reverse, so the current colours are swapped to
  // 4 on 7. Erase in line then fills with the unswapped background 4, packing as 0x44, and erase
  // in display fills with the swapped background, packing as 0x74.
  ansi.Feed("\x1b[37;44;7m\x1b[2;1H\x1b[K\x1b[3;1H\x1b[J");
  EXPECT_EQ(ansi.ColorAt(1, 0), 0x44);
  EXPECT_EQ(ansi.ColorAt(2, 0), 0x74);
  // The erase with Y = 1 changes the background only for its own fill. Afterwards the current
  // background is the reversed 7 again.
  EXPECT_EQ(ansi.buffer.BackColor, 7);  // restored after the erase
  // VT100: the other way round.
  TTestTerminal vt100({.columns = 10, .rows = 12, .page = 4}, etVT100);
  // These are the same bytes under VT100, and the two expected cell colours trade places.
  vt100.Feed("\x1b[37;44;7m\x1b[2;1H\x1b[K\x1b[3;1H\x1b[J");
  EXPECT_EQ(vt100.ColorAt(1, 0), 0x74);
  EXPECT_EQ(vt100.ColorAt(2, 0), 0x44);
}

TEST(CommandErase, RepaintsTheErasedRowsAtOnce) {
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  t.Feed("\x1b[2;3H");
  // This clears the recorded invalidations and update count, so only the repaint caused by the
  // erase is counted.
  t.window.Clear();
  t.Feed("\x1b[K");
  // The erase gives one invalidation spanning all 10 columns, starting at row 1 where the cursor
  // is, followed by exactly one immediate update.
  ASSERT_EQ(t.window.invalidations.size(), 1u);
  EXPECT_EQ(t.window.invalidations[0].rect,
            (TRect{0, test::kCellHeight, 10 * test::kCellWidth, 3 * test::kCellHeight}));
  EXPECT_EQ(t.window.updates, 1);
}

TEST(CommandDeleteLines, ZeroCountsAsOne) {
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  t.Feed("a\r\nb\r\nc\x1b[1;1H");
  // A count of 0 removes the cursor's row, just as a count of 1 would.
  t.Execute(ecDeleteLines, 0, 0);
  EXPECT_EQ(t.Screen(), (Rows{"b", "c", "", ""}));
}

TEST(CommandWriteString, WritesTheCharactersOfStrUpToElevenAndSkipsNul) {
  TTestTerminal t({.columns = 20, .rows = 12, .page = 4});
  // The first byte of Str is the number of characters that follow, here 3.
  const char text[] = "\x03" "abc";
  std::memcpy(t.buffer.Command.Str, text, 4);
  t.Execute(ecWriteString);
  EXPECT_EQ(t.Row(0), "abc");
  // A count of 0xff is cut to eleven, so all of "0123456789A" is taken. Writing continues after
  // "abc" on the same row.
  std::memcpy(t.buffer.Command.Str, "\xff" "0123456789A", 12);
  // Zeroing index 3 turns the 2 into NUL. The NUL is skipped rather than written as a blank, so
  // the row reads "abc01" followed by "3456789A".
  t.buffer.Command.Str[3] = 0;
  t.Execute(ecWriteString);
  EXPECT_EQ(t.Row(0), "abc013456789A");
}

TEST(CommandUnknown, CodesWithoutAnActionChangeNothing) {
  TTestTerminal t({.columns = 10, .rows = 12, .page = 4});
  t.Feed("abc\r\ndef");
  // The snapshot includes colours and attributes, so a change to any cell, colour or attribute
  // would show in the comparison.
  const std::string before = ScreenText(t.buffer, {.Colors = true, .Attrs = true}, {});
  // Each code gets non-zero parameters and a character, so a code that read them and acted would
  // be caught.
  for (const std::uint8_t code : {ecNone, ecSetMode, ecReverseIndex, ecRepeat, ecScrollUp, ecOverflow,
                                  std::uint8_t{200}}) {
    t.Execute(code, 3, 3, 'Z');
  }
  EXPECT_EQ(ScreenText(t.buffer, {.Colors = true, .Attrs = true}, {}), before);
  EXPECT_TRUE(t.replies.sent.empty());
}

// ---- Colours and the saved cursor

TEST(CommandSetColors, TakesForegroundBackgroundAndAttributeAndSwapsForReverse) {
  TTestTerminal t;
  t.buffer.Command.FgColor = 9;
  t.buffer.Command.BgColor = 4;
  // Reverse swaps ForeColor and BackColor, while BaseForeColor and BaseBackColor keep the values
  // as sent, 9 and 4. The attribute is stored with both bits set.
  t.buffer.Command.Attr = emuAttrReverse | emuAttrBold;
  t.Execute(ecSetRendition);
  EXPECT_EQ(t.buffer.ForeColor, 4);
  EXPECT_EQ(t.buffer.BackColor, 9);
  EXPECT_EQ(t.buffer.BaseForeColor, 9);
  EXPECT_EQ(t.buffer.BaseBackColor, 4);
  EXPECT_EQ(t.buffer.Attr, emuAttrReverse | emuAttrBold);
}

TEST(CommandSetColors, AColourIndexOf16OrMoreChangesNothingNotEvenAttr) {
  TTestTerminal t;
  // Either index reaching 16 rejects the whole record, so even the blink in Attr is not applied
  // and the defaults 7 on 0 remain. The pair 255, 255 checks both indexes out of range at once.
  for (const auto& [fg, bg] : {std::pair<int, int>{16, 0}, {0, 16}, {255, 255}}) {
    t.buffer.Command.FgColor = static_cast<std::uint8_t>(fg);
    t.buffer.Command.BgColor = static_cast<std::uint8_t>(bg);
    t.buffer.Command.Attr = emuAttrBlink;
    t.Execute(ecSetRendition);
    EXPECT_EQ(t.buffer.ForeColor, 7);
    EXPECT_EQ(t.buffer.BackColor, 0);
    EXPECT_EQ(t.buffer.BaseForeColor, 7);
    EXPECT_EQ(t.buffer.Attr, 0);
  }
}

TEST(CommandSaveCursor, RestoreBringsBackPositionColoursAndAttributeOnce) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10});
  // CUP 3;6 is buffer row 2, column 5, and SGR 32;41;5 gives foreground 2, background 1 and blink.
  // After the save, the cursor moves and SGR 0 resets the colours, so the restore has something to
  // bring back.
  t.Feed("\x1b[3;6H\x1b[32;41;5m\x1b[s\x1b[8;1H\x1b[0m");
  t.Feed("\x1b[u");
  EXPECT_EQ(t.buffer.CursorRow, 2);
  EXPECT_EQ(t.buffer.CursorCol, 5);
  EXPECT_EQ(t.buffer.ForeColor, 2);
  EXPECT_EQ(t.buffer.BackColor, 1);
  EXPECT_EQ(t.buffer.Attr, emuAttrBlink);
  // The restore uses up the save, so the second restore below finds none.
  EXPECT_FALSE(t.buffer.SavedValid);
  // Without a saved cursor the ANSI emulator's restore homes and resets.
  t.Feed("\x1b[u");
  EXPECT_EQ(t.buffer.CursorRow, 0);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  EXPECT_EQ(t.buffer.ForeColor, 7);
  EXPECT_EQ(t.buffer.BackColor, 0);
  EXPECT_EQ(t.buffer.Attr, 0);
}

TEST(CommandSaveCursor, RestoreWithoutASavedCursorFromAnsiBbsDoesNothing) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10}, etANSIBBS);
  // No save was made, and under etANSIBBS the restore leaves the position and colour exactly as
  // CUP 3;6 and SGR 31 set them.
  t.Feed("\x1b[3;6H\x1b[31m\x1b[u");
  EXPECT_EQ(t.buffer.CursorRow, 2);
  EXPECT_EQ(t.buffer.CursorCol, 5);
  EXPECT_EQ(t.buffer.ForeColor, 1);
}

TEST(CommandSaveCursor, Vt100SavesAndRestoresWithEscSevenAndEight) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10}, etVT100);
  // ESC 7 and ESC 8 are split into separate literals so the digit is not read as part of the hex
  // escape.
  t.Feed("\x1b[4;9H\x1b" "7\x1b[1;1H\x1b" "8");
  EXPECT_EQ(t.buffer.CursorRow, 3);
  EXPECT_EQ(t.buffer.CursorCol, 8);
}

struct RestoreCase {
  const char* name;  // the input as text
  TBufferSize size;
  std::string bytes;
  int row, col;      // where the cursor comes back (absolute buffer row)
  int textRow;       // the row that shows `text`
  const char* text;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class CommandRestoreCursor : public testing::TestWithParam<RestoreCase> {};

// The cursor is checked after the trailing X is written, so the expected column is one past where
// the restore put it.
TEST_P(CommandRestoreCursor, ReturnsToTheSavedLineOrTheTopOfThePage) {
  const RestoreCase& c = GetParam();
  TTestTerminal t(c.size);
  t.Feed(c.bytes);
  EXPECT_EQ(t.buffer.CursorRow, c.row);
  EXPECT_EQ(t.buffer.CursorCol, c.col);
  EXPECT_EQ(t.Row(c.textRow), c.text);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// Case 1: the save is at row 24, column 1, after the A; the restore returns there and X follows
// the A. Case 2: the save is at buffer row 1, column 3, and three line feeds from page row 10 move
// the page top to row 3. Row 1 is then history, so the restore goes to row 3, keeping column 3.
// Case 3: the five-row buffer is full, so seven line feeds only move the content up; the restore
// keeps row 4, column 1, and X follows a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandRestoreCursor,
    testing::Values(
        // The page slid down two rows, the saved line is still on it.
        RestoreCase{"ESC [25H A ESC [s LF LF ESC [u X", {}, "\x1b[25HA\x1b[s\n\n\x1b[uX", 24, 2, 24, "AX"},
        // The saved line slid into the history: back at the page's top.
        RestoreCase{"ESC [2;4H ESC [s ESC [10;1H LF LF LF ESC [u X",
                    {.columns = 20, .rows = 30, .page = 10},
                    "\x1b[2;4H\x1b[s\x1b[10;1H\n\n\n\x1b[uX", 3, 4, 3, "   X"},
        // The content moved up: the row stays, the text has moved on.
        RestoreCase{"ESC [5;2H ESC [s 7 x LF at the end ESC [u X",
                    {.columns = 10, .rows = 5, .page = 5},
                    "\x1b[5;2H\x1b[s\n\n\n\n\n\n\n\x1b[uX", 4, 2, 4, " X"}));

TEST(CommandSaveCursor, ARestoreAfterTheBufferShrankStaysInside) {
  TTestTerminal t({.columns = 80, .rows = 100, .page = 50});
  t.Feed("\x1b[45;70H\x1b[s");
  // Allocate returning 0 is taken as success. The saved row 44 and column 69 now lie outside the
  // buffer, and the restore clamps them to the last row 19 and column 29 of the new size.
  ASSERT_EQ(t.buffer.Allocate(20, 30, 10), 0);
  t.Feed("\x1b[u");
  EXPECT_EQ(t.buffer.CursorRow, 19);
  EXPECT_EQ(t.buffer.CursorCol, 29);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// ---- Replies

TEST(CommandReplies, CursorPositionReportGivesThePageRowAndColumn) {
  TTestTerminal t({.columns = 80, .rows = 200, .page = 25});
  // The report for CUP 3;10 gives back the same one-based pair.
  t.Feed("\x1b[3;10H\x1b[6n");
  EXPECT_EQ(t.replies.sent, "\x1b[3;10R");
  t.replies.sent.clear();
  // After 30 line feeds on a 25-row page, the page has slid. ESC [5n adds nothing to the sent
  // bytes, and the report gives 4;2 relative to the page, not to the buffer.
  t.Feed(std::string(30, '\n') + "\x1b[5n\x1b[4;2H\x1b[6n");
  ASSERT_GT(t.buffer.ViewTop, 0);
  EXPECT_EQ(t.replies.sent, "\x1b[4;2R");
}

TEST(CommandReplies, NumbersAreCutToThreeDigits) {
  TTestTerminal wide({.columns = 133, .rows = 400, .page = 25});
  // Both 255 and 133 fit in three digits and are sent unchanged.
  wide.Feed("\x1b[255;133H\x1b[6n");
  EXPECT_EQ(wide.replies.sent, "\x1b[255;133R");
  TTestTerminal tall({.columns = 1, .rows = 2000, .page = 25});
  // On this 2000-row buffer, four CNL 255 move the cursor 1020 rows. The assertion confirms its
  // page row exceeds 999, and the reply caps that value at 999.
  tall.Feed("\x1b[255E\x1b[255E\x1b[255E\x1b[255E\x1b[6n");
  ASSERT_GT(tall.buffer.CursorRow - tall.buffer.ViewTop + 1, 999);
  EXPECT_EQ(tall.replies.sent, "\x1b[999;1R");
}

struct IdentifyCase {
  const char* name;
  TEmulatorType dialect;
  const char* input;
  const char* reply;
};
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

class CommandIdentify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(CommandIdentify, AnswersInTheRequestedStyle) {
  TTestTerminal t({}, GetParam().dialect);
  t.Feed(GetParam().input);
  EXPECT_EQ(t.replies.sent, GetParam().reply);
}

// VT100 answers ESC Z and ESC [0c with the same reply, but treats ESC [c without a parameter as
// text. ANSI ignores ESC [c and answers ESC [0c with the reply VT52 gives for ESC Z.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandIdentify,
    testing::Values(IdentifyCase{"VT100 ESC Z", etVT100, "\x1bZ", "\x1b[?1;0c"},
                    IdentifyCase{"VT100 ESC [0c", etVT100, "\x1b[0c", "\x1b[?1;0c"},
                    IdentifyCase{"VT100 ESC [c is text", etVT100, "\x1b[c", ""},
                    IdentifyCase{"ANSI ESC [c asks nothing", etANSI, "\x1b[c", ""},
                    IdentifyCase{"ANSI ESC [0c", etANSI, "\x1b[0c", "\x1b/Z"},
                    IdentifyCase{"VT52 ESC Z", etVT52, "\x1bZ", "\x1b/Z"}),
    [](const auto& info) { return RowName(info.param.name); });

TEST(CommandReplies, IdentifyWithAnotherStyleOrAskingNothingSendsNothing) {
  TTestTerminal t;
  // Neither of these two parameter pairs is answered.
  t.Execute(ecIdentify, 0, 2);
  t.Execute(ecIdentify, 1, 1);
  EXPECT_EQ(t.replies.sent, "");
}

TEST(CommandReplies, WithoutABoundPortRepliesAreDropped) {
  TTestTerminal t;
  // With no dispatcher bound, both requests are still parsed and consumed and writing goes on. So
  // "ok" lands on row 0 and nothing is sent.
  t.buffer.Dispatcher = nullptr;
  t.Feed("\x1b[6n\x1b[0cok");
  EXPECT_EQ(t.replies.sent, "");
  EXPECT_EQ(t.Row(0), "ok");
}

TEST(CommandReplies, AReceivedPositionReportGoesToTheWindowAtOnce) {
  TTestTerminal t;
  // A position report arriving from the unit is handed to the window as a sent message, not a
  // posted one. The column 7 goes in wParam and the row 5 in lParam, exactly as received.
  t.Feed("\x1b[5;7R");
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_FALSE(t.window.reports[0].posted);
  EXPECT_EQ(t.window.reports[0].msg, 32339u);
  EXPECT_EQ(t.window.reports[0].wParam, 7u);
  EXPECT_EQ(t.window.reports[0].lParam, 5);
}

// ---- Scroll region

struct RegionCase {
  const char* name;
  std::uint8_t top, bottom;
  int wantTop, wantBottom;
};
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

class CommandScrollRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(CommandScrollRegion, StaysInsideThePageAndHomesTheCursor) {
  const RegionCase& c = GetParam();
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10});
  // The cursor is moved off home first, so the homing done by each region command shows.
  t.Feed("\x1b[5;5H");
  t.Execute(ecScrollRegion, c.top, c.bottom);
  EXPECT_EQ(t.buffer.RegionTop, c.wantTop);
  EXPECT_EQ(t.buffer.RegionBottom, c.wantBottom);
  EXPECT_EQ(t.buffer.CursorRow, 0);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  // InRegion is expected only when the region starts at row 1, because the cursor is homed to the
  // page's first row.
  EXPECT_EQ(t.buffer.InRegion, c.wantTop == 1);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// A top of 0 becomes 1. A bottom past the 10-row page is cut to 10, so 3;30 gives 3 to 10 and
// 10;40 gives 10 to 10. A top below the bottom, both values past the page, or both 0 fall back to
// the whole page, 1 to 10. One-row regions such as 1;1 and 5;5 are kept as sent.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandScrollRegion,
    testing::Values(RegionCase{"2 to 5", 2, 5, 2, 5},
                    RegionCase{"1 to 1 as sent for ESC [r is one row", 1, 1, 1, 1},
                    RegionCase{"5 to 5 is one row", 5, 5, 5, 5},
                    RegionCase{"10 to past the page is the last row", 10, 40, 10, 10},
                    RegionCase{"0 to 0", 0, 0, 1, 10},
                    RegionCase{"top below bottom", 5, 3, 1, 10},
                    RegionCase{"bottom past the page", 3, 30, 3, 10},
                    RegionCase{"both past the page", 30, 40, 1, 10},
                    RegionCase{"top 0", 0, 6, 1, 6}),
    [](const auto& info) { return RowName(info.param.name); });

TEST(CommandScrollRegion, Vt100SequenceSetsTheRegion) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 10}, etVT100);
  t.Feed("\x1b[3;7r");
  EXPECT_EQ(t.buffer.RegionTop, 3);
  EXPECT_EQ(t.buffer.RegionBottom, 7);
  t.Feed("\x1b[r");  // no parameters: 1;1
  EXPECT_EQ(t.buffer.RegionTop, 1);
  EXPECT_EQ(t.buffer.RegionBottom, 1);
}

TEST(CommandScrollRegion, AOneRowRegionSendsEachLineIntoTheHistory) {
  // The first row scrolls on its own: every line feed there slides the page
  // down one row and the rows below the region keep their place.
  TTestTerminal t({.columns = 20, .rows = 30, .page = 4}, etVT100);
  // KEEP is written on page row 3, then ESC [r sets the one-row region 1;1 and homes the cursor to
  // row 0.
  t.Feed("\x1b[3;1HKEEP\x1b[r");
  t.Feed("one\r\ntwo\r\nthree");
  // Each of the two line feeds on row 0 slides the page by one row. So "one" and "two" end up in
  // history rows 0 and 1, ViewTop is 2, and KEEP is still third on the page below "three".
  EXPECT_EQ(t.Screen(), (Rows{"three", "", "KEEP", ""}));
  EXPECT_EQ(t.buffer.ViewTop, 2);
  EXPECT_EQ(t.Row(0), "one");
  EXPECT_EQ(t.Row(1), "two");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// ---- Tab stop lists

std::vector<int> Stops(std::span<const std::uint8_t> list) {
  // This keeps the non-zero slots in list order and drops the empty ones, so a sorted list reads
  // as its stops in ascending order.
  std::vector<int> stops;
  for (const auto s : list) {
    if (s != 0) stops.push_back(s);
  }
  return stops;
}

TEST(TabList, SortOrdersAscendingWithEmptySlotsFirstAndDropsDuplicates) {
  std::array<std::uint8_t, 8> list{5, 3, 0, 5, 9, 1, 3, 0};
  // The eight slots hold four distinct stops: 1, 3, 5 and 9. The duplicate 5 and 3 and both zeros
  // end up as four empty slots at the front.
  tabs::Sort(list);
  EXPECT_EQ(list, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 1, 3, 5, 9}));
}

TEST(TabList, AddKeepsOrderIgnoresDuplicatesAndAFullList) {
  std::array<std::uint8_t, 25> list{};
  tabs::Add(list, 16);
  tabs::Add(list, 4);
  // Adding 16 a second time leaves one copy, and 4 sits before 16 even though it was added after
  // it.
  tabs::Add(list, 16);
  EXPECT_EQ(Stops(list), (std::vector<int>{4, 16}));
  // Adding 1 to 30 fills all 25 slots. Only the count is checked, not which 25 stops were kept.
  for (int stop = 1; stop <= 30; ++stop) tabs::Add(list, stop);
  EXPECT_EQ(Stops(list).size(), 25u);
  const auto full = list;
  tabs::Add(list, 200);  // a 26th stop
  EXPECT_EQ(list, full);
  // 0 and 256 are refused as stops as well; 256 is one past what a slot byte holds.
  tabs::Add(list, 0);
  tabs::Add(list, 256);
  EXPECT_EQ(list, full);
}

TEST(TabList, RemoveClearsTheStopAndDefaultsAreEveryEighthColumn) {
  std::array<std::uint8_t, 25> list{};
  // Defaults are the multiples of 8 up to the width: 20 gives 8 and 16, 133 gives 16 stops ending
  // at 128, and 7 gives none. 60000 is cut to the 25 slots, 8 through 200.
  tabs::SetDefaults(list, 20);
  EXPECT_EQ(Stops(list), (std::vector<int>{8, 16}));
  tabs::Remove(list, 8);
  EXPECT_EQ(Stops(list), (std::vector<int>{16}));
  tabs::SetDefaults(list, 133);
  EXPECT_EQ(Stops(list).size(), 16u);
  EXPECT_EQ(Stops(list).back(), 128);
  tabs::SetDefaults(list, 7);
  EXPECT_TRUE(Stops(list).empty());
  tabs::SetDefaults(list, 60000);  // as many as fit
  EXPECT_EQ(Stops(list).size(), 25u);
  EXPECT_EQ(Stops(list).back(), 200);
}

struct SearchCase {
  const char* name;
  bool next;
  int start, count, limit;
  int want;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class TabSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(TabSearch, FindsTheStop) {
  // After two empty slots, the list holds the stops 4, 8, 12 and 30.
  std::array<std::uint8_t, 6> list{0, 0, 4, 8, 12, 30};
  const SearchCase& c = GetParam();
  const int got = c.next ? tabs::Next(list, c.start, c.count, c.limit) : tabs::Prev(list, c.start, c.count);
  EXPECT_EQ(got, c.want);
}

// Next from 0 with count 9 runs out after 12, because 30 is past the limit 20, and returns 12, the
// last stop reached. From 12 there is no stop before the limit, so 12 comes back. Prev from 10
// with count 9 ends at the first stop, 4; from 4 it finds nothing and returns 4. A count of 0
// returns the start unchanged for both.
INSTANTIATE_TEST_SUITE_P(Table, TabSearch,
                         testing::Values(SearchCase{"next after 0", true, 0, 1, 20, 4},
                                         SearchCase{"next after a stop", true, 4, 1, 20, 8},
                                         SearchCase{"next twice", true, 0, 2, 20, 8},
                                         SearchCase{"next too many", true, 0, 9, 20, 12},
                                         SearchCase{"next at or past the limit", true, 12, 1, 20, 12},
                                         SearchCase{"next count 0", true, 0, 0, 20, 0},
                                         SearchCase{"prev before 10", false, 10, 1, 0, 8},
                                         SearchCase{"prev twice", false, 10, 2, 0, 4},
                                         SearchCase{"prev too many", false, 10, 9, 0, 4},
                                         SearchCase{"prev none", false, 4, 1, 0, 4},
                                         SearchCase{"prev count 0", false, 10, 0, 0, 10}),
                         [](const auto& info) { return RowName(info.param.name); });

TEST(TabCommands, HtsTbcAndCtcManageTheHorizontalStops) {
  TTestTerminal t({.columns = 40, .rows = 30, .page = 10});
  // CUP column 4 is column 3 counted from zero, and HTS stores it as stop 4. The 40-column
  // defaults run from 8 to 40.
  t.Feed("\x1b[1;4H\x1bH");  // HTS at column 4
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{4, 8, 16, 24, 32, 40}));
  t.Feed("\x1b[1;9H\x1b[0g");  // TBC 0 at column 9 removes stop 9? none there
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{4, 8, 16, 24, 32, 40}));
  // TBC 0 at column 8 removes stop 8.
  t.Feed("\x1b[1;8H\x1b[0g");
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{4, 16, 24, 32, 40}));
  t.Feed("\x1b[1;11H\x1b[0W");  // CTC 0 adds
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{4, 11, 16, 24, 32, 40}));
  t.Feed("\x1b[1;16H\x1b[2W");  // CTC 2 removes
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{4, 11, 24, 32, 40}));
  t.Feed("\x1b[5W");  // CTC 5: defaults for the visible width
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{8, 16, 24, 32, 40}));
}

TEST(TabCommands, ResettingToDefaultsUsesTheVisibleWidth) {
  // With 40 columns but only 17 visible, TBC 3 leaves the defaults for 17 columns, 8 and 16,
  // rather than an empty list.
  TTestTerminal t({.columns = 40, .rows = 30, .page = 10, .visibleColumns = 17});
  t.Feed("\x1b[3g");
  EXPECT_EQ(Stops(t.buffer.HorzTabs), (std::vector<int>{8, 16}));
}

TEST(TabCommands, VerticalStopsSetMoveAndClear) {
  TTestTerminal t({.columns = 40, .rows = 30, .page = 10});
  t.Feed("\x1b[4;1H\x1bJ\x1b[7;1H\x1b[1W");  // VTS on row 4, CTC 1 on row 7
  EXPECT_EQ(Stops(t.buffer.VertTabs), (std::vector<int>{4, 7}));
  // CVT moves to the next vertical stop, row 4, which is buffer row 3.
  t.Feed("\x1b[1;1H\x1b[Y");  // CVT: to row 4
  EXPECT_EQ(t.buffer.CursorRow, 3);
  // A second CVT from row 4 reaches the stop at row 7, which is buffer row 6.
  t.Feed("\x1b[Y");
  EXPECT_EQ(t.buffer.CursorRow, 6);
  t.Feed("\x1b[3W");  // CTC 3 removes the stop of this row
  EXPECT_EQ(Stops(t.buffer.VertTabs), (std::vector<int>{4}));
  t.Feed("\x1b[1;1H\x1b[g");  // TBC 1 on row 1: no stop there
  EXPECT_EQ(Stops(t.buffer.VertTabs), (std::vector<int>{4}));
  // TBC 4 clears every vertical stop.
  t.Feed("\x1b[4g");
  EXPECT_TRUE(Stops(t.buffer.VertTabs).empty());
}

TEST(TabCommands, VerticalStopBelowThePageRowsGoesToThePageHeight) {
  TTestTerminal t({.columns = 40, .rows = 30, .page = 10});
  // Twelve line feeds leave the cursor on buffer row 12, but the page has slid. So the stop
  // records the page row 10, not the buffer row.
  t.Feed(std::string(12, '\n') + "\x1bJ");
  EXPECT_EQ(Stops(t.buffer.VertTabs), (std::vector<int>{10}));
}

}  // namespace
}  // namespace vk
