// The terminal window without a port: creation, the requests of the terminal
// component and their answers, fonts, sizes and scroll ranges, focus and
// caret, painting, blinking.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "tests/terminal/terminal_window_fixture.h"

namespace vk::test {
namespace {

using namespace platform;

// ---- Creation and the class

TEST(TerminalClass, EachNameRegistersOnceAndOnlyTheTwoNamesExist) {
  RegisterTerminalClass(kTerminalClassName);  // another test may have been first
  // Registering a name that is already registered returns false. A different class name is neither
  // registered nor accepted, so CreateTerminalWindow answers 0 for it.
  EXPECT_FALSE(RegisterTerminalClass(kTerminalClassName));
  EXPECT_TRUE(IsTerminalClassRegistered(kTerminalClassName));
  EXPECT_FALSE(RegisterTerminalClass("awComWindow"));
  EXPECT_FALSE(IsTerminalClassRegistered("awComWindow"));
  FakeTerminalHost host;
  EXPECT_EQ(CreateTerminalWindow("awComWindow", host), 0u);
}

// The buffer is 200 rows of 80 columns with a page of 25. The fixture's 480 x 300 client area
// shows exactly that page in 6 x 12 cells, so no scroll range is needed and both range flags stay
// off.
TEST_F(TerminalWindowTest, CreationSetsUpBufferFontBlinkAndNoRanges) {
  Create();
  const TBuffer& b = term->Buffer;
  EXPECT_EQ(b.Columns, 80);
  EXPECT_EQ(b.Rows, 200);
  EXPECT_EQ(b.PageHeight, 25);
  EXPECT_EQ(term->Font, kSystemFixedFont);
  EXPECT_EQ(term->FontHeight, 12);
  EXPECT_EQ(term->FontWidth, 6);
  EXPECT_EQ(b.CharHeight, 12);
  EXPECT_EQ(b.CharWidth, 6);
  EXPECT_EQ(b.VisibleRows, 25);
  EXPECT_EQ(b.VisibleColumns, 80);
  EXPECT_FALSE(term->VertRangeOn);
  EXPECT_FALSE(term->HorzRangeOn);
  EXPECT_FALSE(term->HasFocus);
  EXPECT_EQ(term->DefaultProc, &DefWindowProc);
  EXPECT_TRUE(TimeUntilNextTimer().has_value()) << "the blink timer runs";
  EXPECT_EQ(b.Window != nullptr, true);
}

// Destroying the window undoes what creation set up: the terminal lookup answers null, the host's
// window handle goes back to 0 and no timer is pending. The fixture destructor then skips
// DestroyWindow, because IsWindow fails.
TEST_F(TerminalWindowTest, FinalDestroyForgetsTheTerminalAndStopsTheBlink) {
  Create();
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(TerminalOf(hwnd), nullptr);
  EXPECT_EQ(host.window, 0u);
  EXPECT_FALSE(TimeUntilNextTimer().has_value());
}

// ---- Requests and answers

TEST_F(TerminalWindowTest, RequestAnswers) {
  Create(tsWantTabs);
  // The cell size is packed as width * 256 + height, here 6 * 256 + 12.
  EXPECT_EQ(Send(twGetCellSize), 6 * 256 + 12);
  // The two dialog codes differ only by 2, the bit that tsWantTabs adds. The answer is taken from
  // the host's style at each request, so changing the style alone changes it.
  EXPECT_EQ(Send(WM_GETDLGCODE), 135);
  host.SetStyle(0);
  EXPECT_EQ(Send(WM_GETDLGCODE), 133);
  EXPECT_EQ(Send(WM_GETFONT), static_cast<LRESULT>(kSystemFixedFont));
  // twSetColors takes foreground 11 and background 4. twPalette with wParam 2 returns them as
  // background * 65536 + foreground, and the mark foreground becomes the background value 4.
  Send(twSetColors, 11, 4);
  EXPECT_EQ(Send(twPalette, 2), 4 * 65536 + 11);
  EXPECT_EQ(term->Buffer.MarkForeColor, 4) << "marked text takes the inverse colours";
  Send(twSetMarkColors, 2, 3);
  EXPECT_EQ(term->Buffer.MarkForeColor, 2);
  EXPECT_EQ(term->Buffer.MarkBackColor, 3);
  Send(twSetPersistentMark, 1);
  EXPECT_TRUE(term->PersistentMark);
  Send(twSetHalfDuplex, 1);
  EXPECT_TRUE(term->HalfDuplex);
  // The two data requests only store the pointer in lParam: key hook data on the terminal,
  // emulator data on its buffer.
  int data = 0;
  Send(twSetKeyEmuData, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(term->KeyEmuData, &data);
  Send(twSetEmuData, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(term->Buffer.EmuData, &data);
}

TEST_F(TerminalWindowTest, BufferSizeAnswersTheAllocationCode) {
  Create();
  struct Case {
    const char* name;
    WPARAM page;
    int rows, columns;
    LRESULT answer;
  };
  // lParam carries rows in its low word and columns in its high word, and wParam carries the page
  // height. Refused sizes leave the buffer as it was, so after the loop it holds the last accepted
  // one, 100 x 40 with page 10. 600 x 120 = 72000 cells is refused while 500 x 131 = 65500 passes,
  // so the total cell count is limited as well as the columns.
  const Case cases[] = {
      {"134 columns", 25, 200, 134, errBadArgument},
      {"fewer rows than the page", 25, 24, 80, errBadArgument},
      {"600 x 120 cells", 25, 600, 120, errBadArgument},
      {"500 x 131 cells", 25, 500, 131, 0},
      {"100 x 40, page 10", 10, 100, 40, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(twSetBufferSize, c.page, c.rows + 65536 * c.columns), c.answer) << c.name;
  }
  EXPECT_EQ(term->Buffer.Rows, 100);
  EXPECT_EQ(term->Buffer.Columns, 40);
  EXPECT_EQ(term->Buffer.PageHeight, 10);
}

TEST_F(TerminalWindowTest, PaletteIsTakenAndCopied) {
  Create();
  std::array<std::uint32_t, 16> colours{};
  // Each entry i * 0x010101 is distinct, so a shifted or partial copy fails the comparison. wParam
  // 0 hands the sixteen colours in, and wParam 1 copies them back out.
  for (std::uint32_t i = 0; i < 16; ++i) colours[i] = 0x010101 * i;
  Send(twPalette, 0, reinterpret_cast<LPARAM>(colours.data()));
  std::array<std::uint32_t, 16> copy{};
  Send(twPalette, 1, reinterpret_cast<LPARAM>(copy.data()));
  EXPECT_EQ(copy, colours);
}

TEST_F(TerminalWindowTest, GridReferencesFollowTheGridsAfterScrolls) {
  Create();
  // TGridRefs holds the addresses of the buffer's grid pointers, not the grids themselves.
  // Dereferencing it after the grids have moved therefore still reaches the live arrays.
  TGridRefs refs;
  Send(twGetGrids, 0, reinterpret_cast<LPARAM>(&refs));
  ASSERT_NE(refs.Chars, nullptr);
  // 300 lines push the content past the buffer's end: the grids move.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last";
  Write(text);
  const TBuffer& b = term->Buffer;
  EXPECT_EQ(*refs.Chars, b.Chars);
  EXPECT_EQ(*refs.Colors, b.Colors);
  EXPECT_EQ(*refs.Attrs, b.Attrs);
  // The cursor row is read through the reference, so this check passes only if the reference
  // follows the moved grid.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(*refs.Chars) + b.CursorRow * b.Columns, 4), "last");
}

TEST_F(TerminalWindowTest, WriteTextWaitsForUpdateWhichScrollsAndReports) {
  Create();
  const std::string text = "a\r\nb";
  // twWriteText puts the bytes into the grids at once. Invalidation and the status report wait for
  // twUpdate.
  Send(twWriteText, text.size(), reinterpret_cast<LPARAM>(text.data()));
  EXPECT_EQ(Row(0).substr(0, 1), "a");
  EXPECT_TRUE(host.invalidated.empty()) << "nothing is shown before twUpdate";
  Send(twUpdate);
  ASSERT_FALSE(host.invalidated.empty());
  // The status report is posted, so it reaches the recording procedure only after Pump. After
  // "a\r\nb" the cursor is at zero-based row 1, column 1, and both packed fields of wParam read 2.
  Pump();
  ASSERT_EQ(ReportsOf(twStatus).size(), 1u);
  EXPECT_EQ(ReportsOf(twStatus)[0].wParam, 2u + 256u * 2u) << "row 2, column 2";
  EXPECT_EQ(ReportsOf(twStatus)[0].lParam, 1 + 65536);
}

TEST_F(TerminalWindowTest, ABatchThatScrollsRepaintsTheWholeScrolledArea) {
  Create();
  // Scrolls by a row, then writes on the top row: that cell's rectangle is in
  // the new view, so moving it with the pixels would put it a row too high.
  Write(std::string(30, '\n'));
  host.ClearRecords();
  Write("\n\x1b[1;1Htop");  // no emulator: the escape is text, the LF scrolls
  ASSERT_EQ(host.scrolls.size(), 1u);
  bool whole = false;
  // Entries without a rectangle are skipped. The check passes if any invalidated rectangle equals
  // the clip of the single scroll.
  for (const auto& rect : host.invalidated) whole |= rect && *rect == host.scrolls[0].clip;
  EXPECT_TRUE(whole);
}

TEST_F(TerminalWindowTest, ClearPageKeepsHistoryClearAllResets) {
  Create();
  Write("old text");
  // Clearing the page (0) moves the view one page down to row 25, so the old text stays above as
  // history. Clearing all (1) blanks the rows and resets the view to 0.
  Send(twClear, 0);
  EXPECT_EQ(term->Buffer.ViewTop, 25);
  EXPECT_EQ(Row(0).substr(0, 8), "old text");
  EXPECT_EQ(Send(twGetViewTop), 25);
  Send(twClear, 1);
  EXPECT_EQ(term->Buffer.ViewTop, 0);
  EXPECT_EQ(Row(0).substr(0, 8), std::string(8, ' '));
}

TEST_F(TerminalWindowTest, DefaultProcedureIsReplaceable) {
  Create();
  // The counter is static because a lambda turned into a plain function pointer by unary + cannot
  // capture.
  static int calls = 0;
  auto proc = +[](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    ++calls;
    return 77;
  };
  Send(twSetDefProc, 0, reinterpret_cast<LPARAM>(proc));
  // A message the window does not handle goes to the replaced procedure, whose 77 becomes the
  // result. twSetDefProc with wParam 1 and no procedure restores DefWindowProc.
  EXPECT_EQ(Send(WM_USER + 5), 77);
  EXPECT_EQ(calls, 1);
  Send(twSetDefProc, 1, 0);
  EXPECT_EQ(term->DefaultProc, &DefWindowProc);
}

TEST_F(TerminalWindowTest, WithoutADispatcherNothingIsPulledOrSent) {
  Create();
  Send(twSetDispatcher, 12345);  // an empty registry slot
  EXPECT_EQ(term->Dispatcher, nullptr);
  // With no dispatcher bound, a typed character is neither sent nor echoed, and a data notice
  // pulls nothing, so row 0 stays blank.
  Send(WM_CHAR, 'x');
  Send(msgTriggerAvail, 10);
  EXPECT_EQ(Row(0).substr(0, 1), " ");
}

// ---- Fonts

TEST_F(TerminalWindowTest, ProportionalFontIsRefusedFixedFontAnswersThePreviousOne) {
  Create();
  // A proportional font is refused with 0 and leaves font and cells as they were. An accepted
  // fixed font answers the handle it replaced and resizes the cells to 8 x 16.
  EXPECT_EQ(Send(WM_SETFONT, kProportional, 1), 0);
  EXPECT_EQ(term->Font, kSystemFixedFont);
  EXPECT_EQ(term->Buffer.CharWidth, 6);
  EXPECT_EQ(Send(WM_SETFONT, kFixed8x16, 1), static_cast<LRESULT>(kSystemFixedFont));
  EXPECT_EQ(term->Font, kFixed8x16);
  EXPECT_EQ(term->Buffer.CharHeight, 16);
  EXPECT_EQ(term->Buffer.CharWidth, 8);
  EXPECT_EQ(Send(WM_SETFONT, 0, 1), static_cast<LRESULT>(kFixed8x16)) << "0 is the system font";
  EXPECT_EQ(Send(WM_SETFONT, 99, 1), 0) << "an unknown handle";
}

TEST_F(TerminalWindowTest, NewFontWhileFocusedMakesTheCaretAgain) {
  Create();
  Send(WM_SETFOCUS);
  // While focused, a font change rebuilds the caret in the new cell size.
  Send(WM_SETFONT, kFixed8x16, 1);
  EXPECT_TRUE(host.caretShown);
  EXPECT_EQ(host.caretWidth, 8);
  EXPECT_EQ(host.caretHeight, 16);
}

// ---- Sizes and scroll ranges

TEST_F(TerminalWindowTest, WindowLargerThanThePageShrinksToIt) {
  // The host is replaced before Create, so the window starts at 700 x 400. That exceeds the page,
  // so it resizes itself to 480 x 300.
  host = FakeTerminalHost(700, 400);
  Create();
  ASSERT_FALSE(host.resizes.empty());
  EXPECT_EQ(host.resizes.back(), std::make_pair(480, 300));
  EXPECT_EQ(term->Buffer.ClientWidth, 480);
  EXPECT_EQ(term->Buffer.ClientHeight, 300);
  EXPECT_EQ(term->Buffer.VisibleRows, 25);
}

TEST_F(TerminalWindowTest, IntegralStylesTrimToWholeCells) {
  // 389 x 245 pixels hold 64 whole columns (384 pixels) and 20 whole rows (240 pixels). The
  // integral styles cut the client area to exactly that.
  host = FakeTerminalHost(389, 245);
  Create(tsIntegralHeight | tsIntegralWidth);
  EXPECT_EQ(term->Buffer.ClientWidth, 384);
  EXPECT_EQ(term->Buffer.ClientHeight, 240);
  EXPECT_EQ(term->Buffer.VisibleColumns, 64);
  EXPECT_EQ(term->Buffer.VisibleRows, 20);
}

// Without those styles no resize is requested. The visible counts are still whole cells: 389 / 6 =
// 64 and 245 / 12 = 20.
TEST_F(TerminalWindowTest, WithoutIntegralStylesPartialCellsStay) {
  host = FakeTerminalHost(389, 245);
  Create();
  EXPECT_TRUE(host.resizes.empty());
  EXPECT_EQ(term->Buffer.ClientWidth, 389);
  EXPECT_EQ(term->Buffer.VisibleColumns, 64);
  EXPECT_EQ(term->Buffer.VisibleRows, 20);
}

TEST_F(TerminalWindowTest, AutoScrollStylesKeepRangesWhenThePageDoesNotFit) {
  // Each scroll maximum is the part that does not fit: 25 - 10 = 15 rows and 80 - 40 = 40 columns.
  // Growing to the full page turns both ranges off.
  host = FakeTerminalHost(240, 120);  // 40 x 10 cells
  Create(tsAutoScrollHorz | tsAutoScrollVert);
  EXPECT_TRUE(term->VertRangeOn);
  EXPECT_TRUE(term->HorzRangeOn);
  EXPECT_EQ(host.bars[SB_VERT].Max, 25 - 10);
  EXPECT_EQ(host.bars[SB_HORZ].Max, 80 - 40);
  host.Resize(480, 300);
  EXPECT_FALSE(term->VertRangeOn);
  EXPECT_FALSE(term->HorzRangeOn);
  EXPECT_EQ(host.bars[SB_VERT].Max, 0);
}

TEST_F(TerminalWindowTest, MaximumSizeIsThePagePlusTheFrame) {
  // The expected maxima add 4 pixels of frame on each side of the 480 x 300 page, plus 18 of
  // height for the caption. The tracking limit equals the maximum size.
  Create(WS_CAPTION | WS_THICKFRAME);
  MINMAXINFO info{};
  Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMaxSize.x, 480 + 2 * 4);
  EXPECT_EQ(info.ptMaxSize.y, 300 + 2 * 4 + 18);
  EXPECT_EQ(info.ptMaxTrackSize.x, info.ptMaxSize.x);
  // A screen narrower than the framed page caps the answered width.
  host.frame.ScreenWidth = 300;
  host.SetStyle(WS_BORDER);
  Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMaxSize.x, 300) << "limited to the screen";
  EXPECT_EQ(info.ptMaxSize.y, 300 + 2 * 4) << "a plain border: sizing frame, no caption";
}

TEST_F(TerminalWindowTest, ShrinkingTheWindowMovesTheViewDownNotPastTheCursor) {
  Create();
  Write(std::string(5, '\n'));  // cursor on row 5
  host.Resize(480, 120);        // 25 -> 10 rows
  EXPECT_EQ(term->Buffer.VisibleRows, 10);
  EXPECT_EQ(term->Buffer.ViewTop, 5) << "15 rows fewer, but only as far as the cursor";
  // Back at 25 rows the whole page fits again, so the view top returns to 0.
  host.Resize(480, 300);
  EXPECT_EQ(term->Buffer.ViewTop, 0);
}

TEST_F(TerminalWindowTest, DisplaySizeResizesTheClientArea) {
  Create();
  // 64 x 20 cells become a client area of 64 * 6 by 20 * 12 pixels. The scroll region's bottom
  // stays at the page height 25, not the 20 displayed rows.
  Send(twSetDisplaySize, 64, 20);
  ASSERT_FALSE(host.resizes.empty());
  EXPECT_EQ(host.resizes.back(), std::make_pair(64 * 6, 20 * 12));
  EXPECT_EQ(term->Buffer.RegionBottom, 25);
}

// ---- Focus and caret

TEST_F(TerminalWindowTest, FocusShowsTheCaretOnTheCursorAndReports) {
  Create();
  // "abc\r\nde" leaves the cursor at column 2 of row 1, so the caret goes to 2 * 6, 1 * 12.
  // Earlier reports are pumped and cleared, so only the one posted by focusing is counted.
  Write("abc\r\nde");
  Pump();
  reports.clear();
  Send(WM_SETFOCUS);
  EXPECT_TRUE(term->HasFocus);
  EXPECT_TRUE(term->Buffer.HasFocus);
  EXPECT_TRUE(host.caretShown);
  EXPECT_EQ(host.caretWidth, 6);
  EXPECT_EQ(host.caretHeight, 12);
  EXPECT_EQ(host.caretX, 2 * 6);
  EXPECT_EQ(host.caretY, 1 * 12);
  Pump();
  EXPECT_EQ(ReportsOf(twStatus).size(), 1u);
  // Losing focus destroys the caret rather than only hiding it.
  Send(WM_KILLFOCUS);
  EXPECT_FALSE(term->HasFocus);
  EXPECT_FALSE(host.caretExists);
}

TEST_F(TerminalWindowTest, MouseActivationTakesTheFocusOnce) {
  Create();
  // Mouse activation asks the host for focus only while the window lacks it.
  Send(WM_MOUSEACTIVATE);
  EXPECT_EQ(host.focusRequests, 1);
  Send(WM_SETFOCUS);
  Send(WM_MOUSEACTIVATE);
  EXPECT_EQ(host.focusRequests, 1);
}

// ---- Painting

struct PaintedRun {
  std::int32_t x, y;
  std::string text;
  std::uint32_t fore, back;
  bool operator==(const PaintedRun&) const = default;
};

// Records every text run and fill handed to the painter, so tests compare what was drawn without
// pixels.
class RecordingPainter : public TCellPainter {
 public:
  void TextRun(std::int32_t x, std::int32_t y, const std::uint8_t* chars, std::size_t count, std::uint32_t fore,
               std::uint32_t back) override {
    runs.push_back({x, y, std::string(reinterpret_cast<const char*>(chars), count), fore, back});
  }
  void Fill(const TRect& rect, std::uint32_t color) override { fills.emplace_back(rect, color); }
  std::vector<PaintedRun> runs;
  std::vector<std::pair<TRect, std::uint32_t>> fills;
};

class TerminalPaintTest : public TerminalWindowTest {
 protected:
  // Each Write stores the colours in force with its cells. Row 0 gets "ab" in 7 on 0, "CD" in 14
  // on 1, then "e" in 7 on 0.
  void SetUp() override {
    Create();
    Write("ab");
    term->Buffer.ForeColor = 14;
    term->Buffer.BackColor = 1;
    Write("CD");
    term->Buffer.ForeColor = 7;
    term->Buffer.BackColor = 0;
    Write("e");
  }
  std::vector<PaintedRun> Paint(TRect rect) {
    RecordingPainter painter;
    TPaintRequest request{rect, &painter};
    Send(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
    return painter.runs;
  }
  // These are the colours the runs are expected to carry for palette entries 7, 0, 14 and 1.
  static constexpr std::uint32_t kSilver = 0xC0C0C0, kBlack = 0, kCyan = 0x00FFFF, kMaroon = 0x800000;
};

TEST_F(TerminalPaintTest, OneRunPerNeighbouringCellsOfOneColour) {
  // Rectangles are left, top, right, bottom in pixels, and 5 * 6 spans the five written cells. The
  // colour change at column 2 splits them into runs that start at column * 6.
  const auto runs = Paint({0, 0, 5 * 6, 12});
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], (PaintedRun{0, 0, "ab", kSilver, kBlack}));
  EXPECT_EQ(runs[1], (PaintedRun{12, 0, "CD", kCyan, kMaroon}));
  EXPECT_EQ(runs[2].x, 24);
  EXPECT_EQ(runs[2].text.substr(0, 1), "e");
}

TEST_F(TerminalPaintTest, OnlyTheUpdateRectanglesCellsArePainted) {
  const auto runs = Paint({12, 0, 18, 12 * 2});  // columns 2..3, rows 0..2
  for (const PaintedRun& run : runs) {
    EXPECT_GE(run.x, 12);
    EXPECT_LE(run.x + 6 * static_cast<int>(run.text.size()), 24);
  }
  EXPECT_TRUE(Paint({0, 10, 480, 10}).empty()) << "an empty rectangle";
}

TEST_F(TerminalPaintTest, OneCellAloneInItsOwnColoursEvenWhenMarked) {
  term->Buffer.MarkValid = true;
  term->Buffer.MarkStartRow = 0;
  term->Buffer.MarkEndRow = 0;
  term->Buffer.MarkStartCol = 0;
  term->Buffer.MarkEndCol = 5;
  // Pixels 12 to 18 are column 2 alone, painted in the cell's own colours although it lies inside
  // the mark.
  const auto runs = Paint({12, 0, 18, 12});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (PaintedRun{12, 0, "C", kCyan, kMaroon}));
  // Over the whole span the mark overrides the cell colours, giving black on silver, the default 7
  // on 0 swapped.
  const auto marked = Paint({0, 0, 5 * 6, 12});
  ASSERT_FALSE(marked.empty());
  EXPECT_EQ(marked[0], (PaintedRun{0, 0, "abCDe", kBlack, kSilver})) << "the mark colours, one run";
}

TEST_F(TerminalPaintTest, RowsPastTheBufferAreNotDrawn) {
  // The buffer shrinks to 2 rows of 80 with a page of 2. A full-area paint must still draw those
  // rows but nothing from y = 24 down.
  Send(twSetBufferSize, 2, 2 + 65536 * 80);
  const auto runs = Paint({0, 0, 480, 300});
  ASSERT_FALSE(runs.empty());
  for (const PaintedRun& run : runs) EXPECT_LT(run.y, 2 * 12);
}

TEST_F(TerminalPaintTest, EraseFillsTheClientAreaWithTheBackground) {
  RecordingPainter painter;
  TPaintRequest request{{0, 0, 480, 300}, &painter};
  // Erasing answers 1 and makes one fill in the colour of background index 0.
  EXPECT_EQ(Send(WM_ERASEBKGND, 0, reinterpret_cast<LPARAM>(&request)), 1);
  ASSERT_EQ(painter.fills.size(), 1u);
  EXPECT_EQ(painter.fills[0].second, kBlack);
}

// ---- Blinking

TEST_F(TerminalWindowTest, BlinkStepTogglesBlinkingCellsAndInvalidatesTheirSpan) {
  Create();
  // The cursor ends at column 2 of row 1, so the blinking "xy" lands in cells 82 and 83 of the
  // 80-column grid.
  Write("\r\n  ");
  term->Buffer.Attr = emuAttrBlink;
  term->Buffer.ForeColor = 14;
  term->Buffer.BackColor = 4;
  Write("xy");
  term->Buffer.Attr = 0;
  const std::size_t cell = 80 + 2;
  // Each colour byte keeps the background in its high nibble and the foreground in its low one, so
  // 4 and 14 give 0x4E. The hidden step sets the foreground to the background, giving 0x44.
  ASSERT_EQ(term->Buffer.Colors[cell], 0x4E);
  host.ClearRecords();
  Send(WM_TIMER, kBlinkTimerId);
  EXPECT_EQ(term->Buffer.Colors[cell], 0x44) << "hidden: background on background";
  EXPECT_EQ(term->Buffer.Colors[cell + 1], 0x44);
  EXPECT_EQ(term->Buffer.Colors[cell - 1] & 0x0F, 7) << "a plain cell keeps its colour";
  // Only the blinking span is invalidated. Columns 2 to 3 of row 1 are pixels 12 to 24 across and
  // 12 to 24 down.
  ASSERT_EQ(host.invalidated.size(), 1u);
  EXPECT_EQ(*host.invalidated[0], (TRect{12, 12, 24, 24}));
  // The second tick restores the stored foreground.
  Send(WM_TIMER, kBlinkTimerId);
  EXPECT_EQ(term->Buffer.Colors[cell], 0x4E);
}

TEST_F(TerminalWindowTest, BlinkStepWithoutBlinkingCellsInvalidatesNothing) {
  Create();
  Write("plain");
  host.ClearRecords();
  Send(WM_TIMER, kBlinkTimerId);
  EXPECT_TRUE(host.invalidated.empty());
  // The hidden phase toggles even when no cell blinks; only the invalidation is skipped.
  EXPECT_TRUE(term->Buffer.BlinkHidden);
}

TEST_F(TerminalWindowTest, BlinkTimeRestartsTheTimer) {
  Create();
  // The blink timer restarts with the new time, so its next tick lies more than 1000 ahead.
  Send(twSetBlinkTime, 5000);
  auto due = TimeUntilNextTimer();
  ASSERT_TRUE(due.has_value());
  EXPECT_GT(*due, 1000u);
}

}  // namespace
}  // namespace vk::test
