// The screen buffer itself: allocation, writing cells, the scrolling model
// with its history and scroll region, clearing, and what it hands the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "errors/exceptions.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/buffer_test_support.h"

namespace vk {
namespace {

using test::kCellHeight;
using test::kCellWidth;
using test::TBufferSize;
using test::TTestTerminal;

// Each line ends in CR LF, so feeding Lines(first, last) leaves the cursor in column 0 of the row
// after the last line. From row 0, Lines(1, 4) leaves it on row 4, which is why the tests read
// CursorRow as a count of lines fed.
std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "L" + std::to_string(n) + "\r\n";
  return text;
}

// ---- Creation and allocation

TEST(BufferCreate, StartsWithDefaultsAndAnEmptyPage) {
  // A buffer made with only a window takes 200 rows of 80 columns and a page of 25. CellCount is
  // 200 × 80 = 16000. LastRowStart is 16000 − 80 = 15920, the first cell of row 199. HighestRow 24
  // is the page's last row counted from 0, while RegionTop and RegionBottom count from 1, so 1..25
  // spans the whole page.
  test::TRecordingWindow window;
  TBuffer buffer(&window);
  EXPECT_EQ(buffer.Rows, 200);
  EXPECT_EQ(buffer.Columns, 80);
  EXPECT_EQ(buffer.PageHeight, 25);
  EXPECT_EQ(buffer.CellCount, 16000);
  EXPECT_EQ(buffer.LastRowStart, 15920);
  EXPECT_EQ(buffer.HighestRow, 24);
  EXPECT_EQ(buffer.RegionTop, 1);
  EXPECT_EQ(buffer.RegionBottom, 25);
  EXPECT_EQ(buffer.ForeColor, 7);
  EXPECT_EQ(buffer.BackColor, 0);
  EXPECT_EQ(buffer.MarkBackColor, 7);
  EXPECT_EQ(buffer.MarkForeColor, 0);
  EXPECT_EQ(buffer.Palette[4], 0x000080u);
  EXPECT_EQ(buffer.Palette[14], 0x00FFFFu);
  EXPECT_TRUE(buffer.InRegion);
  EXPECT_FALSE(buffer.Capturing);
  EXPECT_EQ(buffer.Dispatcher, nullptr);
  EXPECT_EQ(buffer.EmuProc, nullptr);
  // Stops every 8 columns up to the column count, 80, fill the last ten entries in ascending
  // order. Every entry before them is zero.
  const std::array<std::uint8_t, 25> stops{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           8, 16, 24, 32, 40, 48, 56, 64, 72, 80};
  EXPECT_EQ(buffer.HorzTabs, stops);
  EXPECT_EQ(buffer.VertTabs, (std::array<std::uint8_t, 12>{}));
  EXPECT_EQ(buffer.CheckInvariants(), "");
}

// The constructor throws for a size Allocate would refuse. Together with the "columns_133" case
// below, this puts the column limit at 133.
TEST(BufferCreate, RefusedSizeRaisesBufferAllocationFailed) {
  try {
    TBuffer buffer(nullptr, 134, 200, 25);
    FAIL() << "a 134-column buffer was created";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Buffer allocation failed");
  }
}

// One Allocate call and its expected return: 0 when the size is taken, errBadArgument when it is
// refused.
struct AllocateCase {
  const char* name;
  std::uint16_t rows, columns, page;
  int result;
};
void PrintTo(const AllocateCase& c, std::ostream* os) { *os << c.name; }

class BufferAllocate : public testing::TestWithParam<AllocateCase> {};

// The text fed first tells the two outcomes apart. An accepted size clears row 0. A refused one
// leaves both the 200 rows and the "keep" text as they were.
TEST_P(BufferAllocate, AcceptsOnlySizesInsideTheLimits) {
  const AllocateCase& c = GetParam();
  TTestTerminal t;
  t.Feed("keep");
  // Allocate takes rows before columns. The constructor and Reset take columns first.
  EXPECT_EQ(t.buffer.Allocate(c.rows, c.columns, c.page), c.result);
  if (c.result == 0) {
    EXPECT_EQ(t.buffer.Rows, c.rows);
    EXPECT_EQ(t.buffer.Columns, c.columns);
    EXPECT_EQ(t.buffer.PageHeight, c.page);
    EXPECT_EQ(t.buffer.CellCount, c.rows * c.columns);
    EXPECT_EQ(t.Row(0), "");
  } else {  // the old grids stay
    EXPECT_EQ(t.buffer.Rows, 200);
    EXPECT_EQ(t.Row(0), "keep");
  }
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// The cases bracket each limit. Columns pass at 133 and fail at 134. Rows pass at the page height
// (25 of 25) and fail below it (24). Total cells pass at 500 × 131 = 65500 and 65535 × 1, but fail
// at 600 × 120 = 72000, so the cell count must fit in 16 bits. A zero column count or zero page
// fails. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BufferAllocate,
    testing::Values(AllocateCase{"columns_134", 200, 134, 25, errBadArgument},
                    AllocateCase{"rows_below_page", 24, 80, 25, errBadArgument},
                    AllocateCase{"cells_72000", 600, 120, 25, errBadArgument},
                    AllocateCase{"cells_65500", 500, 131, 25, 0},
                    AllocateCase{"cells_65535_one_column", 65535, 1, 25, 0},
                    AllocateCase{"columns_133", 400, 133, 25, 0},
                    AllocateCase{"rows_equal_page", 25, 80, 25, 0},
                    AllocateCase{"one_cell", 1, 1, 1, 0},
                    AllocateCase{"columns_0", 200, 0, 25, errBadArgument},
                    AllocateCase{"page_0", 200, 80, 0, errBadArgument}),
    [](const auto& info) { return std::string(info.param.name); });

// Feeding 40 lines into a 25-row page scrolls the view, and "\x1b[3;10r" sets a region, so there
// is state for Allocate to reset. After Allocate(50, 40, 10), LastRowStart is 40 × 49 = 1960,
// HighestRow is the new page's last row (9), and RegionBottom is the page height (10).
TEST(BufferAllocateState, ResetsContentAndViewButKeepsColoursAndCapture) {
  TTestTerminal t;
  t.buffer.SetDefaultColors(14, 4);
  t.Feed(Lines(1, 40));
  t.Feed("\x1b[3;10r");
  ASSERT_GT(t.buffer.ViewTop, 0);
  ASSERT_EQ(t.buffer.Allocate(50, 40, 10), 0);
  EXPECT_EQ(t.buffer.ViewTop, 0);
  EXPECT_EQ(t.buffer.CursorRow, 0);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  EXPECT_EQ(t.buffer.HighestRow, 9);
  EXPECT_EQ(t.buffer.RegionBottom, 10);
  EXPECT_EQ(t.buffer.ForeColor, 14);
  EXPECT_EQ(t.buffer.BackColor, 4);
  EXPECT_EQ(t.buffer.LastRowStart, 40 * 49);
  // The page's rows get the background in both nibbles, the rows below 0.
  EXPECT_EQ(t.ColorAt(9, 39), 0x44);
  EXPECT_EQ(t.ColorAt(10, 0), 0x00);
  EXPECT_EQ(t.buffer.TrueColors[0], 0x44);
  // With 40 columns the stops are 8, 16, 24, 32 and 40. They fill entries 20 to 24, so entry 19 is
  // zero.
  EXPECT_EQ(t.buffer.HorzTabs[24], 40);
  EXPECT_EQ(t.buffer.HorzTabs[19], 0);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// ---- Reset

// Every field a caller can see (not where the grids lie in memory); the
// grids' contents are compared by GridDifference.
std::string Fields(const TBuffer& b) {
  // Each field is written as "name=value" on its own line, so a failing EXPECT_EQ on two of these
  // strings shows exactly which field differs.
  std::ostringstream out;
  out << "HorzTabs=";
  for (const int stop : b.HorzTabs) out << stop << ',';
  out << "\nVertTabs=";
  for (const int stop : b.VertTabs) out << stop << ',';
  out << "\nPalette=";
  for (const auto entry : b.Palette) out << entry << ',';
  out << "\nCommand=";
  // Command is dumped as raw bytes instead of field by field. Unary + makes each byte print as a
  // number rather than as a character.
  for (std::size_t i = 0; i < sizeof b.Command; ++i) out << +reinterpret_cast<const std::uint8_t*>(&b.Command)[i] << ',';
  out << "\nDirtyRect=" << b.DirtyRect.Left << ',' << b.DirtyRect.Top << ',' << b.DirtyRect.Right << ','
      << b.DirtyRect.Bottom << '\n';
  // EmuProc, EmuData and CaptureBlock print only whether they are set, since two buffers hold
  // different addresses. Dispatcher and Window print as values, so those must be equal outright.
  out << "EmuProc=" << (b.EmuProc != nullptr) << " EmuData=" << (b.EmuData != nullptr) << " Dispatcher=" << b.Dispatcher
      << " Window=" << b.Window << '\n';
  out << "CaptureBlock=" << (b.CaptureBlock != nullptr) << " CaptureName=" << b.CaptureName
      << " CaptureFile=" << b.CaptureFile << '\n';
// The macro prints the field's name through the # operator. Unary + promotes one-byte fields to
// int so they print as numbers.
#define VK_SHOW(field) out << #field "=" << +b.field << '\n'
  VK_SHOW(Rows); VK_SHOW(Columns); VK_SHOW(CharHeight); VK_SHOW(CharWidth); VK_SHOW(ScrollbackOn);
  VK_SHOW(PageHeight); VK_SHOW(CellCount); VK_SHOW(LastRowStart); VK_SHOW(CursorCol); VK_SHOW(CursorRow);
  VK_SHOW(HighestRow); VK_SHOW(ViewLeft); VK_SHOW(ViewTop); VK_SHOW(InRegion); VK_SHOW(ForeColor);
  VK_SHOW(BackColor); VK_SHOW(BaseForeColor); VK_SHOW(BaseBackColor); VK_SHOW(Attr); VK_SHOW(BlinkHidden);
  VK_SHOW(VisibleRows); VK_SHOW(VisibleColumns); VK_SHOW(ClientWidth); VK_SHOW(ClientHeight);
  VK_SHOW(RegionTop); VK_SHOW(RegionBottom); VK_SHOW(SavedCol); VK_SHOW(SavedRow); VK_SHOW(SavedValid);
  VK_SHOW(SavedColors); VK_SHOW(SavedAttr); VK_SHOW(PendingScrollY); VK_SHOW(PendingScrollX);
  VK_SHOW(HasFocus); VK_SHOW(MarkBackColor); VK_SHOW(MarkForeColor); VK_SHOW(PrevVisibleRows);
  VK_SHOW(PrevVisibleColumns); VK_SHOW(SavedCursorCol); VK_SHOW(SavedCursorRow); VK_SHOW(SavedViewLeft);
  VK_SHOW(SavedViewTop); VK_SHOW(FitsWindow); VK_SHOW(SavedClientWidth); VK_SHOW(SavedClientHeight);
  VK_SHOW(EnteredClientWidth); VK_SHOW(EnteredClientHeight); VK_SHOW(Marking); VK_SHOW(MarkValid);
  VK_SHOW(MarkAutoScroll); VK_SHOW(MarkAnchorCol); VK_SHOW(MarkAnchorRow); VK_SHOW(MarkStartCol);
  VK_SHOW(MarkStartRow); VK_SHOW(MarkEndCol); VK_SHOW(MarkEndRow); VK_SHOW(MarkTimer);
  VK_SHOW(CaptureCount); VK_SHOW(Capturing);
#undef VK_SHOW
  return out.str();
}

// The first live cell in which the grids of two buffers of one size differ,
// or "" when none does.
std::string GridDifference(const TBuffer& a, const TBuffer& b) {
  // Buffers of different sizes are reported at once; otherwise the loop below would index past the
  // smaller grids.
  if (a.CellCount != b.CellCount) return "different sizes";
  // Pointers to members let one loop walk all four grids. Only the first CellCount cells of each
  // are compared, the live ones.
  const std::pair<const char*, std::uint8_t* TBuffer::*> grids[] = {
      {"Chars", &TBuffer::Chars}, {"Colors", &TBuffer::Colors},
      {"TrueColors", &TBuffer::TrueColors}, {"Attrs", &TBuffer::Attrs}};
  for (const auto& [name, grid] : grids) {
    for (std::size_t cell = 0; cell < a.CellCount; ++cell) {
      if ((a.*grid)[cell] != (b.*grid)[cell]) {
        return std::string(name) + " at cell " + std::to_string(cell) + ": " + std::to_string((a.*grid)[cell]) +
               " against " + std::to_string((b.*grid)[cell]);
      }
    }
  }
  return "";
}

// Leaves as little as possible of the buffer as it was made: content scrolled
// far enough for the grids to move, colours, region, tabs, saved cursor,
// window and mark state, an open capture with bytes waiting.
void UseEverything(TTestTerminal& t, const std::string& capture) {
  // The capture opens before anything is fed, so every byte below reaches it. A failed ASSERT here
  // returns only from this helper, which is why the test checks HasFatalFailure afterwards.
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, capture), 0);
  t.buffer.SetDefaultColors(14, 4);
  t.buffer.SetMarkColors(3, 5);
  t.buffer.Palette[2] = 0x123456;
  // SGR 31;42;5;7 sets red on green, blink and reverse. Seven hundred lines overflow the 300-row
  // buffer. What follows sets region 3..9, moves to row 5 column 7 and saves the cursor there,
  // clears every tab stop and sets one, then writes "text" at row 2 column 3.
  t.Feed("\x1b[31;42;5;7m" + Lines(1, 700) + "\x1b[3;9r\x1b[5;7H\x1b[s\x1b[3g\x1bH\x1b[2;3Htext");
  t.buffer.SetCharSize(12, 7);
  t.buffer.SetScrollbackFlag(true);
  t.buffer.HasFocus = true;
  t.buffer.BlinkHidden = true;
  t.buffer.ViewLeft = 3;
  t.buffer.PendingScrollX = -21;
  t.buffer.Marking = t.buffer.MarkValid = t.buffer.MarkAutoScroll = t.buffer.FitsWindow = true;
  t.buffer.MarkAnchorRow = t.buffer.MarkEndCol = t.buffer.MarkTimer = 4;
  t.buffer.SavedViewTop = t.buffer.SavedClientWidth = t.buffer.EnteredClientHeight = 9;
  // These checks confirm the setup really left state behind: capture bytes waiting to be written,
  // a scrolled view, and a saved cursor.
  ASSERT_TRUE(t.buffer.Capturing);
  ASSERT_GT(t.buffer.CaptureCount, 0);
  ASSERT_GT(t.buffer.ViewTop, 0);
  ASSERT_TRUE(t.buffer.SavedValid);
}

struct ResetCase {
  const char* name;
  std::uint16_t columns, rows, page;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class BufferReset : public testing::TestWithParam<ResetCase> {};

// A reset buffer is a fresh one, whether it keeps its memory (as large or
// smaller) or needs more, and it goes on to behave as a fresh one does.
TEST_P(BufferReset, LeavesWhatAFreshBufferOfThatSizeIs) {
  const ResetCase& c = GetParam();
  test::TempDir dir;
  TTestTerminal t({.columns = 40, .rows = 300, .page = 20, .visibleRows = 12, .visibleColumns = 30});
  UseEverything(t, dir / "c.cap");
  // An ASSERT failure inside UseEverything does not end this test, so the test has to stop itself
  // here.
  if (HasFatalFailure()) return;
  // The escape sequence fed before L1 is not expected in the file; it should begin with the first
  // text lines.
  const std::string captured = "L1\r\nL2\r\n";  // the start of what the capture waits to write

  // Reset takes columns first, like the constructor on the next line. Building fresh with the same
  // window lets the Window field compare equal.
  ASSERT_EQ(t.buffer.Reset(c.columns, c.rows, c.page), 0);
  TBuffer fresh(&t.window, c.columns, c.rows, c.page);
  EXPECT_EQ(Fields(t.buffer), Fields(fresh));
  EXPECT_EQ(GridDifference(t.buffer, fresh), "");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");

  // The capture was closed with its bytes written.
  std::ifstream file(dir / "c.cap", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(written.substr(0, captured.size()), captured);
  // Finding the last line fed in the file shows that Reset wrote out everything the capture held
  // before closing it.
  EXPECT_NE(written.find("L700"), std::string::npos);

  // Used again, both take the same course (the grids slide through the
  // kept memory as through new memory).
  TApdEmulator emulators[2];
  TBuffer* buffers[2] = {&t.buffer, &fresh};
  for (int i = 0; i < 2; ++i) {
    TBuffer* b = buffers[i];
    emulators[i].BeginLoading();
    emulators[i].SetEmulatorType(etANSI);
    emulators[i].EndLoading();
    SetUpTerminal(*b, *TTerminalSetup::OfCells(c.columns, c.page, &emulators[i], kCellWidth, kCellHeight));
    // Three times the rows, or enough to cross the slack twice when the rows are many.
    for (const char ch : "\x1b[32m" + Lines(1, std::min(3 * c.rows, 1500)) + "\x1b[2;3r\x1b[5Lx\x1b[1;44mend") b->ProcessChar(ch);
    // UpdateDisplay hands pending scrolls and the dirty rectangle to the window and zeroes them.
    // Both buffers therefore reach the field comparison in the same flushed state.
    b->UpdateDisplay();
  }
  EXPECT_EQ(Fields(t.buffer), Fields(fresh));
  EXPECT_EQ(GridDifference(t.buffer, fresh), "");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// The cases cover keeping memory of the same size, keeping memory that is larger than needed,
// needing more memory, the smallest buffer, and the most rows the 16-bit cell limit allows.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferReset,
                         testing::Values(ResetCase{"same_size", 40, 300, 20}, ResetCase{"smaller", 20, 50, 10},
                                         ResetCase{"larger", 133, 400, 30}, ResetCase{"one_cell", 1, 1, 1},
                                         ResetCase{"one_column_most_cells", 1, 65535, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike a refused Allocate, which keeps the old grids, a refused Reset returns -1002 and leaves
// no grids at all (Chars null, CellCount 0). A later Reset to 80 × 200 × 25 must then equal a
// buffer built with the defaults.
TEST(BufferResetRefused, LeavesNoGridsUntilASizeIsAccepted) {
  TTestTerminal t({.columns = 40, .rows = 100, .page = 20});
  t.Feed(Lines(1, 30));
  EXPECT_EQ(t.buffer.Reset(134, 200, 25), -1002);
  EXPECT_EQ(t.buffer.Chars, nullptr);
  EXPECT_EQ(t.buffer.CellCount, 0);
  ASSERT_EQ(t.buffer.Reset(80, 200, 25), 0);
  TBuffer fresh(&t.window);
  EXPECT_EQ(Fields(t.buffer), Fields(fresh));
  EXPECT_EQ(GridDifference(t.buffer, fresh), "");
}

// ---- Writing cells

TEST(BufferWrite, LastColumnWrapsAtOnceAndBackspaceStopsAtColumnZero) {
  // Ten characters in 10 columns move the cursor to the next row straight away, with no wrap
  // pending. A backspace in column 0 then stays in column 0 and does not go back up a row.
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  t.Feed("0123456789");
  EXPECT_EQ(t.buffer.CursorRow, 1);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  t.Feed("\b");
  EXPECT_EQ(t.buffer.CursorRow, 1);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  EXPECT_EQ(t.Row(0), "0123456789");
}

// The backspace goes from column 3 to column 2 and blanks 'c', so Row(0) reads "ab". The cell
// keeps red on black (0x01). CR then returns to column 0, where X overwrites 'a'.
TEST(BufferWrite, BackspaceBlanksTheCharacterButKeepsItsColour) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  t.Feed("\x1b[31mabc\b");
  EXPECT_EQ(t.buffer.CursorCol, 2);
  EXPECT_EQ(t.Row(0), "ab");
  EXPECT_EQ(t.ColorAt(0, 2), 0x01);
  t.Feed("\rX");
  EXPECT_EQ(t.Row(0), "Xb");
}

// SGR 5;33;44 writes a blinking yellow-on-blue 'B'. TrueColors keeps the written 0x43. Colors,
// which is what is shown, holds 0x44 because BlinkHidden is set. SGR 25 turns blink off, so 'N'
// shows 0x43 in both grids.
TEST(BufferWrite, StoresCurrentColoursAttributeAndHidesBlinkingCellsInTheHiddenPhase) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  t.buffer.BlinkHidden = true;
  t.Feed("\x1b[5;33;44mB\x1b[25mN");
  EXPECT_EQ(t.AttrAt(0, 0), emuAttrBlink);
  EXPECT_EQ(t.buffer.TrueColors[0], 0x43);
  EXPECT_EQ(t.ColorAt(0, 0), 0x44);  // foreground takes the background
  EXPECT_EQ(t.AttrAt(0, 1), 0);
  EXPECT_EQ(t.ColorAt(0, 1), 0x43);
}

// 'a' lands at row 0, column 0. "\x1b[3;6H" puts 'b' at row 2, column 5 (counted from 0). The
// union of the two cells reaches 6 cells right and 3 cells down.
TEST(BufferWrite, DirtyRectangleIsTheUnionOfWrittenCells) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  t.Feed("a\x1b[3;6Hb");
  EXPECT_EQ(t.buffer.DirtyRect, (TRect{0, 0, 6 * kCellWidth, 3 * kCellHeight}));
}

// With two visible rows, row 3 is off-screen, so writing there adds nothing to DirtyRect. Clearing
// the window's records first shows that the caret it records comes from this write.
TEST(BufferWrite, CellBelowTheWindowIsNotMarkedButPlacesTheCaret) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5, .visibleRows = 2});
  t.buffer.HasFocus = true;
  t.Feed("\x1b[4;2H");
  t.window.Clear();
  t.Feed("x");
  EXPECT_EQ(t.buffer.DirtyRect, TRect{});
  ASSERT_FALSE(t.window.carets.empty());
}

// Capture is switched off before the file is read, so everything fed has been written out. The
// file holding "ab" shows the NUL was dropped from the capture as well as from the screen.
TEST(BufferWrite, NulIsNeitherShownNorCaptured) {
  test::TempDir folder;
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, folder / "c.cap"), 0);
  t.Feed(std::string("a\0b", 3));
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(t.Row(0), "ab");
  EXPECT_EQ(test::ReadFile(folder / "c.cap"), "ab");
}

// ---- The scrolling model

struct ScrollCase {
  // One table row: buffer size, emulator dialect and input, followed by the expected page text,
  // view, cursor row, highest row, and any history rows to check.
  const char* name;
  TBufferSize size;
  TEmulatorType dialect;
  std::string input;
  std::vector<std::string> screen;  // the page's rows that exist; empty: not checked
  int viewTop, cursorRow, highestRow;
  std::vector<std::pair<int, std::string>> rows;  // buffer rows to check (history)
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class BufferScroll : public testing::TestWithParam<ScrollCase> {};

TEST_P(BufferScroll, MovesPageViewAndContentAsTheModelSays) {
  const ScrollCase& c = GetParam();
  // The terminal is built with the case's size and dialect; "{}" as a size means the defaults, 80
  // columns × 200 rows with a page of 25.
  TTestTerminal t(c.size, c.dialect);
  t.Feed(c.input);
  if (!c.screen.empty()) {
    EXPECT_EQ(t.Screen(), c.screen);
  }
  EXPECT_EQ(t.buffer.ViewTop, c.viewTop);
  EXPECT_EQ(t.buffer.CursorRow, c.cursorRow);
  EXPECT_EQ(t.buffer.HighestRow, c.highestRow);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(t.Row(row), text) << "buffer row " << row;
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

using R = std::vector<std::string>;
// Small buffers with only a few rows of history, so scrolling reaches the buffer's end after a few
// lines.
const TBufferSize kRows10Page4{.columns = 20, .rows = 10, .page = 4};
const TBufferSize kRows12Page5{.columns = 20, .rows = 12, .page = 5};

// A traced example, the first case: four lines leave the cursor on row 4. The 4-row page at view 0
// covers only rows 0..3, so the view moves to 1. The page then reads L2, L3, L4 and an empty row,
// and L1 stays on row 0 as history. In the default buffer, 199 line feeds reach row 199 with the
// view at 199 − 24 = 175. The 200th drops L1, so row 0 then holds L2.
INSTANTIATE_TEST_SUITE_P(
    Table, BufferScroll,
    testing::Values(
        ScrollCase{"the page slides down leaving history", kRows10Page4, etANSI, Lines(1, 4),
                   R{"L2", "L3", "L4", ""}, 1, 4, 4, {{0, "L1"}}},
        ScrollCase{"199 line feeds in 200 rows move no content", {}, etANSI, Lines(1, 199),
                   R{}, 175, 199, 199, {{0, "L1"}, {198, "L199"}}},
        ScrollCase{"the 200th line feed in 200 rows drops the oldest row", {}, etANSI, Lines(1, 200),
                   R{}, 175, 199, 199, {{0, "L2"}, {198, "L200"}, {199, ""}}},
        ScrollCase{"a region with a footer slides the page", kRows12Page5, etVT100,
                   "\x1b[5;1HFOOT\x1b[1;4r" + Lines(1, 6), R{"L4", "L5", "L6", "", "FOOT"}, 3, 6, 6,
                   {{0, "L1"}, {2, "L3"}}},
        ScrollCase{"a region with a footer at the end moves the content around it", kRows12Page5, etVT100,
                   "\x1b[5;1HFOOT\x1b[1;4r" + Lines(1, 20), R{"L18", "L19", "L20", "", "FOOT"}, 7, 10, 11,
                   {{0, "L11"}, {11, "FOOT"}}},
        ScrollCase{"a region with a header puts the leaving line into the history",
                   {.columns = 20, .rows = 12, .page = 4}, etVT100, "HEAD\x1b[2;4r\x1b[2;1H" + Lines(1, 5),
                   R{"HEAD", "L4", "L5", ""}, 3, 6, 6, {{0, "L1"}, {1, "L2"}, {2, "L3"}}},
        ScrollCase{"a window of 3 rows over a page of 6 follows the cursor",
                   {.columns = 20, .rows = 10, .page = 6, .visibleRows = 3}, etANSI, Lines(1, 4),
                   R{"L3", "L4", "", "", "", ""}, 2, 4, 5, {}},
        ScrollCase{"a window of 3 rows lets the page run past the end",
                   {.columns = 20, .rows = 10, .page = 6, .visibleRows = 3}, etANSI, Lines(1, 30),
                   R{"L29", "L30", ""}, 7, 9, 9, {{0, "L22"}}},
        ScrollCase{"a line feed below the region on the last row keeps the cursor there",
                   {.columns = 10, .rows = 4, .page = 4, .visibleRows = 8}, etVT100,
                   "A\r\nB\r\nC\r\nD\x1b[1;2r\x1b[4;1H\nE", R{"A", "B", "C", "E"}, 0, 3, 3, {}}),
    [](const auto& info) {
      // The names in this table contain spaces, and gtest accepts only letters, digits and
      // underscores in test names, so every other character becomes '_'.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Of 5000 lines, the 199 rows above the cursor's empty last row hold the newest ones: L(5000 −
// 198) = L4802 on row 0. Checking 0x13 (foreground 3 on background 1) in both the first and the
// last column shows that each scrolled-in row took the colours across its whole width.
TEST(BufferScrollLong, LongRunsKeepEveryRowInOrder) {
  // Thousands of scrolls slide the grids through their slack and copy them
  // back many times; the content must read as if each row had been moved.
  TTestTerminal t;
  t.buffer.SetDefaultColors(3, 1);
  t.Feed(Lines(1, 5000));
  for (int row = 0; row < 199; ++row) {
    ASSERT_EQ(t.Row(row), "L" + std::to_string(4802 + row)) << "row " << row;
    ASSERT_EQ(t.ColorAt(row, 0), 0x13) << "row " << row;
    ASSERT_EQ(t.ColorAt(row, 79), 0x13) << "row " << row;
  }
  EXPECT_EQ(t.Row(199), "");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// A client height of 0 leaves zero visible rows. Feeding the same bytes, a region change and a
// cursor-down of 9 must still move page, view and cursor exactly as in a window that shows the
// whole page.
TEST(BufferScrolling, AWindowOfNoHeightScrollsLikeOneShowingThePage) {
  TTestTerminal shown({.columns = 20, .rows = 15, .page = 5});
  TTestTerminal minimised({.columns = 20, .rows = 15, .page = 5});
  SetUpTerminal(minimised.buffer, {.ClientWidth = 20 * kCellWidth, .ClientHeight = 0, .Emulator = &minimised.emulator});
  ASSERT_EQ(minimised.buffer.VisibleRows, 0);
  for (TTestTerminal* t : {&shown, &minimised}) {
    t->Feed(Lines(1, 30));
    t->Execute(ecScrollRegion, 2, 4);
    t->Feed(Lines(31, 40) + "\x1b[9B" + Lines(41, 43));
  }
  EXPECT_EQ(minimised.Screen(), shown.Screen());
  EXPECT_EQ(minimised.buffer.ViewTop, shown.buffer.ViewTop);
  EXPECT_EQ(minimised.buffer.CursorRow, shown.buffer.CursorRow);
}

TEST(BufferScrolling, ALineFeedInTheRegionOnTheLastRowScrollsWhenThePageReachesPastTheEnd) {
  // A window of 3 rows over a page of 6 rows, its view scrolled so that the
  // page (and the region's bottom, row 4) lies past the end of the buffer; a
  // line feed on the last buffer row, inside the region, moves the content up.
  TTestTerminal t({.columns = 10, .rows = 8, .page = 6, .visibleRows = 3}, etVT100);
  t.Feed("\x1b[1;4r");
  t.buffer.ViewTop = 5;
  t.Feed("\x1b[1;1Hv\x1b[2;1Hw\x1b[3;1Hx\r\ny");
  // "\x1b[1;1H" addresses ViewTop, so v, w and x were written to rows 5, 6 and 7. The line feed on
  // row 7, the buffer's last, moved them up to rows 4, 5 and 6, and y landed on row 7 while the
  // view stayed at 5.
  EXPECT_EQ(t.buffer.CursorRow, 7);
  EXPECT_EQ(t.buffer.ViewTop, 5);
  EXPECT_EQ(t.Row(4), "v");
  EXPECT_EQ(t.Row(5), "w");
  EXPECT_EQ(t.Row(6), "x");
  EXPECT_EQ(t.Row(7), "y");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

// Three lines in a 3-row page scroll once, moving the view to 1. The new row 3 must be white on
// blue (0x47) from its first column to its last.
TEST(BufferScrolling, ALineScrolledInTakesTheCurrentColours) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 3});
  t.Feed("\x1b[37;44m" + Lines(1, 3));
  EXPECT_EQ(t.buffer.ViewTop, 1);
  EXPECT_EQ(t.ColorAt(3, 0), 0x47);
  EXPECT_EQ(t.ColorAt(3, 9), 0x47);
}

TEST(BufferScrolling, ALineFeedThatDoesNotScrollLeavesTheRowsColours) {
  // The cursor reaches the region's bottom row without scrolling in the same
  // batch as an earlier scroll: that row's colours stay as written.
  TTestTerminal t({.columns = 10, .rows = 20, .page = 3});
  // After this scroll the view is at 1, so "\x1b[3;1H" below addresses buffer row 3, the page's
  // and the region's bottom row.
  t.Feed(Lines(1, 3));  // scrolls once
  t.Feed("\x1b[3;1H\x1b[32mGREEN\x1b[2;1H\x1b[31m\n");
  EXPECT_EQ(t.buffer.CursorRow, t.buffer.ViewTop + 2);
  EXPECT_EQ(t.ColorAt(t.buffer.CursorRow, 0), 0x02);
  EXPECT_EQ(t.Row(t.buffer.CursorRow), "GREEN");
}

TEST(BufferScrolling, ALineFeedBelowThePageThatMakesTheViewFollowGivesTheRowTheCurrentColours) {
  // The cursor addressed below the page (and the region): the line feed keeps
  // it there and the view follows it down; the row it shows comes in blue.
  TTestTerminal t({.columns = 10, .rows = 40, .page = 5});
  // Row 8 (from 1) is buffer row 7, below the 5-row page at view 0. After the line feed the cursor
  // is still on row 7, and the view follows to 7 − 4 = 3. The text "old" stays, but the row now
  // shows white on blue.
  t.Feed("\x1b[8;1Hold\x1b[44m\n");
  EXPECT_EQ(t.buffer.CursorRow, 7);
  EXPECT_EQ(t.buffer.ViewTop, 3);
  EXPECT_EQ(t.ColorAt(7, 0), 0x47);
  EXPECT_EQ(t.ColorAt(7, 9), 0x47);
  EXPECT_EQ(t.Row(7), "old");
}

TEST(BufferScrolling, LineColoursDoNotDependOnHowTheBytesWereBatched) {
  // Scrolls, then line feeds that scroll nothing onto the region's bottom row
  // or below it, and line feeds that make the view follow the cursor, in
  // changing colours: the same bytes give the same cells whether the display
  // is updated once, after every byte, or at uneven points in between.
  const std::string bytes = "\x1b[32m" + Lines(1, 9) + "\x1b[8;1HGREEN\x1b[7;1H\x1b[31m\n" +  //
                            "\x1b[2;4r\x1b[4;1H" + Lines(10, 12) + "\x1b[7;1H\x1b[33mbelow\x1b[43m\n\n" +
                            "\x1b[3;1H\x1b[44m" + Lines(13, 15) + "\x1b[12;1H\x1b[45m\n\nx\x1b[0m\n";
  const TBufferSize size{.columns = 10, .rows = 30, .page = 8};
  // Compares the cells as shown, with their colours and attributes, plus the raw Colors bytes of
  // the whole grid, so a difference in history rows outside the page counts too.
  auto cells = [](const TTestTerminal& t) {
    return ScreenText(t.buffer, {.Colors = true, .Attrs = true}, {}) +
           std::string(reinterpret_cast<const char*>(t.buffer.Colors), t.buffer.CellCount);
  };
  TTestTerminal once(size);
  once.Feed(bytes);
  once.buffer.UpdateDisplay();
  // One-byte batches cut every escape sequence; the larger, uneven sizes cut the bytes at other
  // places. Every split must end with the same cells as one batch with a single update.
  for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{13}}) {
    TTestTerminal split(size);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      split.Feed(std::string_view(bytes).substr(at, step));
      split.buffer.UpdateDisplay();
    }
    EXPECT_EQ(cells(split), cells(once)) << "batches of " << step << " bytes";
  }
}

TEST(BufferScrolling, HistoryBrowsingGetsTheScrollRangeAsHighestRowGrows) {
  TTestTerminal t({.columns = 10, .rows = 40, .page = 5});
  // The scroll-back flag is on before the lines arrive. The range the window received last is the
  // one for the final HighestRow.
  t.buffer.SetScrollbackFlag(true);
  t.Feed(Lines(1, 7));
  ASSERT_FALSE(t.window.ranges.empty());
  // HighestRow 7 with 5 visible rows: range 1..3.
  EXPECT_EQ(t.window.ranges.back(), std::make_pair(1, 3));
  EXPECT_EQ(t.buffer.HighestRow, 7);
}

// ---- Clearing

TEST(BufferClearPage, WithRoomBelowTheOldPageStaysAboveAsHistory) {
  // The page held rows 0..4 at view 0. Clearing it moved the view and the cursor down a page's
  // height, to row 5, and left "one" and "two" above as history. The window gets one whole-area
  // invalidation followed by an update.
  TTestTerminal t({.columns = 20, .rows = 20, .page = 5});
  t.Feed("one\r\ntwo\x1b[2J");
  EXPECT_EQ(t.buffer.ViewTop, 5);
  EXPECT_EQ(t.buffer.CursorRow, 5);
  EXPECT_EQ(t.buffer.CursorCol, 0);
  EXPECT_EQ(t.Row(0), "one");
  EXPECT_EQ(t.Row(1), "two");
  EXPECT_EQ(t.Screen(), std::vector<std::string>(5, ""));
  ASSERT_FALSE(t.window.invalidations.empty());
  EXPECT_TRUE(t.window.invalidations.back().whole);
  EXPECT_GT(t.window.updates, 0);
}

// With the cursor on row 8 of 12, only three rows are left below, not the five a new page needs.
// The view ends at 12 − 5 = 7, and five line feeds from the last row pushed L1 to L5 out. The new
// page shows white on blue, from the SGR 44 fed earlier.
TEST(BufferClearPage, NearTheEndTheOldPageScrollsUpIntoTheHistory) {
  TTestTerminal t({.columns = 20, .rows = 12, .page = 5});
  t.Feed("\x1b[44m" + Lines(1, 8) + "last");
  ASSERT_EQ(t.buffer.ViewTop, 4);
  t.Feed("\x1b[2J");
  EXPECT_EQ(t.buffer.ViewTop, 7);
  EXPECT_EQ(t.buffer.CursorRow, 7);
  EXPECT_EQ(t.Screen(), std::vector<std::string>(5, ""));
  EXPECT_EQ(t.ColorAt(7, 0), 0x47);
  // Five line feeds from the last row pushed everything up five rows.
  EXPECT_EQ(t.Row(0), "L6");
  EXPECT_EQ(t.Row(2), "L8");
  EXPECT_EQ(t.Row(3), "last");
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

TEST(BufferClearAll, ResetsContentCursorAndViewButNotRegionTabsOrSavedCursor) {
  TTestTerminal t({.columns = 20, .rows = 30, .page = 5});
  // These default colours are set before an SGR sequence that sets other colours, so the test can
  // tell which of the two ClearAll fills with.
  t.buffer.SetDefaultColors(14, 1);
  t.Feed("\x1b[31;42;5m" + Lines(1, 12) + "\x1b[s\x1b[3g");
  t.Execute(ecScrollRegion, 2, 4);
  const auto tabs = t.buffer.HorzTabs;
  t.window.Clear();
  t.buffer.ClearAll();
  EXPECT_EQ(t.buffer.ViewTop, 0);
  EXPECT_EQ(t.buffer.CursorRow, 0);
  // HighestRow drops back to the last page row, 5 − 1. The blink attribute stays the current one,
  // but the cleared cells carry no attribute.
  EXPECT_EQ(t.buffer.HighestRow, 4);
  EXPECT_EQ(t.Row(0), "");
  EXPECT_EQ(t.ColorAt(0, 0), 0x21);  // the base colours of the last colour command
  EXPECT_EQ(t.ColorAt(29, 19), 0x21);
  EXPECT_EQ(t.AttrAt(0, 0), 0);
  EXPECT_EQ(t.buffer.ForeColor, 1);
  EXPECT_EQ(t.buffer.BackColor, 2);
  EXPECT_EQ(t.buffer.Attr, emuAttrBlink);
  EXPECT_EQ(t.buffer.RegionTop, 2);
  EXPECT_EQ(t.buffer.RegionBottom, 4);
  EXPECT_TRUE(t.buffer.SavedValid);
  EXPECT_EQ(t.buffer.HorzTabs, tabs);
  ASSERT_EQ(t.window.invalidations.size(), 1u);
  EXPECT_TRUE(t.window.invalidations[0].whole);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_EQ(t.window.reports[0].msg, TBufferWindow::twStatus);
}

// ---- Colours and cell size

TEST(BufferColors, DefaultColoursSetBaseAndInverseMarkColours) {
  TTestTerminal t;
  // Setting default colours sets both the current and the base colours, and makes the mark colours
  // their inverse. SetMarkColors(2, 9) takes the foreground first.
  t.buffer.SetDefaultColors(14, 4);
  EXPECT_EQ(t.buffer.ForeColor, 14);
  EXPECT_EQ(t.buffer.BaseForeColor, 14);
  EXPECT_EQ(t.buffer.BackColor, 4);
  EXPECT_EQ(t.buffer.BaseBackColor, 4);
  EXPECT_EQ(t.buffer.MarkBackColor, 14);
  EXPECT_EQ(t.buffer.MarkForeColor, 4);
  t.buffer.SetMarkColors(2, 9);
  EXPECT_EQ(t.buffer.MarkForeColor, 2);
  EXPECT_EQ(t.buffer.MarkBackColor, 9);
}

TEST(BufferCharSize, RecomputesTheVisibleSizeAndResetsTheRegion) {
  TTestTerminal t;
  t.Execute(ecScrollRegion, 3, 9);
  t.buffer.ClientWidth = 645;
  t.buffer.ClientHeight = 250;
  // SetCharSize takes the height first: 250 / 12 gives 20 rows and 645 / 9 gives 71 columns, with
  // the remainders dropped. The region goes back to the full page, 1..25. A zero size yields zero
  // visible rows and columns.
  t.buffer.SetCharSize(12, 9);
  EXPECT_EQ(t.buffer.VisibleRows, 20);
  EXPECT_EQ(t.buffer.VisibleColumns, 71);
  EXPECT_EQ(t.buffer.RegionTop, 1);
  EXPECT_EQ(t.buffer.RegionBottom, 25);
  t.buffer.SetCharSize(0, 0);
  EXPECT_EQ(t.buffer.VisibleRows, 0);
  EXPECT_EQ(t.buffer.VisibleColumns, 0);
}

TEST(BufferSetUp, DerivesTheVisibleSizeFromTheClientAreaAndBindsTheEmulator) {
  TTestTerminal t({.columns = 40, .rows = 60, .page = 20});
  t.Execute(ecScrollRegion, 3, 9);
  // Whole cells only: 130 / 6 gives 21 columns and 100 / 12 gives 8 rows. The region goes back to
  // 1..20, the full page.
  SetUpTerminal(t.buffer, {.ClientWidth = 130, .ClientHeight = 100, .CharWidth = 6, .CharHeight = 12,
                           .Emulator = &t.emulator});
  EXPECT_EQ(t.buffer.VisibleColumns, 21);  // whole cells of the new size in the new client area
  EXPECT_EQ(t.buffer.VisibleRows, 8);
  EXPECT_EQ(t.buffer.RegionTop, 1);
  EXPECT_EQ(t.buffer.RegionBottom, 20);
  t.Feed("\x1b[3;5Hx");  // only an emulator moves the cursor
  EXPECT_EQ(t.Row(2), "    x");

  // With no emulator bound, ESC and '[' are stored as plain characters after the x.
  SetUpTerminal(t.buffer, {.ClientWidth = 130, .ClientHeight = 100});  // unbound: bytes are text
  t.Feed("\x1b[");
  EXPECT_EQ(t.Row(2), "    x\x1b[");
}

TEST(BufferSetUp, OfCellsRefusesAClientAreaBeyondSixteenBits) {
  // The numbers show a cell of 8 × 16 pixels: 133 × 8 = 1064 and 4095 × 16 = 65520. A height of
  // 4096 × 16 or a width of 8192 × 8 reaches 65536, one more than 16 bits can hold.
  const auto fits = TTerminalSetup::OfCells(133, 4095);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->ClientWidth, 1064);
  EXPECT_EQ(fits->ClientHeight, 65520);
  EXPECT_FALSE(TTerminalSetup::OfCells(80, 4096).has_value());
  EXPECT_FALSE(TTerminalSetup::OfCells(8192, 25).has_value());
}

// ---- Invariants

TEST(BufferChecks, ANonBlinkingCellShowingAnotherColourThanWrittenIsReported) {
  TTestTerminal t({.columns = 10, .rows = 20, .page = 5});
  // 'b' is written blinking red (0x01). SGR 0 then gives 'n' the default white on black.
  t.Feed("\x1b[5;31mb\x1b[0mn");
  ASSERT_EQ(t.buffer.CheckInvariants(), "");
  t.buffer.Colors[0] = 0x11;  // the blinking cell in its hidden phase: sound
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
  // The non-blinking 'n' now shows 0x00 rather than the colour it was written with.
  t.buffer.Colors[1] = 0x00;
  EXPECT_EQ(t.buffer.CheckInvariants(), "a cell that does not blink shows another colour than it was written with");
}

TEST(BufferChecks, ABrokenFieldAbortsAtTheNextCommandInCheckingBuilds) {
  if (!TBuffer::kVerifiesCommands) GTEST_SKIP() << "only debug and sanitizer builds check after every command";
  // The "threadsafe" style runs each death test in a freshly started copy of the test program, as
  // the buffer may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TTestTerminal t;
  t.buffer.RegionTop = 0;
  EXPECT_DEATH(t.Execute(ecSetRendition), "invariant broken after command 16: scroll region outside the page");
  t.buffer.RegionTop = 1;
  // A repeated stop breaks the tab rule. The rendition command that follows does not catch it;
  // only the tab command after it does.
  t.buffer.HorzTabs[24] = t.buffer.HorzTabs[23];
  t.Execute(ecSetRendition);  // the tab lists are checked after tab commands only
  EXPECT_DEATH(t.Execute(ecTabControl, 6), "command 39: horizontal tab stops unsorted or repeated");
}

// ---- Handing changes to the window

TEST(BufferUpdateDisplay, InvalidatesTheDirtyRectangleOnceAndPostsTheStatus) {
  TTestTerminal t({.columns = 20, .rows = 40, .page = 5});
  // 'a' and 'b' fill columns 0..1 of row 0. 'c' lands at row 1, column 3. Their union reaches 4
  // cells right and 2 rows down, and the cursor ends at column 4, which is column 5 counted from
  // 1, as the status shows.
  t.Feed("ab\x1b[2;4Hc");
  t.buffer.UpdateDisplay();
  ASSERT_EQ(t.window.invalidations.size(), 1u);
  EXPECT_FALSE(t.window.invalidations[0].erase);
  EXPECT_EQ(t.window.invalidations[0].rect, (TRect{0, 0, 4 * kCellWidth, 2 * kCellHeight}));
  EXPECT_TRUE(t.window.scrolls.empty());
  EXPECT_EQ(t.buffer.DirtyRect, TRect{});
  ASSERT_EQ(t.window.reports.size(), 1u);
  const auto& status = t.window.reports[0];
  EXPECT_TRUE(status.posted);
  EXPECT_EQ(status.msg, 32336u);
  EXPECT_EQ(status.wParam, 2u + 256u * 5u);  // page row 2, 1-based column 5
  EXPECT_EQ(status.lParam, 1 + 65536 * 1);
  // A second update with nothing new invalidates nothing but still posts the status.
  t.window.Clear();
  t.buffer.UpdateDisplay();  // nothing new: only the status
  EXPECT_TRUE(t.window.invalidations.empty());
  EXPECT_EQ(t.window.reports.size(), 1u);
}

TEST(BufferUpdateDisplay, ScrollsTheRegionOnceForAllLineFeedsOfTheBatch) {
  TTestTerminal t({.columns = 20, .rows = 40, .page = 5});
  t.Execute(ecScrollRegion, 2, 4);
  // Row 4 is the region's bottom, so each of the three line feeds scrolls the region by one row.
  // PendingScrollY adds them up to three rows' height upwards.
  t.Feed("\x1b[4;1H\n\n\n");
  ASSERT_EQ(t.buffer.PendingScrollY, -3 * kCellHeight);
  t.window.Clear();
  t.buffer.UpdateDisplay();
  ASSERT_EQ(t.window.scrolls.size(), 1u);
  EXPECT_EQ(t.window.scrolls[0].dx, 0);
  EXPECT_EQ(t.window.scrolls[0].dy, -3 * kCellHeight);
  // The clip is the region only, page rows 2..4 counted from 1: pixel rows 1 × height to 4 ×
  // height.
  EXPECT_EQ(t.window.scrolls[0].clip, (TRect{0, 1 * kCellHeight, 20 * kCellWidth, 4 * kCellHeight}));
  // The strip the content left, one extra row, with erase.
  const auto& strip = t.window.invalidations.back();
  EXPECT_TRUE(strip.erase);
  EXPECT_EQ(strip.rect, (TRect{0, 4 * kCellHeight - 4 * kCellHeight, 20 * kCellWidth, 4 * kCellHeight}));
  ASSERT_EQ(t.window.positions.size(), 1u);
  EXPECT_EQ(t.window.positions[0], std::make_pair(false, true));
  EXPECT_EQ(t.buffer.PendingScrollY, 0);
  // Scroll, strip, positions, update, then the status report.
  EXPECT_EQ(t.window.calls, (std::vector<std::string>{"scroll", "invalidate", "positions", "update", "post"}));
}

TEST(BufferUpdateDisplay, InHistoryBrowsingTheWholeClientAreaScrollsAndTheStatusHasNoCursor) {
  TTestTerminal t({.columns = 20, .rows = 40, .page = 5});
  t.Execute(ecScrollRegion, 2, 4);
  t.Feed("\x1b[3;7H");
  t.buffer.SetScrollbackFlag(true);
  // PendingScrollY is set by hand, a downward move of two rows, so only UpdateDisplay's handling
  // of it is under test.
  t.buffer.PendingScrollY = 2 * kCellHeight;
  t.window.Clear();
  t.buffer.UpdateDisplay();
  ASSERT_EQ(t.window.scrolls.size(), 1u);
  // While browsing history, the clip is the whole client area of 5 rows, not the scroll region.
  EXPECT_EQ(t.window.scrolls[0].clip, (TRect{0, 0, 20 * kCellWidth, 5 * kCellHeight}));
  EXPECT_TRUE(t.window.invalidations.empty());  // moving down uncovers nothing to erase here
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_EQ(t.window.reports[0].wParam, 0u);
}

TEST(BufferPlaceCaret, OnlyWithTheFocusAndRelativeToTheView) {
  TTestTerminal t({.columns = 20, .rows = 40, .page = 5});
  // Six lines in a 5-row page leave the view at 2 and the cursor on row 6. "ab" moves the cursor
  // to column 2.
  t.Feed(Lines(1, 6) + "ab");
  t.buffer.PlaceCaret();
  EXPECT_TRUE(t.window.carets.empty());
  t.buffer.HasFocus = true;
  t.buffer.ViewLeft = 1;
  t.buffer.PlaceCaret();
  ASSERT_EQ(t.window.carets.size(), 1u);
  // The caret lies relative to the view: column 2 − ViewLeft 1 = 1 cell across, and row 6 −
  // ViewTop 2 = 4 cells down.
  EXPECT_EQ(t.window.carets[0], std::make_pair((2 - 1) * kCellWidth, 4 * kCellHeight));
}

}  // namespace
}  // namespace vk
