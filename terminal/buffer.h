#pragma once
// The terminal's screen buffer: a grid of characters with colours and
// attributes, the cursor, the scroll region, tab stops and the saved cursor,
// the bookkeeping that tells the window what to repaint and how far to scroll,
// and the capture file that records the received text.
//
// Principles of operation
// - The buffer holds more rows than the screen. Its upper rows are the history
//   that scrolled off; the emulator's page (what cursor addressing reaches)
//   starts at row ViewTop. Line feeds at the bottom of the scroll region first
//   slide the page down inside the buffer; once the region's bottom reaches the
//   last buffer row, the content moves up instead and the oldest row is lost.
// - Every received byte enters through ProcessChar: the emulator hook fills
//   Command and the buffer carries it out (commands.cpp). Bad input never
//   fails: counts are cut, positions clamped, unknown codes ignored.
// - Writes only grow DirtyRect and line feeds only add to PendingScrollY;
//   UpdateDisplay, once per received batch, turns them into one invalidation
//   and one window scroll and posts the status report.
// - The four grids live in one allocation with room to slide: moving the
//   whole content up one row advances the grid pointers instead of copying
//   (and moving the rows under a scroll region down moves them back and
//   copies the rows above instead, when those are fewer), so Chars, Colors,
//   TrueColors and Attrs may change after any line feed.
//   Index them afresh: cell (row, col) is at row * Columns + col; whoever
//   must keep them (the component's grid references) keeps the addresses of
//   these fields. To put saved content back, Allocate its size and copy it
//   into the four grids.
// - All operations run on the window thread. Nothing here raises except the
//   constructor, which throws "Buffer allocation failed" for a bad size.
//
// Invariants (CheckInvariants): CursorCol < Columns, CursorRow < Rows,
// 1 <= RegionTop <= RegionBottom <= PageHeight <= Rows, 0 <= ViewTop < Rows,
// 0 <= ViewLeft < Columns, HighestRow < Rows, the tab lists sorted without
// duplicates, a cell that does not blink shows the colour it was written
// with (Colors = TrueColors). ViewTop + PageHeight may pass Rows when the
// window shows fewer rows than the page; rows past the end do not exist and
// are never drawn. Debug and sanitizer builds (VK_CHECK_INVARIANTS) check
// the fields after every command and abort with what broke; the grid is
// checked by CheckInvariants only (the tests and the fuzzer call it).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "terminal/buffer_window.h"
#include "terminal/emu_command.h"

namespace vk {

class TBuffer {
 public:
  static constexpr std::uint16_t kMaxColumns = 133;
  static constexpr std::uint32_t kMaxCells = 65535;
  static constexpr std::size_t kHorzTabSlots = 25;
  static constexpr std::size_t kVertTabSlots = 12;
  static constexpr std::uint16_t kCaptureBlockSize = 8192;
  static constexpr const char* kDefaultCaptureName = "CAPTURE.CAP";
#ifdef VK_CHECK_INVARIANTS
  static constexpr bool kVerifiesCommands = true;  // this build checks the fields after every command
#else
  static constexpr bool kVerifiesCommands = false;
#endif
  // Palette entries are 0x00RRGGBB.
  static constexpr std::array<std::uint32_t, 16> kDefaultPalette = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
      0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

  // The window's buffer: `columns` x `rows` with a page of `pageHeight` rows,
  // colours 7 on 0, no emulator hook, no dispatcher, no capture. Throws
  // vk::Exception("Buffer allocation failed") when Allocate refuses.
  explicit TBuffer(TBufferWindow* window, std::uint16_t columns = 80, std::uint16_t rows = 200,
                   std::uint16_t pageHeight = 25);
  // Closes a running capture.
  ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Brings the buffer back to exactly the state the constructor leaves at
  // this size, for the same window: the capture is closed (its bytes
  // written) and every field takes its initial value, but the grids' memory
  // is kept when it is large enough. Returns Allocate's code; on failure the
  // buffer has no grids and only another successful Reset makes it usable.
  int Reset(std::uint16_t columns, std::uint16_t rows, std::uint16_t pageHeight);

  // ---- Size and colours

  // Replaces the grids; all content is lost, the capture and colours survive.
  // The memory of the old grids is used again when it is large enough (and
  // cleared first, so the new grids start the same either way).
  // errBadArgument and no change when columns is 0 or above 133, pageHeight
  // is 0, rows < pageHeight, or rows * columns > 65535; errOutOfMemory when
  // memory runs out.
  int Allocate(std::uint16_t rows, std::uint16_t columns, std::uint16_t pageHeight);
  // Colours of new cells and of a full reset; marked text gets the inverse.
  void SetDefaultColors(std::uint8_t fore, std::uint8_t back);
  void SetMarkColors(std::uint8_t fore, std::uint8_t back);
  // Cell size in pixels; recomputes the visible size from the client size
  // and resets the scroll region to the whole page.
  void SetCharSize(std::uint16_t height, std::uint16_t width);
  void SetScrollbackFlag(bool on) { ScrollbackOn = on; }

  // ---- Received text (commands.cpp carries out the emulator's commands)

  // Runs one received or echoed character through the emulator hook and
  // carries out the command it answers.
  void ProcessChar(char ch);
  // Carries out Command as the hook left it.
  void ExecuteCommand();
  // Writes one character at the cursor: BS, LF and CR act, any other byte is
  // stored with the current colours and attribute; every byte is captured.
  void WriteCell(char ch);
  // Cursor down one row with scrolling.
  void LineFeed();
  // Erase mode 2: a fresh page below the old one (or, near the end of the
  // buffer, the old one scrolled up into the history), cursor home.
  void ClearPage();
  // Full reset of the contents to the base colours, cursor and view home.
  void ClearAll();

  // ---- Window

  // Hands the accumulated repaint and scroll to the window and posts the
  // status report (twStatus).
  void UpdateDisplay();
  // Puts the caret on the cursor when the window has the focus.
  void PlaceCaret();
  // Posts the status report (twStatus) alone: the window does on gaining the
  // focus and after moving the view.
  void PostStatus();

  // ---- Capture file (buffer_capture.cpp)

  // Opens (on, not capturing) or closes (otherwise) the capture file. An
  // empty name means "CAPTURE.CAP"; only a regular file or a new one is
  // opened (terminal/capture_file.h). Returns 0 or the negated I/O code
  // (errFileNotFound, errPathNotFound, errAccessDenied also for what is not a
  // file, ...).
  int SwitchCapture(bool on, bool append, std::string_view name);
  // Records one byte while capturing; a full block is written at once.
  void CaptureChar(char ch);
  // Writes the waiting bytes. On failure (errDiskFull, or the negated I/O
  // code) the capture stops and twError is sent to the window.
  int FlushCapture();

  // ---- Tab stops (commands.cpp)

  // The list searches of the tab commands; horizontal and vertical stops are
  // both limited by Columns.
  int NextTab(const std::uint8_t* list, std::size_t slots, int start, int count) const;
  static int PrevTab(const std::uint8_t* list, std::size_t slots, int start, int count);

  // ---- Checks

  // Empty when every invariant above holds, else what is broken. Reads the
  // whole grid; the fuzzer calls it once per input, the tests where they like.
  std::string CheckInvariants() const;

  // ---- Fields (read and written by the window, the view and the tests)

  std::uint8_t* Chars = nullptr;       // one character per cell; blank is a space
  std::uint8_t* Colors = nullptr;      // shown colour: background high nibble, foreground low
  std::uint8_t* TrueColors = nullptr;  // written colour; blinking restores Colors from it
  std::uint8_t* Attrs = nullptr;       // attribute bits: 1 blink, 2 reverse, others kept
  std::array<std::uint8_t, kHorzTabSlots> HorzTabs{};  // horizontal stops (1-based columns)
  std::array<std::uint8_t, kVertTabSlots> VertTabs{};  // vertical stops (1-based rows)
  std::uint16_t Rows = 0;
  std::uint16_t Columns = 0;
  std::uint16_t CharHeight = 0;  // cell size in pixels
  std::uint16_t CharWidth = 0;
  bool ScrollbackOn = false;     // the window is browsing the history
  std::uint16_t PageHeight = 0;
  std::uint16_t CellCount = 0;     // Rows * Columns
  std::uint16_t LastRowStart = 0;  // cell index of the last row's first cell
  std::uint16_t CursorCol = 0;     // 0-based
  std::uint16_t CursorRow = 0;     // 0-based, absolute row of the buffer
  std::uint16_t HighestRow = 0;    // highest row line feeds reached (the history range)
  std::int32_t ViewLeft = 0;       // first visible column
  std::int32_t ViewTop = 0;        // first visible row, and the page's first row
  TReplySink* Dispatcher = nullptr;  // the bound port, for replies; none while unbound
  bool InRegion = true;            // the cursor was in the scroll region when the character began
  std::uint8_t ForeColor = 7;      // colours of new cells (palette indexes)
  std::uint8_t BackColor = 0;
  std::uint8_t BaseForeColor = 7;  // colours of the last colour command before reversal
  std::uint8_t BaseBackColor = 0;
  std::array<std::uint32_t, 16> Palette = kDefaultPalette;
  std::uint8_t Attr = 0;           // attribute bits of new cells
  bool BlinkHidden = false;        // blink phase: blinking cells show their background
  std::uint16_t VisibleRows = 0;   // whole cells in the client area
  std::uint16_t VisibleColumns = 0;
  std::uint16_t ClientWidth = 0;   // client area in pixels
  std::uint16_t ClientHeight = 0;
  std::uint16_t RegionTop = 1;     // scroll region, 1-based rows of the page
  std::uint16_t RegionBottom = 0;
  void* EmuData = nullptr;         // the emulator hook: EmuProc(EmuData, ch, Command)
  TProcessCharProc EmuProc = nullptr;
  TEmuCommand Command{};           // the record the hook fills for the current character
  std::int16_t SavedCol = 0;       // saved cursor: column, and absolute buffer row (its bits)
  std::int16_t SavedRow = 0;
  bool SavedValid = false;
  std::uint8_t SavedColors = 0;    // background high nibble, foreground low
  std::uint8_t SavedAttr = 0;
  // Receives invalidations and reports; may be none. It must outlive the
  // buffer (the destructor's capture close may report an error to it).
  TBufferWindow* Window = nullptr;
  std::int32_t PendingScrollY = 0;  // pixels still to scroll (negative: content moves up)
  std::int32_t PendingScrollX = 0;
  TRect DirtyRect{};                // union of the cells to repaint
  bool HasFocus = false;            // the caret is shown
  std::uint8_t MarkBackColor = 7;   // colours of marked text
  std::uint8_t MarkForeColor = 0;

  // Window state kept for the terminal window and its view scrolling and
  // marking: the visible size before the last resize, the state saved around
  // history browsing, and the mark.
  std::uint16_t PrevVisibleRows = 0;
  std::uint16_t PrevVisibleColumns = 0;
  std::uint16_t SavedCursorCol = 0;
  std::uint16_t SavedCursorRow = 0;
  std::int32_t SavedViewLeft = 0;
  std::int32_t SavedViewTop = 0;
  bool FitsWindow = false;
  std::uint16_t SavedClientWidth = 0;
  std::uint16_t SavedClientHeight = 0;
  std::uint16_t EnteredClientWidth = 0;
  std::uint16_t EnteredClientHeight = 0;
  bool Marking = false;
  bool MarkValid = false;
  bool MarkAutoScroll = false;
  std::uint16_t MarkAnchorCol = 0;
  std::uint16_t MarkAnchorRow = 0;
  std::uint16_t MarkStartCol = 0;
  std::uint16_t MarkStartRow = 0;
  std::uint16_t MarkEndCol = 0;
  std::uint16_t MarkEndRow = 0;
  std::uint16_t MarkTimer = 0;

  // Capture.
  std::uint16_t CaptureCount = 0;                 // bytes waiting in CaptureBlock
  std::unique_ptr<std::uint8_t[]> CaptureBlock;   // kCaptureBlockSize bytes while capturing
  std::string CaptureName;
  int CaptureFile = -1;                           // file descriptor while capturing
  bool Capturing = false;

 private:
  // A buffer without grids; every field has its initial value.
  struct TNoGrids {};
  TBuffer(TBufferWindow* window, TNoGrids);
  // Reset's way to give every field its initial value at once, so no field
  // can be forgotten.
  TBuffer& operator=(TBuffer&&) = default;

  // The region test: InRegion = the cursor's page row lies in the region.
  void TestRegion();
  // Page row of the cursor, 1-based (may be out of the page).
  std::int32_t RelativeRow() const { return std::int32_t{CursorRow} - ViewTop + 1; }
  // Rows the window shows; a window of no height (minimised, or no size yet)
  // counts as showing the page, so the scrolling model stays meaningful.
  std::int32_t ViewRows() const { return VisibleRows != 0 ? VisibleRows : PageHeight; }
  std::int32_t ViewColumns() const { return VisibleColumns != 0 ? VisibleColumns : Columns; }
  std::uint8_t CurrentColor() const { return static_cast<std::uint8_t>(BackColor * 16 + ForeColor); }
  std::uint16_t ClampRow(std::int64_t row) const;
  std::uint16_t ClampCol(std::int64_t col) const;

  // The scrolling model after the cursor moved down one row; returns the
  // pixels it added to PendingScrollY (negative: the view moved down), counted
  // without the saturation PendingScrollY has.
  std::int64_t AdvanceLine();
  // Moves grid rows 1.. up by one, keeping the `keepBelow` last rows in place,
  // and blanks the row above them.
  void ScrollBufferUp(std::int32_t keepBelow);
  // Advances the grid pointers by one row (re-centring the content in the
  // store when the slack runs out); the new last row holds stale data.
  void SlideGridsUp();
  // Moves the grid pointers back by one row, likewise: every row takes the
  // contents of the row above, the old last row is lost and the new first
  // row holds stale data.
  void SlideGridsDown();
  // Rows [first, Rows - 1) move down one row, the last row is lost, and row
  // `first` holds stale data; whichever side of `first` is smaller moves.
  void ShiftRowsDown(std::int64_t first);
  // The origin that leaves as much slack before the content as after it.
  std::uint32_t CentredOrigin() const { return (gridCapacity_ - CellCount) / 2; }
  // Points the grids at the live cells; PositionGrids also marks the slack
  // around them off limits for AddressSanitizer.
  void PositionGrids();
  void SetGridPointers();
  void PoisonSlack();

  // Grid helpers over all four grids; ranges are clipped to the grid.
  void MoveCells(std::int64_t to, std::int64_t from, std::int64_t count);
  void FillCells(std::int64_t from, std::int64_t to, std::uint8_t color, std::uint8_t attr);
  void SetRowColors(std::int64_t row);
  // Rotates rows [first, last) down by one: the last row comes first.
  void RotateRowsDown(std::int64_t first, std::int64_t last);
  void MarkCellDirty(std::int64_t row, std::int64_t col);
  // Invalidates the full-width band of buffer rows [first, last] and updates.
  void RepaintRows(std::int64_t firstRow, std::int64_t lastRow);

  // Command helpers (commands.cpp).
  void EraseCells(std::int64_t from, std::int64_t to);
  void EraseInDisplay(int mode);
  void EraseInLine(int mode);
  void CursorUp(int count);
  void CursorDown(int count);
  void PreviousLine(int count);
  void SetRendition();
  void SaveCursor();
  void RestoreCursor();
  void ReportCursorPosition();
  void Identify();
  void DeleteChars(int count);
  void DeleteLines(int count);
  void InsertBlanks(int count);
  void InsertLines(int count);
  void TabWithInsertion();
  void TabControl(int mode);
  void TabClear(int mode);
  void SetScrollRegion(int top, int bottom);
  // The row a vertical tab stop is set or cleared at (1-based).
  int VerticalTabRow() const;
  // Moves the cells of the cursor's row from the cursor on by `shift` cells
  // (positive: right, cells pushed past the row end are lost; negative: left)
  // and erases the cells it opened.
  void ShiftRowTail(int shift);
  void SendReply(const char* bytes, std::size_t length);

  // Stops the capture after a failure and reports it.
  void AbortCapture(int error);

  // The parts of CheckInvariants: null when they hold, else what is broken.
  const char* CheckFields() const;
  const char* CheckTabs() const;
  const char* CheckCells() const;
  // After each command in checking builds: the fields, and the tab lists
  // after a tab command; aborts with a message when one is broken.
  void VerifyAfterCommand() const;

  std::unique_ptr<std::uint8_t[]> gridStore_;  // four grids of gridCapacity_ cells each
  std::size_t storeSize_ = 0;                  // bytes in gridStore_, at least four grids
  std::uint32_t gridCapacity_ = 0;
  std::uint32_t gridOrigin_ = 0;               // cell offset of row 0 inside each grid
};

}  // namespace vk
