// View scrolling, scrollback mode, marking, copying and state save and
// restore of the terminal window (no port: data waits are in the port test).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/pty_pair.h"
#include "tests/terminal/terminal_window_fixture.h"

namespace vk::test {
namespace {

using namespace platform;

// Writes count lines "row 0\r\n", "row 1\r\n" and so on, so the cursor ends count rows down.
// Beyond 25 lines the view moves down and the earlier rows become history.
std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "row " + std::to_string(i) + "\r\n";
  return text;
}

// ---- Pixels to cells

TEST_F(TerminalWindowTest, PixelToCellEdgesBelongToTheCellBefore) {
  // Cells here are 6 by 12 pixels and the view origin is row 3, column 2, so each expected value
  // is a cell index plus that origin. Pixel 12 gives row 12 / 12 - 1 = 0 and column 12 / 6 - 1 =
  // 1, hence 3 and 3. Pixel 13 gives row 1 and column 2, hence 4 and 4.
  Create();
  term->Buffer.ViewTop = 3;
  term->Buffer.ViewLeft = 2;
  struct Case {
    const char* name;
    int pixel, row, col;
  };
  const Case cases[] = {
      {"origin", 0, 3, 2},
      {"negative counts as 0", -7, 3, 2},
      {"inside the first cell", 5, 3, 2},
      {"the first cell's far edge", 6, 3, 2},   // col: 6 is a multiple of the width 6
      {"just past it", 7, 3, 3},
      {"the row edge", 12, 3 + 0, 2 + 1},       // row: 12 is a multiple of 12; col: 12 / 6 - 1 = 1
      {"inside row 1", 13, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term->PixelToRow(c.pixel), c.row) << c.name;
    EXPECT_EQ(term->PixelToCol(c.pixel), c.col) << c.name;
  }
}

// ---- Scrollback mode and the view

TEST_F(TerminalWindowTest, ScrollbackBrowsesTheHistoryAndRestoresTheView) {
  // Entering scrollback saves the vertical bar's own range, max 9, and replaces it with one
  // covering the history, HighestRow - 25 + 1. Leaving scrollback restores the bar, the view top
  // and the cursor row, and reports the cursor again.
  Create(WS_VSCROLL);
  host.bars[SB_VERT] = {0, 9, 0};  // the range the window had before
  Write(Lines(60));
  const auto viewTop = term->Buffer.ViewTop;
  const auto cursorRow = term->Buffer.CursorRow;
  ASSERT_GT(viewTop, 0);
  Send(twToggleScrollback);
  EXPECT_TRUE(term->ScrollbackMode);
  EXPECT_TRUE(term->Buffer.ScrollbackOn);
  EXPECT_TRUE(term->HadVertBar);
  EXPECT_EQ(term->SavedVertMax, 9);
  EXPECT_EQ(host.bars[SB_VERT].Max, term->Buffer.HighestRow - 25 + 1);

  host.ClearRecords();
  Send(WM_KEYDOWN, VK_PRIOR);  // page up: VisibleRows rows
  EXPECT_EQ(term->Buffer.ViewTop, viewTop - 25);
  ASSERT_EQ(host.scrolls.size(), 1u);
  EXPECT_EQ(host.scrolls[0].dy, 25 * 12) << "the view scrolls the pixels, it does not repaint";
  EXPECT_EQ(host.bars[SB_VERT].Pos, viewTop - 25);
  Send(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(term->Buffer.ViewTop, 0);
  // SB_THUMBTRACK carries the thumb position in the high word of wParam, here 7.
  Send(WM_VSCROLL, SB_THUMBTRACK + 65536 * 7);
  EXPECT_EQ(term->Buffer.ViewTop, 7);
  Send(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(term->Buffer.ViewTop, 6);
  Send(WM_VSCROLL, SB_BOTTOM);
  // SB_BOTTOM stops at HighestRow - 25. The line-down requests below go one row further, but no
  // more.
  EXPECT_EQ(term->Buffer.ViewTop, term->Buffer.HighestRow - 25);
  Send(WM_VSCROLL, SB_LINEDOWN);
  Send(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(term->Buffer.ViewTop, term->Buffer.HighestRow - 25 + 1) << "not past the last history row";

  // Reports from the steps above are pumped and dropped, so only the report sent on leaving
  // scrollback is counted.
  Pump();
  reports.clear();
  Send(twToggleScrollback);
  EXPECT_FALSE(term->ScrollbackMode);
  EXPECT_EQ(term->Buffer.ViewTop, viewTop);
  EXPECT_EQ(term->Buffer.CursorRow, cursorRow);
  EXPECT_EQ(host.bars[SB_VERT].Max, 9) << "the bar's own range comes back";
  Pump();
  ASSERT_EQ(ReportsOf(twStatus).size(), 1u);
  EXPECT_NE(ReportsOf(twStatus)[0].wParam, 0u) << "the cursor is reported again";
}

// In scrollback the status report's wParam is 0, whereas outside it the cursor position makes it
// nonzero.
TEST_F(TerminalWindowTest, StatusInScrollbackCarriesRowAndColumnZero) {
  Create();
  Write("abc");
  Pump();
  reports.clear();
  Send(twToggleScrollback);
  Pump();
  ASSERT_EQ(ReportsOf(twStatus).size(), 1u);
  EXPECT_EQ(ReportsOf(twStatus)[0].wParam, 0u);
}

TEST_F(TerminalWindowTest, ViewEndWithLittleHistorySetsViewTopToOne) {
  // With only the empty page written, SB_BOTTOM in scrollback leaves ViewTop at 1 rather than 0.
  Create();
  Send(twToggleScrollback);
  Send(WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(term->Buffer.ViewTop, 1);
}

TEST_F(TerminalWindowTest, ScrollbackKeysMoveTheViewOnly) {
  // 240 pixels wide at 6 pixels a cell shows 40 of the 80 columns.
  host = FakeTerminalHost(240, 300);  // 40 columns of the 80
  Create();
  // The text is 4 * 11 + 5 = 49 characters, and the final CR puts the cursor at column 0. End asks
  // for 49 - 0 = 49 columns, but the view stops at 80 - 40 = 40.
  Write("0123456789 0123456789 0123456789 0123456789 01234\r");
  Send(twToggleScrollback);
  const auto cursor = term->Buffer.CursorCol;
  Send(WM_KEYDOWN, 0x23);  // End: right by LastNonBlank - CursorCol
  EXPECT_EQ(term->LastNonBlank(), 49);
  EXPECT_EQ(term->Buffer.ViewLeft, 40) << "cut where the last column shows";
  Send(WM_KEYDOWN, 0x24);  // Home
  EXPECT_EQ(term->Buffer.ViewLeft, 0);
  Send(WM_KEYDOWN, 0x27);  // Right
  EXPECT_EQ(term->Buffer.ViewLeft, 1);
  Send(WM_HSCROLL, SB_BOTTOM);
  EXPECT_EQ(term->Buffer.ViewLeft, 40);
  Send(WM_HSCROLL, SB_TOP);
  EXPECT_EQ(term->Buffer.ViewLeft, 0);
  // The keys and bar requests moved only the view; the cursor column is unchanged.
  EXPECT_EQ(term->Buffer.CursorCol, cursor);
}


// A window too small to show one cell still keeps the view on the buffer: the
// view's last origin is the last column (row), not one past it.
TEST_F(TerminalWindowTest, AWindowWithoutVisibleCellsKeepsTheViewInsideTheBuffer) {
  // With no visible cells, the furthest horizontal origin is column 79 of the 80. The furthest
  // vertical origin is row 24, the cursor row after Lines(24).
  Create();
  Write(Lines(24));
  host.Resize(0, 0);
  ASSERT_EQ(term->Buffer.VisibleColumns, 0);
  for (const WPARAM request : {WPARAM{SB_BOTTOM}, WPARAM{SB_PAGEDOWN}, WPARAM{SB_LINEDOWN}}) {
    Send(WM_HSCROLL, request);
    EXPECT_EQ(term->Buffer.ViewLeft, 79) << "horizontal request " << request;
  }
  Send(twToggleScrollback);
  for (int n = 0; n < 30; ++n) Send(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(term->Buffer.ViewTop, 24);
  EXPECT_EQ(term->Buffer.CheckInvariants(), "");
}
// LastNonBlank counts up to and including the last non-blank character, so "ab c" gives 4 and a
// blank row gives 0.
TEST_F(TerminalWindowTest, LastNonBlankOfABlankRowIsZero) {
  Create();
  EXPECT_EQ(term->LastNonBlank(), 0);
  Write("ab c");
  EXPECT_EQ(term->LastNonBlank(), 4);
}

// Outside scrollback the view moves only while the window is shorter than the page. At 120 / 12 =
// 10 visible rows, cursor row 24 is the last one shown, so ViewTop is 24 - 9 = 15; page up and
// page down then move between 0 and 15.
TEST_F(TerminalWindowTest, ViewOutsideScrollbackMovesOnlyWhenTheWindowIsShorterThanThePage) {
  Create();
  Send(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(term->Buffer.ViewTop, 0) << "the whole page shows";
  host.Resize(480, 120);  // 10 rows of the 25
  Write(Lines(24));
  const auto top = term->Buffer.ViewTop;
  ASSERT_EQ(top, 24 - 9);
  Send(WM_VSCROLL, SB_PAGEUP);  // a page: back to the page's top
  EXPECT_EQ(term->Buffer.ViewTop, 0);
  Send(WM_VSCROLL, SB_PAGEDOWN);  // a page: down to the last row
  EXPECT_EQ(term->Buffer.ViewTop, top);
}

// ---- Marking and copy

class MarkingTest : public TerminalWindowTest {
 protected:
  // Each marking test starts from "first line" on row 0, "second line" on row 1 and "third" on row
  // 2.
  void SetUp() override {
    Create();
    Write("first line\r\nsecond line\r\nthird");
  }
  // Pixel inside cell (col, row).
  static LPARAM Cell(int col, int row) { return Point(col * 6 + 3, row * 12 + 5); }
};

// The drag marks row 0 from column 6 to its end, 80 - 6 = 74 cells ("line" and 70 blanks), then
// row 1 before column 6 ("second"). Button-down captures the mouse and starts the mark timer;
// button-up releases both.
TEST_F(MarkingTest, DragMarksInReadingOrderAndCopyEndsEveryRowWithCrLf) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(6, 0));
  EXPECT_TRUE(term->Buffer.Marking);
  EXPECT_TRUE(host.captured);
  EXPECT_NE(term->Buffer.MarkTimer, 0);
  Send(WM_MOUSEMOVE, MK_LBUTTON, Cell(6, 1));
  Send(WM_LBUTTONUP, 0, Cell(6, 1));
  EXPECT_FALSE(host.captured);
  EXPECT_TRUE(term->Buffer.MarkValid);
  EXPECT_EQ(term->Buffer.MarkTimer, 0);
  Send(WM_COPY);
  EXPECT_EQ(host.clipboard, "line" + std::string(70, ' ') + "\r\nsecond\r\n");
}

// Dragging right to left on one row marks columns 1 to 4 of "second line", giving "econ".
TEST_F(MarkingTest, DraggingBackwardsMarksFromThePointToTheAnchor) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(5, 1));
  Send(WM_MOUSEMOVE, MK_LBUTTON, Cell(1, 1));
  Send(WM_LBUTTONUP, 0, Cell(1, 1));
  Send(WM_COPY);
  EXPECT_EQ(host.clipboard, "econ\r\n") << "one row: the characters before the end column";
}

// MK_SHIFT keeps the first click's anchor at column 0 of row 1 and extends the mark to column 3 of
// row 2. The copy holds all 80 cells of row 1, then "thi".
TEST_F(MarkingTest, ShiftClickExtendsThePreviousAnchorsMark) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(0, 1));
  Send(WM_LBUTTONUP, 0, Cell(0, 1));
  Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, Cell(3, 2));
  Send(WM_LBUTTONUP, 0, Cell(3, 2));
  Send(WM_COPY);
  EXPECT_EQ(host.clipboard, "second line" + std::string(69, ' ') + "\r\nthi\r\n");
}

// Without persistent marking, a new click invalidates the old mark so it is repainted away. After
// twSetPersistentMark 1, the same click invalidates nothing.
TEST_F(MarkingTest, ClickWithoutPersistentMarkRepaintsTheOldMarkAway) {
  host.ClearRecords();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(2, 0));
  EXPECT_FALSE(host.invalidated.empty());
  Send(WM_LBUTTONUP, 0, Cell(2, 0));
  Send(twSetPersistentMark, 1);
  host.ClearRecords();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(2, 0));
  EXPECT_TRUE(host.invalidated.empty());
  Send(WM_LBUTTONUP, 0, Cell(2, 0));
}

// WM_COPY with no mark leaves the clipboard alone. A clipboard failure sends twError with
// errOutOfMemory and lParam 1, the value the component handles as a copy failure rather than a
// capture failure.
TEST_F(MarkingTest, CopyWithoutAMarkDoesNothingAndAFailureReportsInsufficientMemory) {
  host.clipboard = "untouched";
  Send(WM_COPY);
  EXPECT_EQ(host.clipboard, "untouched");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(0, 0));
  Send(WM_MOUSEMOVE, MK_LBUTTON, Cell(4, 0));
  Send(WM_LBUTTONUP, 0, Cell(4, 0));
  host.clipboardFails = true;
  Send(WM_COPY);
  const auto errors = ReportsOf(twError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].wParam, 0xFFF8u);  // errOutOfMemory (-8) as a 16-bit word
  EXPECT_EQ(errors[0].lParam, 1);
}

// Ten rows (120 pixels) show. Moving below the window with the button down turns MarkAutoScroll
// on. Each mark timer tick then moves the view 1 row while the mouse is up to 20 pixels outside,
// and 3 rows beyond that, downward below the window and upward above it. Moving back inside turns
// it off.
TEST_F(MarkingTest, DraggingBelowTheWindowAutoScrollsOneOrThreeRows) {
  host.Resize(480, 120);  // 10 of the 25 page rows show
  Write(Lines(30));
  Send(twToggleScrollback);
  Send(WM_VSCROLL, SB_TOP);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, Cell(0, 0));
  Send(WM_MOUSEMOVE, MK_LBUTTON, Point(10, 120 + 5));
  EXPECT_TRUE(term->Buffer.MarkAutoScroll);
  struct Step {
    int y;
    int rows;
  };
  for (const Step step : {Step{120 + 20, 1}, Step{120 + 21, 3}, Step{-20, -1}, Step{-21, -3}}) {
    const auto before = term->Buffer.ViewTop;
    host.mouseX = 10;
    host.mouseY = step.y;
    Send(WM_TIMER, kMarkTimerId);
    EXPECT_EQ(term->Buffer.ViewTop - before, step.rows) << "y " << step.y;
  }
  Send(WM_MOUSEMOVE, MK_LBUTTON, Point(10, 60));
  EXPECT_FALSE(term->Buffer.MarkAutoScroll);
  Send(WM_LBUTTONUP, 0, Point(10, 60));
}

// ---- State save and restore

TEST_F(TerminalWindowTest, SaveAndRestoreCarryContentStateAndCapture) {
  // Saving returns a state block and closes a running capture. A new window restored from the
  // block gets back the text, cursor, font with its 8-pixel cell width and half duplex. It also
  // reopens the capture for appending, so one more write completes "kept\r\ntext!".
  vk::test::TempDir dir;
  const std::string capture = dir / "cap.txt";
  Create();
  Send(WM_SETFONT, kFixed8x16, 1);
  Send(twSetHalfDuplex, 1);
  // wParam 1 with the file path in lParam starts a capture, and 0 is returned on success.
  ASSERT_EQ(Send(twCapture, 1, reinterpret_cast<LPARAM>(capture.c_str())), 0);
  Write("kept\r\ntext");
  auto* block = reinterpret_cast<TTerminalState*>(Send(twSaveRestore, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(term->Buffer.Capturing) << "the save closes a running capture";
  // The first window is gone before the restore, so the restored state comes only from the block.
  DestroyWindow(hwnd);

  Create();
  Send(twSaveRestore, 1, reinterpret_cast<LPARAM>(block));
  EXPECT_EQ(Row(0).substr(0, 4), "kept");
  EXPECT_EQ(Row(1).substr(0, 4), "text");
  EXPECT_EQ(term->Buffer.CursorRow, 1);
  EXPECT_EQ(term->Buffer.CursorCol, 4);
  EXPECT_EQ(term->Font, kFixed8x16);
  EXPECT_EQ(term->Buffer.CharWidth, 8);
  EXPECT_TRUE(term->HalfDuplex);
  EXPECT_TRUE(term->Buffer.Capturing) << "reopened for appending";
  EXPECT_EQ(term->Buffer.CheckInvariants(), "");
  Write("!");
  DestroyWindow(hwnd);
  std::ifstream in(capture, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "kept\r\ntext!");
}

}  // namespace
}  // namespace vk::test
