#include "terminal/buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "errors/error_codes.h"
#include "errors/exceptions.h"
#include "terminal/commands_tabs.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace vk {

namespace {

constexpr int kGridCount = 4;  // Chars, Colors, TrueColors, Attrs
#if defined(__SANITIZE_ADDRESS__)
#define VK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VK_ADDRESS_SANITIZER
// Under AddressSanitizer memmove and memcpy run as byte loops, and the rows
// under a scroll region move down to the end of the buffer for every line
// feed: sanitizer builds move eight bytes at a time with checked loads and
// stores instead (kept from turning back into a memmove call, and without
// coverage tracing, which a fuzzer would otherwise pay for every word).
#if defined(__clang__)
__attribute__((no_builtin("memmove", "memcpy"), no_sanitize("coverage")))
#else
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void MoveBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::uint64_t word;
  if (to < from) {  // front to back: a word is read before anything overwrites it
    std::size_t i = 0;
    for (; i + kWord <= count; i += kWord) {
      __builtin_memcpy(&word, from + i, kWord);
      __builtin_memcpy(to + i, &word, kWord);
    }
    for (; i < count; ++i) to[i] = from[i];
  } else if (to > from) {  // back to front
    std::size_t i = count;
    for (; i >= kWord; i -= kWord) {
      __builtin_memcpy(&word, from + i - kWord, kWord);
      __builtin_memcpy(to + i - kWord, &word, kWord);
    }
    for (; i > 0; --i) to[i - 1] = from[i - 1];
  }
}
#else
void MoveBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) { std::memmove(to, from, count); }
#endif

// Pixel values leave the 32-bit range only with absurd cell sizes; they
// saturate instead of wrapping.
std::int32_t Px(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void AddPixels(std::int32_t& pending, std::int64_t delta) { pending = Px(pending + delta); }

bool IsTabCommand(std::uint8_t cmd) {
  return cmd == ecTabControl || cmd == ecTabClear || cmd == ecSetHorzTab || cmd == ecSetVertTab;
}

}  // namespace

TBuffer::TBuffer(TBufferWindow* window, TNoGrids) : Window(window) {
  Palette = kDefaultPalette;
  SetDefaultColors(7, 0);
  MarkBackColor = 7;
  MarkForeColor = 0;
  RegionTop = 1;
  InRegion = true;
}

TBuffer::TBuffer(TBufferWindow* window, std::uint16_t columns, std::uint16_t rows,
                 std::uint16_t pageHeight)
    : TBuffer(window, TNoGrids{}) {
  if (Allocate(rows, columns, pageHeight) != 0) throw Exception("Buffer allocation failed");
}

TBuffer::~TBuffer() {
  SwitchCapture(false, false, {});
  if (gridStore_) ASAN_UNPOISON_MEMORY_REGION(gridStore_.get(), storeSize_);
}

int TBuffer::Reset(std::uint16_t columns, std::uint16_t rows, std::uint16_t pageHeight) {
  SwitchCapture(false, false, {});
  std::unique_ptr<std::uint8_t[]> store = std::move(gridStore_);
  const std::size_t storeSize = storeSize_;
  *this = TBuffer(Window, TNoGrids{});  // the temporary owns nothing, so its destructor does nothing
  gridStore_ = std::move(store);
  storeSize_ = storeSize;
  const int result = Allocate(rows, columns, pageHeight);
  if (result != 0) {  // no grids rather than grids the fields do not describe
    if (gridStore_) ASAN_UNPOISON_MEMORY_REGION(gridStore_.get(), storeSize_);
    gridStore_.reset();
    storeSize_ = 0;
  }
  return result;
}

int TBuffer::Allocate(std::uint16_t rows, std::uint16_t columns, std::uint16_t pageHeight) {
  const std::uint32_t cells = std::uint32_t{rows} * columns;
  if (columns == 0 || columns > kMaxColumns || pageHeight == 0 || rows < pageHeight ||
      cells > kMaxCells) {
    return errBadArgument;
  }
  // As much slack as content: the content slides through it one row per
  // scroll and is copied back to the start once per `rows` scrolls.
  const std::uint32_t capacity = cells + std::max<std::uint32_t>(cells, 64u * columns);
  const std::size_t size = std::size_t{kGridCount} * capacity;
  if (gridStore_ && size <= storeSize_) {
    // The old memory is large enough: cleared, it is what a new store would be.
    ASAN_UNPOISON_MEMORY_REGION(gridStore_.get(), storeSize_);
    std::memset(gridStore_.get(), 0, size);
  } else {
    std::unique_ptr<std::uint8_t[]> store(new (std::nothrow) std::uint8_t[size]());
    if (!store) return errOutOfMemory;
    if (gridStore_) ASAN_UNPOISON_MEMORY_REGION(gridStore_.get(), storeSize_);
    gridStore_ = std::move(store);
    storeSize_ = size;
  }
  gridCapacity_ = capacity;

  Rows = rows;
  Columns = columns;
  PageHeight = pageHeight;
  CellCount = static_cast<std::uint16_t>(cells);
  LastRowStart = static_cast<std::uint16_t>(columns * (rows - 1));
  gridOrigin_ = CentredOrigin();
  PositionGrids();

  CursorCol = 0;
  CursorRow = 0;
  HighestRow = static_cast<std::uint16_t>(pageHeight - 1);
  const std::uint32_t pageCells = std::uint32_t{pageHeight} * columns;
  const auto pageColor = static_cast<std::uint8_t>(BackColor * 16 + BackColor);
  std::memset(Chars, ' ', cells);
  std::memset(Colors, 0, cells);
  std::memset(TrueColors, 0, cells);
  std::memset(Colors, pageColor, pageCells);
  std::memset(TrueColors, pageColor, pageCells);
  std::memset(Attrs, 0, cells);
  tabs::SetDefaults(HorzTabs, columns);
  tabs::Clear(VertTabs);

  PendingScrollX = 0;
  PendingScrollY = 0;
  DirtyRect = {};
  ViewLeft = 0;
  ViewTop = 0;
  PrevVisibleRows = 0;
  PrevVisibleColumns = 0;
  RegionBottom = pageHeight;
  if (RegionTop < 1 || RegionTop > RegionBottom) RegionTop = 1;
  // A mark points into the old content.
  Marking = false;
  MarkValid = false;
  MarkAutoScroll = false;
  TestRegion();
  return 0;
}

void TBuffer::SetDefaultColors(std::uint8_t fore, std::uint8_t back) {
  // Colours are palette indexes; only a nibble fits a cell's colour byte.
  fore &= 0x0F;
  back &= 0x0F;
  ForeColor = BaseForeColor = fore;
  BackColor = BaseBackColor = back;
  MarkBackColor = fore;
  MarkForeColor = back;
}

void TBuffer::SetMarkColors(std::uint8_t fore, std::uint8_t back) {
  MarkForeColor = fore;
  MarkBackColor = back;
}

void TBuffer::SetCharSize(std::uint16_t height, std::uint16_t width) {
  CharHeight = height;
  CharWidth = width;
  VisibleRows = height != 0 ? static_cast<std::uint16_t>(ClientHeight / height) : 0;
  VisibleColumns = width != 0 ? static_cast<std::uint16_t>(ClientWidth / width) : 0;
  RegionTop = 1;
  RegionBottom = PageHeight;
}

// ---- Writing

void TBuffer::TestRegion() {
  const std::int32_t row = RelativeRow();
  InRegion = RegionTop <= row && row <= RegionBottom;
}

std::uint16_t TBuffer::ClampRow(std::int64_t row) const {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(row, 0, Rows - 1));
}

std::uint16_t TBuffer::ClampCol(std::int64_t col) const {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(col, 0, Columns - 1));
}

void TBuffer::WriteCell(char ch) {
  TestRegion();
  const auto byte = static_cast<std::uint8_t>(ch);
  switch (byte) {
    case 8:  // BS: back one column, blanking the character there
      if (CursorCol > 0) {
        --CursorCol;
        Chars[std::uint32_t{CursorRow} * Columns + CursorCol] = ' ';
        MarkCellDirty(CursorRow, CursorCol);
      }
      break;
    case 10:  // LF
      LineFeed();
      break;
    case 13:  // CR
      CursorCol = 0;
      PlaceCaret();
      break;
    default: {
      const std::uint32_t cell = std::uint32_t{CursorRow} * Columns + CursorCol;
      const std::uint8_t color = CurrentColor();
      Chars[cell] = byte;
      TrueColors[cell] = color;
      Attrs[cell] = Attr;
      // A blinking cell written in the hidden phase shows its background.
      Colors[cell] = (Attr & emuAttrBlink) && BlinkHidden
                         ? static_cast<std::uint8_t>((color & 0xF0) | (color >> 4))
                         : color;
      MarkCellDirty(CursorRow, CursorCol);
      if (CursorCol + 1 < Columns) {
        ++CursorCol;
      } else {  // the last column wraps at once
        CursorCol = 0;
        LineFeed();
      }
      break;
    }
  }
  CaptureChar(ch);
}

void TBuffer::MarkCellDirty(std::int64_t row, std::int64_t col) {
  const TRect cell{Px((col - ViewLeft) * CharWidth), Px((row - ViewTop) * CharHeight),
                   Px((col - ViewLeft + 1) * CharWidth), Px((row - ViewTop + 1) * CharHeight)};
  if (cell.Bottom > ClientHeight) {  // below the window: nothing to repaint
    PlaceCaret();
    return;
  }
  if (cell.Top == cell.Bottom) return;  // no cell size yet
  if (DirtyRect.Top == DirtyRect.Bottom) {
    DirtyRect = cell;
    return;
  }
  DirtyRect.Left = std::min(DirtyRect.Left, cell.Left);
  DirtyRect.Top = std::min(DirtyRect.Top, cell.Top);
  DirtyRect.Right = std::max(DirtyRect.Right, cell.Right);
  DirtyRect.Bottom = std::max(DirtyRect.Bottom, cell.Bottom);
}

// ---- Line feeds and the scrolling model

void TBuffer::LineFeed() {
  TestRegion();
  ++CursorRow;  // at most Rows, which AdvanceLine brings back inside
  // A line scrolled in at or below the region's bottom takes the current
  // colours: the content scrolled, or the view followed a cursor below it.
  // Only what this line feed scrolled counts, not what earlier ones left in
  // PendingScrollY, so the colours do not depend on how the received bytes
  // were split into batches.
  const std::int64_t scrolledBy = AdvanceLine();
  if (scrolledBy < 0 && ViewTop + RegionBottom <= CursorRow + 1) SetRowColors(CursorRow);
}

std::int64_t TBuffer::AdvanceLine() {
  const std::int32_t rows = Rows;
  const std::int32_t viewRows = ViewRows();
  std::int32_t cursor = CursorRow;

  // The history range grows with the highest row reached.
  if (cursor > HighestRow && cursor != rows) {
    HighestRow = static_cast<std::uint16_t>(cursor);
    if (ScrollbackOn && Window) {
      const std::int32_t visible = VisibleRows;
      Window->SetVertScrollRange(1, HighestRow >= visible ? HighestRow - visible + 1 : HighestRow);
    }
  }

  std::int64_t scrolledBy = 0;
  auto scroll = [&](std::int64_t pixels) {
    AddPixels(PendingScrollY, pixels);
    scrolledBy += pixels;
  };
  const std::int32_t below = PageHeight - RegionBottom;  // page rows under the region
  if (below + cursor == rows) {
    // The region's bottom lies at the end of the buffer: the content moves up
    // and the oldest row is lost.
    ScrollBufferUp(below);
    --CursorRow;
    scroll(-std::int64_t{CharHeight});
  } else if (cursor >= rows) {
    // The cursor fell off the last row with the region's bottom elsewhere (the
    // page reaches past the end, or the window shows more rows than remain).
    // In the region the whole content moves up; below it the cursor stays on
    // the last row, as it does at the bottom of the window.
    if (InRegion) {
      ScrollBufferUp(0);
      scroll(-std::int64_t{CharHeight});
    }
    --CursorRow;
  } else if (cursor < ViewTop + RegionBottom) {
    PlaceCaret();
  } else if (InRegion) {
    // The page slides down inside the buffer, leaving its top line in the
    // history above it.
    const std::int32_t n = cursor - (ViewTop + RegionBottom - 1);
    scroll(-std::int64_t{n} * CharHeight);
    ViewTop += n;
    const std::int64_t columns = Columns;
    if (RegionBottom < PageHeight || RegionBottom < viewRows) {
      // The rows below the region keep their place on the page.
      const std::int64_t bottom = ViewTop + RegionBottom - 1;
      if (bottom < rows - 1) ShiftRowsDown(bottom);
      FillCells(bottom * columns, (bottom + 1) * columns, CurrentColor(), Attr);
    }
    if (RegionTop > 1) {
      // So do the rows above it; the line that left the region goes into the
      // history just above the page.
      RotateRowsDown(ViewTop - 1, std::min<std::int64_t>(ViewTop - 1 + RegionTop, rows));
    }
  } else if (cursor >= ViewTop + viewRows) {
    --CursorRow;  // below the region and the window: stay on the row
  }

  // Keep the cursor's row in the window.
  cursor = CursorRow;
  if (cursor >= ViewTop + viewRows) {
    const std::int32_t n = cursor - (ViewTop + viewRows - 1);
    scroll(-std::int64_t{n} * CharHeight);
    ViewTop += n;
  } else if (cursor < ViewTop) {
    const std::int32_t n = ViewTop - cursor;
    scroll(std::int64_t{n} * CharHeight);
    ViewTop -= n;
  }
  return scrolledBy;
}

void TBuffer::ScrollBufferUp(std::int32_t keepBelow) {
  const std::uint32_t columns = Columns;
  const std::uint32_t keep = static_cast<std::uint32_t>(keepBelow) * columns;
  const std::uint32_t regionLast = LastRowStart - keep;  // first cell of the region's last row
  if (keep <= regionLast) {
    // Cheaper to slide everything and copy the few kept rows back down.
    SlideGridsUp();
    if (keep != 0) MoveCells(regionLast + columns, regionLast, keep);
  } else {
    MoveCells(0, columns, regionLast);
  }
  FillCells(regionLast, regionLast + columns, CurrentColor(), Attr);
}

void TBuffer::SlideGridsUp() {
  const std::uint32_t columns = Columns;
  if (gridOrigin_ + CellCount + columns <= gridCapacity_) {
    // Only the row leaving at the top and the row joining at the bottom
    // change sides of the live range.
    for (std::uint8_t* grid : {Chars, Colors, TrueColors, Attrs}) {
      ASAN_POISON_MEMORY_REGION(grid, columns);
      ASAN_UNPOISON_MEMORY_REGION(grid + CellCount, columns);
    }
    gridOrigin_ += columns;
    SetGridPointers();
  } else {
    const std::uint32_t origin = CentredOrigin();
    std::uint8_t* store = gridStore_.get();
    ASAN_UNPOISON_MEMORY_REGION(store, std::size_t{kGridCount} * gridCapacity_);
    for (int g = 0; g < kGridCount; ++g) {
      std::uint8_t* grid = store + std::size_t{gridCapacity_} * g;
      std::memmove(grid + origin, grid + gridOrigin_ + columns, CellCount - columns);
    }
    gridOrigin_ = origin;
    PositionGrids();
  }
}

void TBuffer::SlideGridsDown() {
  const std::uint32_t columns = Columns;
  if (gridOrigin_ >= columns) {
    for (std::uint8_t* grid : {Chars, Colors, TrueColors, Attrs}) {
      ASAN_UNPOISON_MEMORY_REGION(grid - columns, columns);
      ASAN_POISON_MEMORY_REGION(grid + CellCount - columns, columns);
    }
    gridOrigin_ -= columns;
    SetGridPointers();
  } else {
    const std::uint32_t origin = CentredOrigin();
    std::uint8_t* store = gridStore_.get();
    ASAN_UNPOISON_MEMORY_REGION(store, std::size_t{kGridCount} * gridCapacity_);
    for (int g = 0; g < kGridCount; ++g) {
      std::uint8_t* grid = store + std::size_t{gridCapacity_} * g;
      std::memmove(grid + origin + columns, grid + gridOrigin_, CellCount - columns);
    }
    gridOrigin_ = origin;
    PositionGrids();
  }
}

void TBuffer::ShiftRowsDown(std::int64_t first) {
  const std::int64_t columns = Columns;
  if (2 * first < Rows) {
    // Fewer rows above: everything slides down a row, and the rows above go
    // back up.
    SlideGridsDown();
    MoveCells(0, columns, first * columns);
  } else {
    MoveCells((first + 1) * columns, first * columns, LastRowStart - first * columns);
  }
}

void TBuffer::PositionGrids() {
  SetGridPointers();
  PoisonSlack();
}

void TBuffer::SetGridPointers() {
  std::uint8_t* store = gridStore_.get();
  Chars = store + gridOrigin_;
  Colors = store + gridCapacity_ + gridOrigin_;
  TrueColors = store + 2 * std::size_t{gridCapacity_} + gridOrigin_;
  Attrs = store + 3 * std::size_t{gridCapacity_} + gridOrigin_;
}

void TBuffer::PoisonSlack() {
  // Under AddressSanitizer the slack around the live cells is off limits, so
  // a stray index is caught as surely as past the end of the allocation.
  std::uint8_t* store = gridStore_.get();
  const std::size_t grids = std::size_t{kGridCount} * gridCapacity_;
  ASAN_UNPOISON_MEMORY_REGION(store, grids);
  for (int g = 0; g < kGridCount; ++g) {
    std::uint8_t* grid = store + std::size_t{gridCapacity_} * g;
    ASAN_POISON_MEMORY_REGION(grid, gridOrigin_);
    ASAN_POISON_MEMORY_REGION(grid + gridOrigin_ + CellCount, gridCapacity_ - gridOrigin_ - CellCount);
  }
  ASAN_POISON_MEMORY_REGION(store + grids, storeSize_ - grids);  // memory kept from larger grids
}

// ---- Grid helpers

void TBuffer::MoveCells(std::int64_t to, std::int64_t from, std::int64_t count) {
  const std::int64_t cells = CellCount;
  if (to < 0 || from < 0 || to >= cells || from >= cells) return;
  count = std::min({count, cells - to, cells - from});
  if (count <= 0) return;
  for (std::uint8_t* grid : {Chars, Colors, TrueColors, Attrs}) {
    MoveBytes(grid + to, grid + from, static_cast<std::size_t>(count));
  }
}

void TBuffer::FillCells(std::int64_t from, std::int64_t to, std::uint8_t color, std::uint8_t attr) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, CellCount);
  if (from >= to) return;
  const auto count = static_cast<std::size_t>(to - from);
  std::memset(Chars + from, ' ', count);
  std::memset(Colors + from, color, count);
  std::memset(TrueColors + from, color, count);
  std::memset(Attrs + from, attr, count);
}

void TBuffer::SetRowColors(std::int64_t row) {
  if (row < 0 || row >= Rows) return;
  const std::size_t start = static_cast<std::size_t>(row) * Columns;
  std::memset(Colors + start, CurrentColor(), Columns);
  std::memset(TrueColors + start, CurrentColor(), Columns);
  std::memset(Attrs + start, Attr, Columns);
}

void TBuffer::RotateRowsDown(std::int64_t first, std::int64_t last) {
  first = std::max<std::int64_t>(first, 0);
  last = std::min<std::int64_t>(last, Rows);
  if (last - first < 2) return;
  const std::size_t columns = Columns;
  std::uint8_t saved[kMaxColumns];
  for (std::uint8_t* grid : {Chars, Colors, TrueColors, Attrs}) {
    std::uint8_t* top = grid + first * columns;
    std::uint8_t* lastRow = grid + (last - 1) * columns;
    std::memcpy(saved, lastRow, columns);
    MoveBytes(top + columns, top, static_cast<std::size_t>(last - 1 - first) * columns);
    std::memcpy(top, saved, columns);
  }
}

// ---- Clearing

void TBuffer::ClearPage() {
  CursorCol = 0;
  if (2 * PageHeight + ViewTop < Rows) {
    ViewTop += PageHeight;  // the old screen stays above as history
  } else {
    // Near the end: push the old screen up into the history line by line
    // (these line feeds are recorded by the capture as well).
    CursorRow = static_cast<std::uint16_t>(Rows - 1);
    for (int i = 0; i < PageHeight; ++i) WriteCell('\n');
    ViewTop = Rows - PageHeight;
  }
  CursorRow = static_cast<std::uint16_t>(ViewTop);
  const std::int64_t columns = Columns;
  FillCells(ViewTop * columns, (ViewTop + std::int64_t{PageHeight}) * columns, CurrentColor(), Attr);
  if (Window) {
    Window->InvalidateRect(nullptr, true);
    Window->UpdateWindow();
  }
}

void TBuffer::ClearAll() {
  CursorCol = 0;
  CursorRow = 0;
  ViewLeft = 0;
  ViewTop = 0;
  HighestRow = static_cast<std::uint16_t>(PageHeight - 1);
  FillCells(0, CellCount, static_cast<std::uint8_t>(BaseBackColor * 16 + BaseForeColor), 0);
  ForeColor = BaseForeColor;
  BackColor = BaseBackColor;
  if (Window) Window->InvalidateRect(nullptr, true);
  PostStatus();
}

// ---- Window

void TBuffer::UpdateDisplay() {
  if (DirtyRect.Top != DirtyRect.Bottom) {
    if (Window) Window->InvalidateRect(&DirtyRect, false);
    DirtyRect = {};
  }
  if (PendingScrollY != 0 || PendingScrollX != 0) {
    if (Window) {
      TRect clip{0, 0, ClientWidth, ClientHeight};
      if (!ScrollbackOn) {  // only the scroll region moves
        clip.Top = Px(std::int64_t{RegionTop - 1} * CharHeight);
        clip.Bottom = Px(std::int64_t{RegionBottom} * CharHeight);
      }
      Window->ScrollWindow(PendingScrollX, PendingScrollY, clip);
      if (PendingScrollY < 0) {
        const TRect uncovered{0, Px(std::int64_t{clip.Bottom} + PendingScrollY - CharHeight), ClientWidth,
                              clip.Bottom};
        Window->InvalidateRect(&uncovered, true);
      }
      Window->UpdateScrollPositions(PendingScrollX != 0, PendingScrollY != 0);
    }
    PendingScrollX = 0;
    PendingScrollY = 0;
    if (Window) Window->UpdateWindow();
  }
  PostStatus();
}

void TBuffer::PostStatus() {
  if (!Window) return;
  std::int64_t position = 0;  // history browsing has no cursor to report
  if (!ScrollbackOn) position = RelativeRow() + 256 * (std::int64_t{CursorCol} + 1);
  const std::int64_t origin = (std::int64_t{ViewTop} + 1) + 65536 * (std::int64_t{ViewLeft} + 1);
  Window->PostReport(TBufferWindow::twStatus, static_cast<platform::WPARAM>(position),
                     static_cast<platform::LPARAM>(origin));
}

void TBuffer::PlaceCaret() {
  if (!HasFocus || !Window) return;
  Window->SetCaretPos(Px((std::int64_t{CursorCol} - ViewLeft) * CharWidth),
                      Px((std::int64_t{CursorRow} - ViewTop) * CharHeight));
}

void TBuffer::RepaintRows(std::int64_t firstRow, std::int64_t lastRow) {
  if (!Window) return;
  const TRect band{0, Px((firstRow - ViewTop) * CharHeight), Px(std::int64_t{Columns} * CharWidth),
                   Px((lastRow - ViewTop + 1) * CharHeight)};
  Window->InvalidateRect(&band, false);
  Window->UpdateWindow();
}

// ---- Checks
//
// The checks carry no coverage instrumentation: they run the same way after
// every command and would only slow a fuzzer down.

#if defined(__clang__)
#define VK_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VK_NO_COVERAGE
#endif

VK_NO_COVERAGE const char* TBuffer::CheckFields() const {
  if (!gridStore_ || !Chars || !Colors || !TrueColors || !Attrs) return "grids missing";
  if (Columns == 0 || Columns > kMaxColumns) return "Columns out of range";
  if (PageHeight == 0 || PageHeight > Rows) return "PageHeight out of range";
  if (std::uint32_t{Rows} * Columns != CellCount) return "CellCount != Rows * Columns";
  if (std::uint32_t{Columns} * (Rows - 1u) != LastRowStart) return "LastRowStart wrong";
  if (gridOrigin_ + CellCount > gridCapacity_ || Chars != gridStore_.get() + gridOrigin_) {
    return "grids outside their allocation";
  }
  if (CursorCol >= Columns) return "CursorCol past the last column";
  if (CursorRow >= Rows) return "CursorRow past the last row";
  if (RegionTop < 1 || RegionTop > RegionBottom || RegionBottom > PageHeight) {
    return "scroll region outside the page";
  }
  if (ViewTop < 0 || ViewTop >= Rows) return "ViewTop outside the buffer";
  if (ViewLeft < 0 || ViewLeft >= Columns) return "ViewLeft outside the buffer";
  if (HighestRow >= Rows) return "HighestRow past the last row";
  if (ForeColor > 15 || BackColor > 15 || BaseForeColor > 15 || BaseBackColor > 15) {
    return "colour index above 15";
  }
  if (Capturing != (CaptureBlock != nullptr) || Capturing != (CaptureFile >= 0)) {
    return "capture state inconsistent";
  }
  if (CaptureCount >= kCaptureBlockSize) return "capture block overfull";
  return nullptr;
}

namespace {

// A function of its own: a lambda would not inherit the attribute.
VK_NO_COVERAGE bool SortedStops(const std::uint8_t* list, std::size_t slots) {
  for (std::size_t i = 0; i + 1 < slots; ++i) {
    if (list[i] != 0 && list[i] >= list[i + 1]) return false;
  }
  return true;
}

}  // namespace

VK_NO_COVERAGE const char* TBuffer::CheckTabs() const {
  if (!SortedStops(HorzTabs.data(), HorzTabs.size())) return "horizontal tab stops unsorted or repeated";
  if (!SortedStops(VertTabs.data(), VertTabs.size())) return "vertical tab stops unsorted or repeated";
  return nullptr;
}

VK_NO_COVERAGE const char* TBuffer::CheckCells() const {
  // A cell shows the colour it was written with unless it blinks.
  if (std::memcmp(Colors, TrueColors, CellCount) == 0) return nullptr;
  for (std::uint32_t cell = 0; cell < CellCount; ++cell) {
    if (Colors[cell] != TrueColors[cell] && !(Attrs[cell] & emuAttrBlink)) {
      return "a cell that does not blink shows another colour than it was written with";
    }
  }
  return nullptr;
}

std::string TBuffer::CheckInvariants() const {
  const char* broken = CheckFields();
  if (broken == nullptr) broken = CheckTabs();
  if (broken == nullptr) broken = CheckCells();
  return broken != nullptr ? broken : "";
}

VK_NO_COVERAGE void TBuffer::VerifyAfterCommand() const {
  // Only the tab commands (and Allocate, which is no command) change the tab
  // lists; the grid is left to CheckInvariants.
  const char* broken = CheckFields();
  if (broken == nullptr && IsTabCommand(Command.Cmd)) broken = CheckTabs();
  if (broken == nullptr) return;
  std::fprintf(stderr, "screen buffer: invariant broken after command %u: %s\n", unsigned{Command.Cmd}, broken);
  std::abort();
}

}  // namespace vk
