/*
 * Carries a terminal's state from one window to its replacement. SaveState copies the buffer's
 * four grids, tab stops and fields, plus the window's font, dispatcher and flags, into a new block
 * owned by the caller, and closes any running capture. RestoreState first checks that every saved
 * grid holds Rows × Columns bytes and that the buffer can be allocated at that size, and returns
 * with nothing changed if either fails. It then writes the fields back, clears the old window's
 * mark timer, rebinds replies to this window's own sink, reopens the capture and repaints
 * everything.
 */
#include "terminal/terminal_state.h"

#include <algorithm>
#include <cstring>

#include "terminal/terminal_window.h"

namespace vk {

namespace {

// Copies `cells` bytes from the grid; a count of zero gives an empty vector.
std::vector<std::uint8_t> CopyGrid(const std::uint8_t* grid, std::size_t cells) {
  return std::vector<std::uint8_t>(grid, grid + cells);
}

}  // namespace

// Saving has a side effect: a running capture is stopped here, and only the restore reopens it.
std::unique_ptr<TTerminalState> TTerminal::SaveState() {
  TBuffer& b = Buffer;
  auto s = std::make_unique<TTerminalState>();
  // Restore compares each grid's size with Rows × Columns, so a block whose CellCount differs from
  // that product is refused when restored.
  const std::size_t cells = b.CellCount;
  s->Chars = CopyGrid(b.Chars, cells);
  s->Colors = CopyGrid(b.Colors, cells);
  s->TrueColors = CopyGrid(b.TrueColors, cells);
  s->Attrs = CopyGrid(b.Attrs, cells);
  s->HorzTabs = b.HorzTabs;
  s->VertTabs = b.VertTabs;

  s->Rows = b.Rows; s->Columns = b.Columns; s->PageHeight = b.PageHeight;
  s->CharHeight = b.CharHeight; s->CharWidth = b.CharWidth;
  s->ScrollbackOn = b.ScrollbackOn;
  s->CursorCol = b.CursorCol; s->CursorRow = b.CursorRow; s->HighestRow = b.HighestRow;
  s->ViewLeft = b.ViewLeft; s->ViewTop = b.ViewTop;
  s->InRegion = b.InRegion;
  s->ForeColor = b.ForeColor; s->BackColor = b.BackColor;
  s->BaseForeColor = b.BaseForeColor; s->BaseBackColor = b.BaseBackColor;
  s->Palette = b.Palette;
  s->Attr = b.Attr;
  s->BlinkHidden = b.BlinkHidden;
  s->VisibleRows = b.VisibleRows; s->VisibleColumns = b.VisibleColumns;
  s->ClientWidth = b.ClientWidth; s->ClientHeight = b.ClientHeight;
  s->PrevVisibleRows = b.PrevVisibleRows; s->PrevVisibleColumns = b.PrevVisibleColumns;
  s->SavedCursorCol = b.SavedCursorCol; s->SavedCursorRow = b.SavedCursorRow;
  s->SavedViewLeft = b.SavedViewLeft; s->SavedViewTop = b.SavedViewTop;
  s->FitsWindow = b.FitsWindow;
  s->SavedClientWidth = b.SavedClientWidth; s->SavedClientHeight = b.SavedClientHeight;
  s->EnteredClientWidth = b.EnteredClientWidth; s->EnteredClientHeight = b.EnteredClientHeight;
  s->Marking = b.Marking; s->MarkValid = b.MarkValid;
  s->MarkAnchorCol = b.MarkAnchorCol; s->MarkAnchorRow = b.MarkAnchorRow;
  s->MarkStartCol = b.MarkStartCol; s->MarkStartRow = b.MarkStartRow;
  s->MarkEndCol = b.MarkEndCol; s->MarkEndRow = b.MarkEndRow;
  s->RegionTop = b.RegionTop; s->RegionBottom = b.RegionBottom;
  // The emulator hook and its data are copied as pointers, so the restored buffer calls the same
  // procedure with the same data.
  s->EmuData = b.EmuData; s->EmuProc = b.EmuProc;
  s->SavedCol = b.SavedCol; s->SavedRow = b.SavedRow; s->SavedValid = b.SavedValid;
  s->SavedColors = b.SavedColors; s->SavedAttr = b.SavedAttr;
  s->MarkBackColor = b.MarkBackColor; s->MarkForeColor = b.MarkForeColor;
  s->CaptureName = b.CaptureName;
  // Capturing is set only when a capture was actually running; CaptureName is kept in either case.
  if (b.Capturing) {
    b.SwitchCapture(false, false, {});  // flushed and closed; the restore appends
    s->Capturing = true;
  }

  s->Font = Font;
  s->Dispatcher = Dispatcher;
  s->FontHeight = FontHeight; s->FontWidth = FontWidth;
  s->ScrollbackMode = ScrollbackMode; s->DataPending = DataPending;
  s->VertRangeOn = VertRangeOn; s->HorzRangeOn = HorzRangeOn;
  s->HasFocus = HasFocus; s->Minimized = Minimized;
  s->PersistentMark = PersistentMark; s->HalfDuplex = HalfDuplex;
  return s;
}

// The block is read and left as it is; the caller still owns it afterwards.
void TTerminal::RestoreState(TTerminalState& s) {
  TBuffer& b = Buffer;
  // The buffer keeps its grids in its own allocation: make one of the saved
  // size and copy the saved content into it.
  const std::size_t cells = std::size_t{s.Rows} * s.Columns;
  // With 25 rows and 80 columns each of the four vectors must hold exactly 2000 bytes; any other
  // size means the block cannot fill the new grids.
  const bool complete = s.Chars.size() == cells && s.Colors.size() == cells &&
                        s.TrueColors.size() == cells && s.Attrs.size() == cells;
  // A nonzero result from Allocate is a failure, and the return comes before any field is written.
  // Rows, Columns and PageHeight are not assigned below; they reach the buffer only through
  // Allocate's arguments.
  if (!complete || b.Allocate(s.Rows, s.Columns, s.PageHeight) != 0) return;
  std::memcpy(b.Chars, s.Chars.data(), cells);
  std::memcpy(b.Colors, s.Colors.data(), cells);
  std::memcpy(b.TrueColors, s.TrueColors.data(), cells);
  std::memcpy(b.Attrs, s.Attrs.data(), cells);
  b.HorzTabs = s.HorzTabs;
  b.VertTabs = s.VertTabs;

  b.CharHeight = s.CharHeight; b.CharWidth = s.CharWidth;
  b.ScrollbackOn = s.ScrollbackOn;
  b.CursorCol = s.CursorCol; b.CursorRow = s.CursorRow; b.HighestRow = s.HighestRow;
  b.ViewLeft = s.ViewLeft; b.ViewTop = s.ViewTop;
  b.InRegion = s.InRegion;
  b.ForeColor = s.ForeColor; b.BackColor = s.BackColor;
  b.BaseForeColor = s.BaseForeColor; b.BaseBackColor = s.BaseBackColor;
  b.Palette = s.Palette;
  b.Attr = s.Attr;
  b.BlinkHidden = s.BlinkHidden;
  b.VisibleRows = s.VisibleRows; b.VisibleColumns = s.VisibleColumns;
  b.ClientWidth = s.ClientWidth; b.ClientHeight = s.ClientHeight;
  b.PrevVisibleRows = s.PrevVisibleRows; b.PrevVisibleColumns = s.PrevVisibleColumns;
  b.SavedCursorCol = s.SavedCursorCol; b.SavedCursorRow = s.SavedCursorRow;
  b.SavedViewLeft = s.SavedViewLeft; b.SavedViewTop = s.SavedViewTop;
  b.FitsWindow = s.FitsWindow;
  b.SavedClientWidth = s.SavedClientWidth; b.SavedClientHeight = s.SavedClientHeight;
  b.EnteredClientWidth = s.EnteredClientWidth; b.EnteredClientHeight = s.EnteredClientHeight;
  b.Marking = s.Marking; b.MarkValid = s.MarkValid;
  b.MarkAnchorCol = s.MarkAnchorCol; b.MarkAnchorRow = s.MarkAnchorRow;
  b.MarkStartCol = s.MarkStartCol; b.MarkStartRow = s.MarkStartRow;
  b.MarkEndCol = s.MarkEndCol; b.MarkEndRow = s.MarkEndRow;
  b.RegionTop = s.RegionTop; b.RegionBottom = s.RegionBottom;
  b.EmuData = s.EmuData; b.EmuProc = s.EmuProc;
  b.SavedCol = s.SavedCol; b.SavedRow = s.SavedRow; b.SavedValid = s.SavedValid;
  b.SavedColors = s.SavedColors; b.SavedAttr = s.SavedAttr;
  b.MarkBackColor = s.MarkBackColor; b.MarkForeColor = s.MarkForeColor;
  // The mark timer belonged to the old window. A zero MarkTimer keeps LeftButtonUp from killing a
  // timer this window never set.
  b.MarkAutoScroll = false;
  b.MarkTimer = 0;

  Font = s.Font;
  FontHeight = s.FontHeight; FontWidth = s.FontWidth;
  ScrollbackMode = s.ScrollbackMode; DataPending = s.DataPending;
  VertRangeOn = s.VertRangeOn; HorzRangeOn = s.HorzRangeOn;
  HasFocus = s.HasFocus; Minimized = s.Minimized;
  PersistentMark = s.PersistentMark; HalfDuplex = s.HalfDuplex;
  // The dispatcher comes back; replies go through this window's own sink
  // (the old window's is gone with it).
  Dispatcher = s.Dispatcher;
  // The saved dispatcher is bound to this window's reply sink, because the old window's sink went
  // away with that window.
  replies_.Bind(Dispatcher);
  // The buffer sends replies only when there is a dispatcher; with none, its pointer stays null.
  b.Dispatcher = Dispatcher != nullptr ? &replies_ : nullptr;
  b.HasFocus = HasFocus;

  // The capture is reopened under its saved name to append to what the save flushed.
  if (s.Capturing) b.SwitchCapture(true, true, s.CaptureName);
  // The new window has none of the old window's pixels, so the whole client area is erased and
  // repainted.
  Host.InvalidateRect(nullptr, true);
}

}  // namespace vk
