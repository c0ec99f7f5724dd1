/*
 * Runs one terminal window: TerminalWindowProc creates a TTerminal on WM_CREATE, hands every later
 * message to HandleMessage, and deletes the terminal on WM_NCDESTROY. HandleMessage spreads the
 * work over methods that share the TBuffer's sizes, view origin and colour grids. Received bytes
 * flow from the dispatcher through ReceiveData into the buffer. Typed keys flow from KeyDown and
 * Character back out through PutBlock. Sizing runs in a fixed order (client size, shrink to page,
 * scroll ranges, trim to cells, adjust view), and SetFont and OnSize both repeat that chain once
 * the cell size or client size changes.
 */
#include "terminal/terminal_window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "dispatcher/dispatcher.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "terminal/terminal_state.h"

namespace vk {

using namespace platform;

namespace {

constexpr LRESULT kDialogCodes = DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;  // 133

// Saturates rather than wraps, so that a negative or oversized client dimension still fits the
// buffer's 16-bit fields: -5 gives 0 and 70000 gives 65535.
std::uint16_t ClampU16(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

// A function-local static, so the lock and the name set below exist before their first use,
// whatever the order in which globals are initialised.
std::mutex& ClassLock() {
  static std::mutex lock;
  return lock;
}
// std::less<> makes the set's lookup transparent, so find can take a std::string_view without
// building a std::string first.
std::set<std::string, std::less<>>& Classes() {
  static std::set<std::string, std::less<>> names;
  return names;
}

}  // namespace

// ---- Creation and destruction

TTerminal::TTerminal(HWND window, TTerminalHost& host)
    : Window(window), Host(host), Buffer(this, 80, 200, 25) {
  // The host is attached before anything asks it for sizes or styles; the destructor detaches it
  // again with 0.
  Host.AttachWindow(Window);
  Buffer.SetScrollbackFlag(false);
  Buffer.HasFocus = false;
  // The blink timer runs from creation; WM_TIMER drives both BlinkStep and the mark auto-scroll.
  SetTimer(Window, kBlinkTimerId, kDefaultBlinkMs);
}

void TTerminal::InitialiseSize() {
  std::int32_t width = 0, height = 0;
  Host.GetClientSize(width, height);
  // The buffer needs a client size before SetFont, because SetFont compares the client against the
  // page when it shrinks the window and computes the ranges.
  ClientSizeToBuffer(width, height);
  // 0 selects the system fixed font, and setting it also gives the buffer its first cell size.
  SetFont(0);
  const std::uint32_t style = Host.Style();
  // A style without auto-scroll leaves its bar's range flag off, which FitsVertically and
  // FitsHorizontally read.
  if (style & tsAutoScrollVert) SetVertRange(); else VertRangeOn = false;
  if (style & tsAutoScrollHorz) SetHorzRange(); else HorzRangeOn = false;
}

TTerminal::~TTerminal() {
  KillTimer(Window, kBlinkTimerId);
  // Deregisters only when Start registered, mirroring the guard in Stop.
  if (Dispatcher != nullptr && Registered) Dispatcher->DeregisterWindowHandler(Window);
  // Clears the buffer's reply path, so that nothing it still does while it is being destroyed can
  // write to the dispatcher.
  Buffer.Dispatcher = nullptr;
  Host.AttachWindow(0);
  // The buffer closes a running capture as it goes.
}

void TTerminal::ClientSizeToBuffer(std::int32_t width, std::int32_t height) {
  Buffer.ClientWidth = ClampU16(width);
  Buffer.ClientHeight = ClampU16(height);
}

// ---- Dispatcher binding

void TTerminal::Start() {
  // The Registered flag keeps repeated twStart messages from registering the window with the
  // dispatcher twice.
  if (Dispatcher == nullptr || Registered) return;
  Dispatcher->RegisterWindowHandler(Window);
  Registered = true;
  Dispatcher->SetAvailThreshold(1);  // one unread byte is worth a notification
}

void TTerminal::Stop() {
  if (Dispatcher == nullptr || !Registered) return;
  Dispatcher->DeregisterWindowHandler(Window);
  Registered = false;
}

void TTerminal::SetDispatcher(std::int32_t index) {
  // The lookup and the binding happen under the registry lock, so the dispatcher found at `index`
  // cannot be removed from the registry between the two.
  CriticalSectionLock lock(DispatcherRegistryLock());
  Dispatcher = DispatcherAt(index);
  replies_.Bind(Dispatcher);
  // The buffer replies through replies_ (for example, cursor position reports) only while a
  // dispatcher is bound.
  Buffer.Dispatcher = Dispatcher != nullptr ? &replies_ : nullptr;
}

// ---- Received data

void TTerminal::ReceiveData(WPARAM announced) {
  // Nothing is read or displayed. The flag lets the end of scrollback mode pull the waiting bytes
  // later.
  if (ScrollbackMode) {  // the bytes wait in the dispatcher
    DataPending = true;
    return;
  }
  if (Dispatcher != nullptr) {
    // The whole batch in one read; a count is a 16-bit value.
    const std::uint32_t count = std::min<std::uint32_t>(announced & 0xFFFF, Dispatcher->InputUsed());
    if (count != 0) {
      // The batch buffer only ever grows, so later batches of the same size or smaller reuse its
      // storage.
      if (batch_.size() < count) batch_.resize(count);
      // Only when GetBlock answers 0 are the bytes fed to the emulator. Otherwise the batch is
      // skipped, but the display is still updated.
      if (Dispatcher->GetBlock(batch_.data(), count) == 0) {
        for (std::uint32_t i = 0; i < count; ++i) Buffer.ProcessChar(static_cast<char>(batch_[i]));
      }
    }
  }
  // A single UpdateDisplay per notification repaints and scrolls once for the whole batch, rather
  // than once per byte.
  Buffer.UpdateDisplay();
}

// ---- Keyboard

void TTerminal::KeyDown(std::uint16_t key) {
  if (ScrollbackMode) {  // the keys only move the view
    switch (key) {
      case VK_PRIOR: ScrollView(0, -std::int32_t{Buffer.VisibleRows}); break;
      case VK_NEXT: ScrollView(0, Buffer.VisibleRows); break;
      // Moves the view horizontally by the gap between the cursor column and the row's last
      // non-blank column.
      case VK_END: ScrollView(LastNonBlank() - Buffer.CursorCol, 0); break;
      // A step of a full buffer width to the left asks ScrollView to go as far left as it will.
      case VK_HOME: ScrollView(-std::int32_t{Buffer.Columns}, 0); break;
      case VK_LEFT: ScrollView(-1, 0); break;
      case VK_UP: ScrollView(0, -1); break;
      case VK_RIGHT: ScrollView(1, 0); break;
      case VK_DOWN: ScrollView(0, 1); break;
      default: break;
    }
    return;
  }
  // Without a key map, the key is left to the WM_CHAR that follows it.
  if (KeyEmuData == nullptr || KeyEmuProc == nullptr) return;
  // The map callback gets the current keyboard state (for example, shift and control) in the same
  // result record it fills in.
  Host.GetKeyboardState(KeyResult.KeyboardState);
  // KeyResult outlives this call: Character reads its KeyMapped flag from the most recent
  // WM_KEYDOWN to decide whether to send the character itself or the mapped value.
  KeyEmuProc(KeyEmuData, key, KeyResult);
  // Mapped cursor, page and function keys go out when pressed; they bring no
  // character message.
  if (Dispatcher != nullptr && KeyResult.Extended != 0 && KeyResult.KeyMapped != 0) SendKeyValue();
}

void TTerminal::Character(std::uint8_t ch) {
  // With no dispatcher, typed characters are dropped, including the half-duplex echo.
  if (Dispatcher == nullptr) return;
  if (KeyEmuData != nullptr && KeyEmuProc != nullptr && KeyResult.KeyMapped != 0) {
    SendKeyValue();  // the map's replacement instead of the character
    return;
  }
  SendByte(ch);
}

void TTerminal::SendByte(std::uint8_t ch) {
  // A single byte goes out per character. Local echo happens only in half duplex, where the remote
  // end does not echo.
  Dispatcher->PutBlock(&ch, 1);
  if (HalfDuplex) {
    Buffer.ProcessChar(static_cast<char>(ch));
    Buffer.UpdateDisplay();
  }
}

void TTerminal::SendKeyValue() {
  const std::string_view value = KeyResult.KeyValue.View();
  if (value.empty()) return;
  if (HalfDuplex) {
    // In half duplex, each byte goes through SendByte, so each is echoed and shown. Otherwise the
    // whole value goes out in one PutBlock.
    for (char ch : value) SendByte(static_cast<std::uint8_t>(ch));
  } else {
    Dispatcher->PutBlock(value.data(), static_cast<std::uint32_t>(value.size()));
  }
}

// ---- Focus

void TTerminal::FocusOn() {
  HasFocus = true;
  Buffer.HasFocus = true;
  // The caret is one font cell in size, and it must exist before PlaceCaret moves it and ShowCaret
  // shows it.
  Host.CreateCaret(FontWidth, FontHeight);
  Buffer.PlaceCaret();
  Host.ShowCaret();
  // The whole client area is repainted without erasing, so focus-dependent drawing is refreshed.
  Host.InvalidateRect(nullptr, false);
  Buffer.PostStatus();
}

void TTerminal::FocusOff() {
  HasFocus = false;
  Buffer.HasFocus = false;
  // The caret is hidden before it is destroyed, and it is recreated on the next FocusOn.
  Host.HideCaret();
  Host.DestroyCaret();
}

// ---- Painting

bool TTerminal::IsMarked(std::int32_t row, std::int32_t col) const {
  const TBuffer& b = Buffer;
  // A mark counts while it is being dragged or once it has been completed.
  if (!b.Marking && !b.MarkValid) return false;
  if (row < b.MarkStartRow || row > b.MarkEndRow) return false;
  if (row == b.MarkStartRow && col < b.MarkStartCol) return false;
  // The start cell is included and the end column is excluded on the end row. With a mark from
  // (2,5) to (4,3), every cell of row 3 is marked, as is row 4 up to column 2.
  if (row == b.MarkEndRow && col >= b.MarkEndCol) return false;
  return true;
}

void TTerminal::Paint(const TPaintRequest& request) {
  const TBuffer& b = Buffer;
  const TRect& r = request.Update;
  // A missing painter, a cell size that is not yet known, or an empty update rectangle paints
  // nothing.
  if (request.Painter == nullptr || b.CharHeight == 0 || b.CharWidth == 0 || r.Top == r.Bottom) return;
  TCellPainter& painter = *request.Painter;
  const std::int32_t ch = b.CharHeight;
  const std::int32_t cw = b.CharWidth;
  // Pixel coordinates become window cell indices, with negative edges clamped to 0. With a cell
  // height of 16, an update from 0 to 48 covers rows 0 through 3, inclusive.
  const std::int32_t firstRow = std::max(r.Top, 0) / ch;
  const std::int32_t lastRow = std::max(r.Bottom, 0) / ch;
  const std::int32_t firstCol = std::max(r.Left, 0) / cw;
  // The last column is bounded by the visible columns, so the column range never extends beyond
  // the view.
  const std::int32_t lastCol = std::min<std::int32_t>(std::max(r.Right, 0) / cw, b.VisibleColumns);

  // An update that is exactly one cell, aligned to the grid, is drawn directly, without the run
  // search. Colours keep the foreground in the low nibble and the background in the high nibble.
  if (r.Right - r.Left == cw && r.Bottom - r.Top == ch && r.Left % cw == 0 && r.Top % ch == 0) {
    // One cell (the caret's or a blink's): in its own colours.
    const std::int64_t row = b.ViewTop + firstRow;
    const std::int64_t col = b.ViewLeft + firstCol;
    // The cell may lie beyond the buffer when the view reaches its edge. In that case it is not
    // drawn.
    if (row < b.Rows && col < b.Columns) {
      const std::size_t cell = static_cast<std::size_t>(row * b.Columns + col);
      const std::uint8_t color = b.Colors[cell];
      painter.TextRun(firstCol * cw, firstRow * ch, b.Chars + cell, 1, b.Palette[color & 0x0F],
                      b.Palette[color >> 4]);
    }
  } else {
    for (std::int32_t m = firstRow; m <= lastRow; ++m) {
      const std::int64_t row = std::int64_t{b.ViewTop} + m;
      if (row >= b.Rows) break;
      const std::int64_t first = std::int64_t{b.ViewLeft} + firstCol;
      // The run length is clipped to the buffer's width from the view's left column. A row with
      // nothing left to draw is skipped.
      const std::int64_t count = std::min<std::int64_t>(lastCol - firstCol + 1, b.Columns - first);
      if (count <= 0) continue;
      const std::size_t rowStart = static_cast<std::size_t>(row * b.Columns);
      std::int64_t c = first;
      while (c < first + count) {
        // A run: neighbouring cells drawn in the same colours (marked cells
        // all in the mark's).
        const bool marked = IsMarked(static_cast<std::int32_t>(row), static_cast<std::int32_t>(c));
        const std::uint8_t color = b.Colors[rowStart + c];
        std::int64_t end = c + 1;
        while (end < first + count &&
               IsMarked(static_cast<std::int32_t>(row), static_cast<std::int32_t>(end)) == marked &&
               (marked || b.Colors[rowStart + end] == color)) {
          ++end;
        }
        const std::uint32_t fore = marked ? b.Palette[b.MarkForeColor & 0x0F] : b.Palette[color & 0x0F];
        const std::uint32_t back = marked ? b.Palette[b.MarkBackColor & 0x0F] : b.Palette[color >> 4];
        // The x position is relative to the view's left column, because `c` is a buffer column.
        painter.TextRun(static_cast<std::int32_t>((c - b.ViewLeft) * cw), m * ch, b.Chars + rowStart + c,
                        static_cast<std::size_t>(end - c), fore, back);
        c = end;
      }
    }
  }
  // Painting can cover the caret's cell, so the caret is put back onto the cursor.
  if (HasFocus) Buffer.PlaceCaret();
}

// ---- Blinking

void TTerminal::BlinkStep() {
  TBuffer& b = Buffer;
  bool found = false;
  std::int64_t topRow = 0, bottomRow = 0, leftCol = 0, rightCol = 0;
  // Only the rows in view are visited, but every buffer column of those rows is checked.
  for (std::int64_t m = 0; m < b.VisibleRows; ++m) {
    const std::int64_t row = b.ViewTop + m;
    if (row >= b.Rows) break;
    for (std::int64_t col = 0; col < b.Columns; ++col) {
      const std::size_t cell = static_cast<std::size_t>(row * b.Columns + col);
      if ((b.Attrs[cell] & emuAttrBlink) == 0) continue;
      const std::uint8_t shown = b.Colors[cell];
      // Hiding copies the background nibble into the foreground, so the text vanishes. For
      // example, 0x1E becomes 0x11. Showing restores the colour from TrueColors.
      b.Colors[cell] = b.BlinkHidden ? b.TrueColors[cell]
                                     : static_cast<std::uint8_t>((shown & 0xF0) | (shown >> 4));
      if (!found) {
        found = true;
        topRow = row;
        // The loop tracks the bounding box of all blinking cells, so one invalidation covers them
        // all.
        leftCol = rightCol = col;
      }
      bottomRow = row;
      leftCol = std::min(leftCol, col);
      rightCol = std::max(rightCol, col);
    }
  }
  // The phase flips on every tick, even when no cell blinks, so a cell that starts blinking later
  // joins in the current phase.
  b.BlinkHidden = !b.BlinkHidden;
  if (!found) return;
  // Buffer cells become client pixels relative to the view origin, with the right and bottom edges
  // exclusive.
  const TRect span{static_cast<std::int32_t>((leftCol - b.ViewLeft) * b.CharWidth),
                   static_cast<std::int32_t>((topRow - b.ViewTop) * b.CharHeight),
                   static_cast<std::int32_t>((rightCol - b.ViewLeft + 1) * b.CharWidth),
                   static_cast<std::int32_t>((bottomRow - b.ViewTop + 1) * b.CharHeight)};
  Host.InvalidateRect(&span, false);
}

// ---- Font

HFONT TTerminal::SetFont(HFONT font) {
  if (font == 0) font = kSystemFixedFont;
  TFontMetrics metrics;
  // A font whose metrics cannot be obtained, or a proportional font, is refused. All fields stay
  // unchanged and the answer is 0.
  if (!Host.FontMetrics(font, metrics) || metrics.VariablePitch) return 0;  // the old font stays
  // Before any font has been set, the previous font is reported as the system fixed font, so
  // WM_SETFONT never answers 0 on success.
  const HFONT previous = Font != 0 ? Font : kSystemFixedFont;
  Font = font;
  // Metrics are clamped into the 16-bit fields, which the buffer then reads as unsigned values.
  FontHeight = static_cast<std::int16_t>(std::clamp(metrics.Height, 0, 0x7FFF));
  FontWidth = static_cast<std::int16_t>(std::clamp(metrics.AveCharWidth, 0, 0x7FFF));
  Buffer.SetCharSize(static_cast<std::uint16_t>(FontHeight), static_cast<std::uint16_t>(FontWidth));
  // A new cell size changes the page's pixel size, so the size chain from the window's start runs
  // again.
  ShrinkToPage();
  const std::uint32_t style = Host.Style();
  if (style & tsAutoScrollVert) SetVertRange();
  if (style & tsAutoScrollHorz) SetHorzRange();
  TrimToCells();
  AdjustView();
  // Refocusing recreates the caret at the new cell size.
  if (HasFocus) FocusOn();
  return previous;
}

// ---- Sizes

void TTerminal::ShrinkToPage() {
  const TBuffer& b = Buffer;
  if (b.CharHeight == 0 || b.CharWidth == 0) return;
  // The page in pixels, for example 25 rows × 16 = 400 high and 80 columns × 8 = 640 wide. A
  // larger client is reduced to it, with each dimension checked separately.
  const std::int32_t pageHeight = std::int32_t{b.CharHeight} * b.PageHeight;
  const std::int32_t pageWidth = std::int32_t{b.CharWidth} * b.Columns;
  if (b.ClientHeight > pageHeight || b.ClientWidth > pageWidth) {
    Host.SetClientSize(std::min<std::int32_t>(b.ClientWidth, pageWidth),
                       std::min<std::int32_t>(b.ClientHeight, pageHeight));
  }
}

void TTerminal::TrimToCells() {
  const TBuffer& b = Buffer;
  const std::uint32_t style = Host.Style();
  std::int32_t width = b.ClientWidth;
  std::int32_t height = b.ClientHeight;
  // Removes partial cells. For example, a height of 405 with a 16-pixel cell becomes 400.
  if ((style & tsIntegralHeight) && b.CharHeight != 0) height -= height % b.CharHeight;
  if ((style & tsIntegralWidth) && b.CharWidth != 0) width -= width % b.CharWidth;
  // The host is resized only when something actually changed.
  if (width != b.ClientWidth || height != b.ClientHeight) Host.SetClientSize(width, height);
}

bool TTerminal::FitsVertically() const {
  // The horizontal bar takes client height, so its height counts toward whether the page fits.
  const std::int32_t bar = HorzRangeOn ? Host.FrameMetrics().HorzScrollBarHeight : 0;
  return Buffer.ClientHeight + bar >= std::int32_t{Buffer.CharHeight} * Buffer.PageHeight;
}

bool TTerminal::FitsHorizontally() const {
  const std::int32_t bar = VertRangeOn ? Host.FrameMetrics().VertScrollBarWidth : 0;
  return Buffer.ClientWidth + bar >= std::int32_t{Buffer.CharWidth} * Buffer.Columns;
}

void TTerminal::OnSize(WPARAM kind, std::int32_t width, std::int32_t height) {
  TBuffer& b = Buffer;
  ClientSizeToBuffer(width, height);
  ShrinkToPage();
  const std::uint32_t style = Host.Style();
  // When the whole page fits and the window is not in scrollback mode, the buffer takes the exact
  // page size as its client, even if the window is larger.
  if (FitsVertically() && FitsHorizontally() && !ScrollbackMode) {
    b.ClientWidth = ClampU16(std::int32_t{b.CharWidth} * b.Columns);
    b.ClientHeight = ClampU16(std::int32_t{b.CharHeight} * b.PageHeight);
  } else if (style & (tsIntegralHeight | tsIntegralWidth)) {
    TrimToCells();
  }
  // The visible rows and columns are whole cells only, or 0 while the cell size is unknown.
  b.VisibleRows = b.CharHeight != 0 ? static_cast<std::uint16_t>(b.ClientHeight / b.CharHeight) : 0;
  b.VisibleColumns = b.CharWidth != 0 ? static_cast<std::uint16_t>(b.ClientWidth / b.CharWidth) : 0;
  if (style & tsAutoScrollVert) SetVertRange();
  if (style & tsAutoScrollHorz) SetHorzRange();
  // The view is adjusted only when a window is restored or maximised and was not minimised before.
  // Coming back from a minimise keeps the old view.
  if ((kind == SIZE_RESTORED || kind == SIZE_MAXIMIZED) && !Minimized) AdjustView();
  // This is recorded after the check above, so the next WM_SIZE knows whether the previous one
  // minimised the window.
  Minimized = kind == SIZE_MINIMIZED;
}

void TTerminal::AdjustView() {
  TBuffer& b = Buffer;
  const std::int32_t oldTop = b.ViewTop;
  if (b.VisibleRows < b.PrevVisibleRows) {
    // The window lost rows: the view follows down, not past the cursor's
    // distance (and never past the buffer's last row).
    const std::int32_t grown = std::min<std::int32_t>(oldTop + (b.PrevVisibleRows - b.VisibleRows),
                                                      oldTop + b.CursorRow);
    // The top row stays within the buffer, so a view that follows the rows down never starts
    // beyond the last row.
    b.ViewTop = std::min<std::int32_t>(grown, b.Rows - 1);
  } else if (b.VisibleRows > b.PrevVisibleRows) {
    // Gaining rows pulls the view up by the number gained, stopping at row 0.
    b.ViewTop = std::max<std::int32_t>(oldTop - (b.VisibleRows - b.PrevVisibleRows), 0);
  }
  if (b.ViewTop != oldTop) Host.InvalidateRect(nullptr, false);
  if (b.PrevVisibleColumns < b.VisibleColumns) {
    const std::int32_t left = std::max<std::int32_t>(b.ViewLeft - (b.VisibleColumns - b.PrevVisibleColumns), 0);
    if (left != b.ViewLeft) {
      b.ViewLeft = left;
      Host.InvalidateRect(nullptr, false);
    }
  }
  // The new row count becomes the baseline for the next comparison in AdjustView.
  b.PrevVisibleRows = b.VisibleRows;
}

void TTerminal::MaxSize(MINMAXINFO& info) const {
  const TFrameMetrics frame = Host.FrameMetrics();
  const std::uint32_t style = Host.Style();
  std::int32_t frameX = 0, frameY = 0, caption = 0;
  // A caption needs all of WS_CAPTION's bits. A thick frame decides between sizing and dialog
  // frame widths.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    caption = frame.CaptionHeight;
    frameX = (style & WS_THICKFRAME) ? frame.SizingFrameX : frame.DialogFrameX;
    frameY = (style & WS_THICKFRAME) ? frame.SizingFrameY : frame.DialogFrameY;
  } else if (style & (WS_THICKFRAME | WS_BORDER)) {
    frameX = frame.SizingFrameX;
    frameY = frame.SizingFrameY;
  } else if (style & WS_DLGFRAME) {
    frameX = frame.DialogFrameX;
    frameY = frame.DialogFrameY;
  }
  // The largest window shows the whole page plus both frame sides and the caption. For example, 80
  // × 8 + 2 × 4 = 648 pixels wide.
  std::int32_t width = std::int32_t{Buffer.Columns} * Buffer.CharWidth + 2 * frameX;
  std::int32_t height = std::int32_t{Buffer.PageHeight} * Buffer.CharHeight + 2 * frameY + caption;
  // The screen size limits the result only when the host reports one.
  if (frame.ScreenWidth > 0) width = std::min(width, frame.ScreenWidth);
  if (frame.ScreenHeight > 0) height = std::min(height, frame.ScreenHeight);
  info.ptMaxSize = {width, height};
  info.ptMaxTrackSize = {width, height};
}

// ---- Scroll ranges and positions

void TTerminal::SetVertRange() {
  const TBuffer& b = Buffer;
  VertRangeOn = true;
  std::int32_t max = 0;
  if (ScrollbackMode) {
    // In scrollback mode, the range spans the buffer's highest row minus one screen. For example,
    // a highest row of 100 with 25 visible rows gives a maximum of 76.
    max = b.HighestRow >= b.VisibleRows ? b.HighestRow - b.VisibleRows + 1 : b.HighestRow;
  } else if (b.PageHeight > b.VisibleRows) {
    max = b.PageHeight - b.VisibleRows;
  } else {
    // When the page fits, the range becomes 0 to 0, which turns the bar off.
    VertRangeOn = false;
  }
  Host.SetScrollRange(SB_VERT, 0, max, true);
  if (max != 0) Host.SetScrollPos(SB_VERT, VertPosition(), true);
}

void TTerminal::SetHorzRange() {
  const TBuffer& b = Buffer;
  HorzRangeOn = b.VisibleColumns < b.Columns;
  // For example, 80 columns with 60 visible gives a range from 0 to 20.
  const std::int32_t max = HorzRangeOn ? b.Columns - b.VisibleColumns : 0;
  Host.SetScrollRange(SB_HORZ, 0, max, true);
  if (max != 0) Host.SetScrollPos(SB_HORZ, b.ViewLeft, true);
}

std::int32_t TTerminal::VertPosition() const {
  const TBuffer& b = Buffer;
  if (ScrollbackMode) return b.ViewTop;
  const std::int32_t d = b.HighestRow - b.ViewTop;
  // Outside scrollback mode, the position is counted from the highest row. With a highest row of
  // 30, a view top of 10 and a page of 25, d is 20, which gives position 4.
  return d <= b.PageHeight ? (b.PageHeight - d) - 1 : d - 1;
}

void TTerminal::SetScrollPositions(bool horizontal, bool vertical) {
  if (horizontal) Host.SetScrollPos(SB_HORZ, Buffer.ViewLeft, true);
  if (vertical) Host.SetScrollPos(SB_VERT, VertPosition(), true);
}

// ---- Messages

LRESULT TTerminal::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  TBuffer& b = Buffer;
  switch (msg) {
    case WM_DESTROY:
      // Any running capture is closed before the dispatcher links are cut.
      b.SwitchCapture(false, false, {});
      Stop();
      Dispatcher = nullptr;
      replies_.Bind(nullptr);
      b.Dispatcher = nullptr;
      return 0;
    case WM_SIZE:
      // The low word of lParam is the client width and the high word is the client height.
      OnSize(wParam, static_cast<std::int32_t>(lParam & 0xFFFF), static_cast<std::int32_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_SETFOCUS:
      FocusOn();
      // Focus handling first, and then the default procedure still sees the message.
      return DefaultProc(Window, msg, wParam, lParam);
    case WM_KILLFOCUS:
      FocusOff();
      return 0;
    case WM_ENABLE:
      Host.InvalidateRect(nullptr, true);
      return DefaultProc(Window, msg, wParam, lParam);
    case WM_PAINT:
      // For this platform's WM_PAINT, lParam carries the paint request.
      if (lParam != 0) Paint(*reinterpret_cast<const TPaintRequest*>(lParam));
      return 0;
    case WM_ERASEBKGND: {
      const auto* request = reinterpret_cast<const TPaintRequest*>(lParam);
      if (request != nullptr && request->Painter != nullptr) {
        const TRect client{0, 0, b.ClientWidth, b.ClientHeight};
        request->Painter->Fill(client, b.Palette[b.BackColor & 0x0F]);
      }
      // Answers 1, meaning the background is dealt with, whether or not there was a painter to
      // fill it.
      return 1;
    }
    case WM_MOUSEACTIVATE: {
      const LRESULT answer = DefaultProc(Window, msg, wParam, lParam);
      // A click on an unfocused terminal also moves the focus to it.
      if (!HasFocus) Host.SetFocus();
      return answer;
    }
    case WM_GETMINMAXINFO:
      if (lParam != 0) MaxSize(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_SETFONT:
      return static_cast<LRESULT>(SetFont(static_cast<HFONT>(wParam)));
    case WM_GETFONT:
      return static_cast<LRESULT>(Font);
    case WM_GETDLGCODE:
      // DLGC_WANTTAB is added only for the tsWantTabs style, so without it Tab still moves through
      // the dialog.
      return (Host.Style() & tsWantTabs) ? kDialogCodes | DLGC_WANTTAB : kDialogCodes;
    case WM_KEYDOWN:
      // The default procedure still sees each key after the emulation map and the scrollback keys.
      KeyDown(static_cast<std::uint16_t>(wParam));
      return DefWindowProc(Window, msg, wParam, lParam);
    case WM_CHAR:
      Character(static_cast<std::uint8_t>(wParam));
      return 0;
    case WM_TIMER:
      BlinkStep();
      MarkAutoScrollStep();
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The low word of wParam is the request and the high word is the thumb position.
      ScrollBarMessage(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, static_cast<int>(wParam & 0xFFFF),
                       static_cast<std::int32_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(LoWordSigned(lParam), HiWordSigned(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      LeftButtonDown(LoWordSigned(lParam), HiWordSigned(lParam), (wParam & MK_SHIFT) != 0);
      return 0;
    case WM_LBUTTONUP:
      LeftButtonUp();
      return 0;
    case WM_COPY:
      CopyMark();
      return 0;

    case msgTriggerAvail:
      ReceiveData(wParam);
      return 0;
    case twStart:
      Start();
      return 0;
    case twStop:
      Stop();
      return 0;
    case twSetDispatcher:
      SetDispatcher(static_cast<std::int32_t>(wParam));
      return 0;
    case twReleaseDispatcher:
      Stop();
      // The dispatcher is deregistered first and then unbound, in the same order as WM_DESTROY.
      SetDispatcher(-1);
      return 0;
    case twSetEmuData:
      b.EmuData = reinterpret_cast<void*>(lParam);
      return 0;
    case twSetEmuProc:
      b.EmuProc = reinterpret_cast<TProcessCharProc>(lParam);
      return 0;
    case twClear:
      if (wParam == 1) {
        b.ClearAll();
      } else {
        b.ClearPage();
      }
      return 0;
    case twSetBufferSize: {
      // The low word of lParam is the rows and the high word is the columns, with wParam the page
      // height. A 0 answer means success and forces a full repaint. Any other code is passed to
      // the caller.
      const int code = b.Allocate(static_cast<std::uint16_t>(lParam & 0xFFFF),
                                  static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF),
                                  static_cast<std::uint16_t>(wParam));
      if (code == 0) Host.InvalidateRect(nullptr, true);
      return code;
    }
    case twSetColors:
      b.SetDefaultColors(static_cast<std::uint8_t>(wParam), static_cast<std::uint8_t>(lParam));
      return 0;
    case twToggleScrollback:
      ToggleScrollback();
      return 0;
    case twCapture: {
      const char* name = reinterpret_cast<const char*>(lParam);
      // The low byte of wParam turns capture on and the high byte asks for appending. A null name
      // becomes an empty one.
      return b.SwitchCapture((wParam & 0xFF) != 0, (wParam & 0xFF00) != 0, name != nullptr ? name : "");
    }
    case twWriteText: {
      const char* text = reinterpret_cast<const char*>(lParam);
      if (text != nullptr) {
        // The text goes through the emulator, but nothing is repainted until twUpdate.
        for (WPARAM i = 0; i < wParam; ++i) b.ProcessChar(text[i]);
      }
      return 0;
    }
    case twUpdate:
      b.UpdateDisplay();
      return 0;
    case twSetDefProc:
      // There are no MDI children here: both defaults are the plain one.
      DefaultProc = lParam != 0 ? reinterpret_cast<TWindowProcPtr>(lParam) : &DefWindowProc;
      return 0;
    case twSetMarkColors:
      b.SetMarkColors(static_cast<std::uint8_t>(wParam), static_cast<std::uint8_t>(lParam));
      return 0;
    case twSaveRestore:
      // Saving hands the block to the caller, who then owns it. Restoring takes ownership of the
      // block passed in, and unique_ptr deletes it afterwards.
      if (wParam == 0) return reinterpret_cast<LRESULT>(SaveState().release());
      if (lParam != 0) {
        std::unique_ptr<TTerminalState> state(reinterpret_cast<TTerminalState*>(lParam));
        RestoreState(*state);
      }
      return 0;
    case twPalette:
      // For example, background 1 and foreground 7 give 65543.
      if (wParam == 2) return std::int32_t{b.BackColor} * 65536 + b.ForeColor;
      if (lParam == 0) return 0;
      if (wParam == 0) {
        // The whole palette is copied in or out in a single block, its size taken from the palette
        // array. A colour change repaints without erasing.
        std::memcpy(b.Palette.data(), reinterpret_cast<const std::uint32_t*>(lParam), sizeof b.Palette);
        Host.InvalidateRect(nullptr, false);
      } else if (wParam == 1) {
        std::memcpy(reinterpret_cast<std::uint32_t*>(lParam), b.Palette.data(), sizeof b.Palette);
      }
      return 0;
    case twSetDisplaySize:
      // The client is sized to whole cells of the buffer's current cell size.
      Host.SetClientSize(static_cast<std::int32_t>(wParam) * b.CharWidth,
                         static_cast<std::int32_t>(lParam) * b.CharHeight);
      b.RegionBottom = b.PageHeight;
      return 0;
    case twGetCellSize:
      // For example, an 8 × 16 cell gives 2064. The height is reduced modulo 256.
      return std::int32_t{b.CharWidth} * 256 + (b.CharHeight % 256);
    case twSetBlinkTime:
      KillTimer(Window, kBlinkTimerId);
      // Killing the timer first restarts it, so the new interval counts from now.
      SetTimer(Window, kBlinkTimerId, static_cast<UINT>(wParam));
      return 0;
    case twSetPersistentMark:
      PersistentMark = wParam != 0;
      return 0;
    case twSetKeyEmuData:
      KeyEmuData = reinterpret_cast<void*>(lParam);
      return 0;
    case twSetKeyEmuProc:
      KeyEmuProc = reinterpret_cast<TKeyEmuProc>(lParam);
      return 0;
    case twSetHalfDuplex:
      HalfDuplex = wParam != 0;
      return 0;
    case twGetGrids:
      if (lParam != 0) {
        auto* refs = reinterpret_cast<TGridRefs*>(lParam);
        // The field addresses are handed out, not the grids themselves, so the caller still
        // reaches the grids after they have moved.
        refs->Chars = &b.Chars;
        refs->Colors = &b.Colors;
        refs->Attrs = &b.Attrs;
      }
      return 0;
    case twGetViewTop:
      return b.ViewTop;
    default:
      return DefaultProc(Window, msg, wParam, lParam);
  }
}

// ---- The window class

bool RegisterTerminalClass(std::string_view name) {
  // Only the two known class names can be registered. Any other name answers false without
  // touching the set.
  if (name != kTerminalClassName && name != kDesignTerminalClassName) return false;
  std::lock_guard lock(ClassLock());
  // emplace answers false for a name that has already been registered.
  return Classes().emplace(name).second;
}

bool IsTerminalClassRegistered(std::string_view name) {
  std::lock_guard lock(ClassLock());
  return Classes().find(name) != Classes().end();
}

TTerminal* TerminalOf(HWND window) { return reinterpret_cast<TTerminal*>(GetWindowData(window)); }

LRESULT TerminalWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    // Window data stays 0 while the terminal is constructed, so messages during that time go to
    // DefWindowProc.
    SetWindowData(window, 0);
    const auto* params = reinterpret_cast<const TTerminalCreateParams*>(lParam);
    // Returning -1 from WM_CREATE refuses the window, both here and when construction throws.
    if (params == nullptr || params->Host == nullptr) return -1;
    TTerminal* terminal = nullptr;
    try {
      terminal = new TTerminal(window, *params->Host);
    } catch (...) {
      return -1;
    }
    SetWindowData(window, reinterpret_cast<LPARAM>(terminal));
    // This runs only after the window holds the terminal, so the messages its resizing causes
    // reach the terminal through TerminalOf.
    terminal->InitialiseSize();
    return 0;
  }
  TTerminal* terminal = TerminalOf(window);
  if (terminal == nullptr) return DefWindowProc(window, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // The window data is cleared before the delete, so any later message finds no terminal instead
    // of a freed one.
    SetWindowData(window, 0);
    delete terminal;
    return 0;
  }
  return terminal->HandleMessage(msg, wParam, lParam);
}

HWND CreateTerminalWindow(std::string_view className, TTerminalHost& host, WindowProc procedure) {
  if (!IsTerminalClassRegistered(className)) return 0;
  // The parameters live on this stack frame, and only WM_CREATE reads them, during CreateWindow.
  // The terminal keeps a reference to the host, not the parameters.
  TTerminalCreateParams params{&host};
  if (!procedure) procedure = &TerminalWindowProc;
  return CreateWindow(std::move(procedure), reinterpret_cast<LPARAM>(&params));
}

}  // namespace vk
