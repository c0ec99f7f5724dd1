// View scrolling, history browsing (scrollback mode), marking and copying of
// the terminal window. These move only the view (ViewLeft, ViewTop and the
// pending scroll); the grids' content never changes here. A move accumulates
// PendingScrollX/Y and one UpdateDisplay scrolls the window's pixels.

#include <algorithm>
#include <string>

#include "dispatcher/dispatcher.h"
#include "errors/error_codes.h"
#include "platform/window_messages.h"
#include "terminal/terminal_window.h"

namespace vk {

using namespace platform;

namespace {

// On each timer tick a pointer up to 20 pixels above the window scrolls 1 row, and anything
// further scrolls 3. So y = -20 gives -1 and y = -21 gives -3; below the window, 20 pixels past
// ClientHeight gives 1 and 21 gives 3.
constexpr std::int32_t kFastScrollEdge = 20;  // pixels beyond the edge that scroll 3 rows a tick

// The rightmost view origin: the last screenful of columns, and never past the
// last column, also when the window is too narrow to show one.
std::int32_t LastViewLeft(const TBuffer& b) {
  // With 132 columns and 80 visible the result is 52. With 200 visible it is 0, and with 0 visible
  // it is clamped to 131.
  return std::clamp<std::int32_t>(b.Columns - b.VisibleColumns, 0, b.Columns - 1);
}

// Clamps into the 16-bit mark fields, so -3 becomes 0 and 70000 becomes 65535.
std::uint16_t ToU16(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

}  // namespace

// ---- Scroll bars

void TTerminal::ScrollBarMessage(int bar, int request, std::int32_t position) {
  const TBuffer& b = Buffer;
  // Both bars page by PageHeight, so a horizontal page moves by that many columns.
  const std::int32_t page = b.PageHeight;
  if (bar == SB_VERT) {
    switch (request) {
      case SB_LINEUP: ScrollView(0, -1); break;
      case SB_LINEDOWN: ScrollView(0, 1); break;
      case SB_PAGEUP: ScrollView(0, -page); break;
      case SB_PAGEDOWN: ScrollView(0, page); break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK:
        // In scrollback mode the thumb position is a ViewTop. Otherwise, with page 25, HighestRow
        // 30 and ViewTop 10, a thumb at 24 asks for 24 - 24 - 20 = -20 rows, which ScrollView then
        // limits.
        ScrollView(0, ScrollbackMode ? position - b.ViewTop
                                     : position - (page - 1) - (b.HighestRow - b.ViewTop));
        break;
      case SB_TOP: ViewHome(SB_VERT); break;
      case SB_BOTTOM: ViewEnd(SB_VERT); break;
      default: break;
    }
  } else {
    switch (request) {
      case SB_LINEUP: ScrollView(-1, 0); break;
      case SB_LINEDOWN: ScrollView(1, 0); break;
      case SB_PAGEUP: ScrollView(-page, 0); break;
      case SB_PAGEDOWN: ScrollView(page, 0); break;
      case SB_THUMBPOSITION:
      // The horizontal thumb position is the wanted ViewLeft, so only the difference is passed on.
      case SB_THUMBTRACK: ScrollView(position - b.ViewLeft, 0); break;
      case SB_TOP: ViewHome(SB_HORZ); break;
      case SB_BOTTOM: ViewEnd(SB_HORZ); break;
      default: break;
    }
  }
}

// Moves the view and accumulates the pixel scroll; a view moving down means a negative
// PendingScrollY. Vertical moves happen only in scrollback mode or when fewer rows show than a
// page. Horizontal moves are always allowed.
void TTerminal::ScrollView(std::int32_t dx, std::int32_t dy) {
  TBuffer& b = Buffer;
  const std::int32_t ch = b.CharHeight;
  const std::int32_t cw = b.CharWidth;
  const std::int32_t visibleRows = b.VisibleRows;
  const std::int32_t page = b.PageHeight;
  const std::int32_t highest = b.HighestRow;
  if (ScrollbackMode) {
    if (dy < 0 && b.ViewTop > 0) {
      // Keeps ViewTop from going below 0: with ViewTop 2, dy -5 moves only 2 rows.
      const std::int32_t n = std::min(-dy, b.ViewTop);
      b.ViewTop -= n;
      b.PendingScrollY += n * ch;
    } else if (dy > 0 && highest >= b.ViewTop + visibleRows) {
      // Down until the last written row is the last one shown (the top one
      // when no whole row shows).
      dy = std::min(dy, highest - std::max(visibleRows, 1) + 1 - b.ViewTop);
      // With HighestRow 100, 24 visible rows, ViewTop 70 and dy 10, the move is min(10, 100 - 24 +
      // 1 - 70) = 7. Rows 77 to 100 are then shown.
      b.ViewTop += dy;
      b.PendingScrollY -= dy * ch;
    }
  } else if (visibleRows < page) {
    // d counts the rows from ViewTop through HighestRow; moving up is allowed only while fewer
    // than a page of them show.
    const std::int32_t d = highest - b.ViewTop + 1;
    if (dy < 0 && d < page) {
      std::int32_t n = -dy;
      // With ViewTop 10, page 25 and HighestRow 30, n = 4, so ViewTop becomes 6, which is 30 - 25
      // + 1, the page's first row.
      if (n == page) n = b.ViewTop + page - highest - 1;  // a page: back to the page's top
      n = std::clamp(n, 0, b.ViewTop);
      b.ViewTop -= n;
      b.PendingScrollY += n * ch;
    } else if (dy > 0 && highest >= b.ViewTop + visibleRows) {
      // With HighestRow 30, 10 visible rows and ViewTop 6, dy becomes 15, so rows 21 to 30 are
      // shown.
      if (dy == page) dy = highest - visibleRows - b.ViewTop + 1;  // a page: down to the last row
      // Keeps ViewTop within the buffer's last row.
      dy = std::clamp(dy, 0, b.Rows - 1 - b.ViewTop);
      b.ViewTop += dy;
      b.PendingScrollY -= dy * ch;
    }
  }
  if (dx < 0 && b.ViewLeft > 0) {
    const std::int32_t n = std::min(-dx, b.ViewLeft);
    b.ViewLeft -= n;
    b.PendingScrollX += n * cw;
  } else if (dx > 0 && b.ViewLeft < LastViewLeft(b)) {
    dx = std::min(dx, LastViewLeft(b) - b.ViewLeft);
    b.ViewLeft += dx;
    b.PendingScrollX -= dx * cw;
  }
  SetScrollPositions(true, true);
  b.UpdateDisplay();
}

void TTerminal::ViewHome(int bar) {
  TBuffer& b = Buffer;
  if (bar == SB_HORZ) {
    b.ViewLeft = 0;
    Host.InvalidateRect(nullptr, false);
  } else if (ScrollbackMode) {
    b.ViewTop = 0;
    Host.InvalidateRect(nullptr, false);
  } else {
    // This is the same page-top arithmetic as ScrollView, clamped so ViewTop stays at 0 or above.
    const std::int32_t n = std::clamp(b.ViewTop + b.PageHeight - b.HighestRow - 1, 0, b.ViewTop);
    b.ViewTop -= n;
    b.PendingScrollY += n * b.CharHeight;
  }
  SetScrollPositions(true, true);
  // A pending scroll is carried out at once (its update posts the status).
  if (b.PendingScrollY != 0) {
    b.UpdateDisplay();
  } else {
    // Nothing pending to scroll means no UpdateDisplay call, so the status is posted here.
    b.PostStatus();
  }
}

void TTerminal::ViewEnd(int bar) {
  TBuffer& b = Buffer;
  if (bar == SB_HORZ) {
    b.ViewLeft = LastViewLeft(b);
    Host.InvalidateRect(nullptr, false);
  } else if (ScrollbackMode) {
    // HighestRow 100 with 24 visible rows gives 76; when VisibleRows is not below HighestRow the
    // result is 1.
    b.ViewTop = b.VisibleRows < b.HighestRow ? b.HighestRow - b.VisibleRows : 1;
    b.ViewTop = std::min<std::int32_t>(b.ViewTop, b.Rows - 1);
    Host.InvalidateRect(nullptr, false);
  } else {
    // The clamp keeps the new ViewTop between 0 and Rows - 1. For example, HighestRow 30, 10
    // visible and ViewTop 6 give n = 15.
    const std::int32_t n = std::clamp(b.HighestRow - b.VisibleRows - b.ViewTop + 1, -b.ViewTop,
                                      b.Rows - 1 - b.ViewTop);
    b.ViewTop += n;
    b.PendingScrollY -= n * b.CharHeight;
  }
  SetScrollPositions(true, true);
  if (b.PendingScrollY != 0) {
    b.UpdateDisplay();
  } else {
    b.PostStatus();
  }
}

// Scans the cursor row from the right and returns the number of columns up to and including the
// last non-space. "ab" followed by two spaces gives 2, and an all-blank row gives 0.
std::int32_t TTerminal::LastNonBlank() const {
  const TBuffer& b = Buffer;
  const std::uint8_t* row = b.Chars + std::size_t{b.CursorRow} * b.Columns;
  for (std::int32_t col = b.Columns; col > 0; --col) {
    if (row[col - 1] != ' ') return col;
  }
  return 0;
}

// ---- Scrollback mode

void TTerminal::ToggleScrollback() {
  // Entering records the cursor, view, client size, fit and vertical range. Leaving uses those
  // records to restore the ranges, the size and the view, and then pulls any data held back while
  // browsing.
  TBuffer& b = Buffer;
  const std::uint32_t style = Host.Style();
  if (!ScrollbackMode) {
    ScrollbackMode = true;
    b.SetScrollbackFlag(true);
    b.SavedCursorCol = b.CursorCol;
    b.SavedCursorRow = b.CursorRow;
    b.SavedViewLeft = b.ViewLeft;
    b.SavedViewTop = b.ViewTop;
    // Recorded on entry; leaving uses it to choose between empty ranges and recalculated ones.
    b.FitsWindow = FitsVertically() && FitsHorizontally();
    b.SavedClientWidth = b.ClientWidth;
    b.SavedClientHeight = b.ClientHeight;
    HadVertBar = (style & WS_VSCROLL) != 0;
    if (HadVertBar) Host.GetScrollRange(SB_VERT, SavedVertMin, SavedVertMax);
    SetVertRange();
    if (style & tsAutoScrollHorz) SetHorzRange();
    // This is the size after the ranges are set. Leaving compares against it, not against the
    // saved size.
    b.EnteredClientWidth = b.ClientWidth;
    b.EnteredClientHeight = b.ClientHeight;
  } else {
    ScrollbackMode = false;
    b.SetScrollbackFlag(false);
    if (HadVertBar) {
      Host.SetScrollRange(SB_VERT, SavedVertMin, SavedVertMax, true);
      Host.SetScrollPos(SB_VERT, VertPosition(), true);
    } else if ((style & tsAutoScrollVert) == 0) {
      VertRangeOn = false;
      Host.SetScrollRange(SB_VERT, 0, 0, true);
    } else if (b.FitsWindow) {
      Host.SetScrollRange(SB_VERT, 0, 0, true);
    } else {
      SetVertRange();
    }
    if (style & tsAutoScrollHorz) {
      if (b.FitsWindow) {
        Host.SetScrollRange(SB_HORZ, 0, 0, true);
      } else {
        SetHorzRange();
      }
    }
    // The window is resized back only if the client size has not changed since entering, so a size
    // the user chose while browsing is kept.
    if (b.ClientWidth == b.EnteredClientWidth && b.ClientHeight == b.EnteredClientHeight) {
      Host.SetClientSize(b.SavedClientWidth, b.SavedClientHeight);
    }
    b.CursorCol = b.SavedCursorCol;
    b.CursorRow = b.SavedCursorRow;
    b.ViewLeft = b.SavedViewLeft;
    b.ViewTop = b.SavedViewTop;
    b.PendingScrollX = 0;  // the whole window is repainted instead
    b.PendingScrollY = 0;
    Host.InvalidateRect(nullptr, true);
    // Data that arrived during scrollback mode was left in the dispatcher; a single posted message
    // lets this window read it all.
    if (DataPending) {
      // What waited in the dispatcher comes in one pull.
      DataPending = false;
      PostMessage(Window, msgTriggerAvail, kPendingPull, 0);
    }
  }
  b.PostStatus();
}

// ---- Marking

std::int32_t TTerminal::PixelToRow(std::int32_t y) const {
  // With CharHeight 16, y = 16 gives row 0 and y = 17 gives row 1, each plus ViewTop. Negative y
  // counts as 0, and a zero CharHeight returns 0 without adding ViewTop.
  const TBuffer& b = Buffer;
  y = std::max(y, 0);
  if (b.CharHeight == 0) return 0;
  std::int32_t row = y / b.CharHeight;
  if (y != 0 && y % b.CharHeight == 0) --row;  // a top edge belongs to the row above
  return row + b.ViewTop;
}

std::int32_t TTerminal::PixelToCol(std::int32_t x) const {
  const TBuffer& b = Buffer;
  x = std::max(x, 0);
  if (b.CharWidth == 0) return 0;
  std::int32_t col = x / b.CharWidth;
  if (x != 0 && x % b.CharWidth == 0) --col;  // a left edge belongs to the column to the left
  return col + b.ViewLeft;
}

// Shift keeps the earlier anchor and moves only the other end. A plain press puts the anchor,
// start and end on the cell under the pointer.
void TTerminal::LeftButtonDown(std::int32_t x, std::int32_t y, bool shift) {
  TBuffer& b = Buffer;
  if (shift) {  // extends the mark from the previous anchor
    b.Marking = true;
    b.MarkValid = false;
    MarkTo(x, y);
  } else {
    b.MarkValid = false;
    b.MarkAutoScroll = false;
    b.Marking = true;
    b.MarkAnchorCol = b.MarkStartCol = b.MarkEndCol = ToU16(PixelToCol(x));
    b.MarkAnchorRow = b.MarkStartRow = b.MarkEndRow = ToU16(PixelToRow(y));
    if (!PersistentMark) MarkTo(x, y);  // repaints the old highlight away at once
  }
  // Mouse capture is taken only when the auto-scroll timer could be set; the id is stored in 16
  // bits.
  if (const UINT_PTR id = SetTimer(Window, kMarkTimerId, kMarkTimerMs); id != 0) {
    b.MarkTimer = static_cast<std::uint16_t>(id);
    Host.SetCapture();
  }
}

// Orders start and end around the anchor. With the anchor at column 5, row 3: (2, 4) gives start =
// anchor and end = (2, 4); (9, 2) gives start = (9, 2) and end = anchor; the anchor cell itself
// leaves start and end unchanged.
void TTerminal::MarkTo(std::int32_t x, std::int32_t y) {
  TBuffer& b = Buffer;
  if (!b.Marking) return;
  x = std::clamp<std::int32_t>(x, 0, b.ClientWidth);
  y = std::clamp<std::int32_t>(y, 0, b.ClientHeight);
  const std::uint16_t col = ToU16(PixelToCol(x));
  const std::uint16_t row = ToU16(PixelToRow(y));
  if (row > b.MarkAnchorRow || (row == b.MarkAnchorRow && col > b.MarkAnchorCol)) {
    b.MarkStartCol = b.MarkAnchorCol;
    b.MarkStartRow = b.MarkAnchorRow;
    b.MarkEndCol = col;
    b.MarkEndRow = row;
  } else if (row < b.MarkAnchorRow || col < b.MarkAnchorCol) {
    b.MarkStartCol = col;
    b.MarkStartRow = row;
    b.MarkEndCol = b.MarkAnchorCol;
    b.MarkEndRow = b.MarkAnchorRow;
  }
  Host.InvalidateRect(nullptr, false);
}

void TTerminal::MouseMove(std::int32_t x, std::int32_t y) {
  TBuffer& b = Buffer;
  if (!b.Marking) return;
  // Only a vertical overshoot starts auto-scroll; a horizontal one is clamped to the client edge
  // by MarkTo.
  if (y > b.ClientHeight || y < 0) {  // beyond an edge: the timer scrolls
    b.MarkAutoScroll = true;
    return;
  }
  b.MarkAutoScroll = false;
  MarkTo(x, y);
}

void TTerminal::MarkAutoScrollStep() {
  TBuffer& b = Buffer;
  if (!b.MarkAutoScroll) return;
  std::int32_t x = 0, y = 0;
  Host.GetCursorPos(x, y);
  // After scrolling, y is pinned to the edge so the mark reaches the newly shown edge row.
  if (y < 0) {
    ScrollView(0, y < -kFastScrollEdge ? -3 : -1);
    y = 0;
  } else if (y > b.ClientHeight) {
    ScrollView(0, y - b.ClientHeight <= kFastScrollEdge ? 1 : 3);
    y = b.ClientHeight;
  }
  MarkTo(x, y);
}

// The mark becomes valid even after a click with no drag; its start and end are then the same
// cell.
void TTerminal::LeftButtonUp() {
  TBuffer& b = Buffer;
  Host.ReleaseCapture();
  if (b.MarkTimer != 0) {
    KillTimer(Window, kMarkTimerId);
    b.MarkTimer = 0;
  }
  b.MarkAutoScroll = false;
  b.Marking = false;
  b.MarkValid = true;
}

// ---- Copy

std::string TTerminal::MarkedText() const {
  // The end column is exclusive. For example, start (2, 0) and end (5, 1) with 80 columns give row
  // 0's columns 2 to 79 and row 1's columns 0 to 4. Every row ends with CR LF, and rows past the
  // buffer are dropped.
  const TBuffer& b = Buffer;
  std::string text;
  if (!b.MarkValid) return text;
  const std::int32_t lastRow = std::min<std::int32_t>(b.MarkEndRow, b.Rows - 1);
  for (std::int32_t row = b.MarkStartRow; row <= lastRow; ++row) {
    const std::int32_t from = std::min<std::int32_t>(row == b.MarkStartRow ? b.MarkStartCol : 0, b.Columns);
    const std::int32_t to = std::min<std::int32_t>(row == b.MarkEndRow ? b.MarkEndCol : b.Columns, b.Columns);
    const std::uint8_t* cells = b.Chars + static_cast<std::size_t>(row) * b.Columns;
    // A row with nothing selected still adds its line end.
    if (to > from) text.append(reinterpret_cast<const char*>(cells + from), static_cast<std::size_t>(to - from));
    text += "\r\n";
  }
  return text;
}

// A bad_alloc while building the text or a refusal from the clipboard both count as not placed,
// and both are reported as out of memory.
void TTerminal::CopyMark() {
  if (!Buffer.MarkValid) return;
  std::string text;
  bool placed = false;
  try {
    text = MarkedText();
    placed = Host.SetClipboardText(text);
  } catch (const std::bad_alloc&) {
    placed = false;
  }
  if (!placed) {
    // errOutOfMemory as a 16-bit word; lParam 1 tells it from a capture failure.
    SendReport(twError, static_cast<std::uint16_t>(errOutOfMemory), 1);
  }
}

}  // namespace vk
