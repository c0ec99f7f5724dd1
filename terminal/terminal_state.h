#pragma once
// What a terminal window carries into the window that replaces it (the
// component re-creates its window when the style changes): copies of the
// grids and tab stops, the buffer's size, cursor, view, colours, region,
// hooks, saved cursor, mark and capture state, and the window's font and
// flags. twSaveRestore 0 hands out a block, twSaveRestore 1 consumes it.
// A running capture is closed by the save and reopened for appending by the
// restore.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/buffer.h"
#include "terminal/terminal_host.h"

namespace vk {

class TApdBaseDispatcher;

struct TTerminalState {
  // Grids (Rows x Columns each) and tab lists.
  std::vector<std::uint8_t> Chars, Colors, TrueColors, Attrs;
  std::array<std::uint8_t, TBuffer::kHorzTabSlots> HorzTabs{};
  std::array<std::uint8_t, TBuffer::kVertTabSlots> VertTabs{};

  // The buffer's fields.
  std::uint16_t Rows = 0, Columns = 0, PageHeight = 0;
  std::uint16_t CharHeight = 0, CharWidth = 0;
  bool ScrollbackOn = false;
  std::uint16_t CursorCol = 0, CursorRow = 0, HighestRow = 0;
  std::int32_t ViewLeft = 0, ViewTop = 0;
  bool InRegion = true;
  std::uint8_t ForeColor = 7, BackColor = 0, BaseForeColor = 7, BaseBackColor = 0;
  std::array<std::uint32_t, 16> Palette{};
  std::uint8_t Attr = 0;
  bool BlinkHidden = false;
  std::uint16_t VisibleRows = 0, VisibleColumns = 0, ClientWidth = 0, ClientHeight = 0;
  std::uint16_t PrevVisibleRows = 0, PrevVisibleColumns = 0;
  std::uint16_t SavedCursorCol = 0, SavedCursorRow = 0;
  std::int32_t SavedViewLeft = 0, SavedViewTop = 0;
  bool FitsWindow = false;
  std::uint16_t SavedClientWidth = 0, SavedClientHeight = 0;
  std::uint16_t EnteredClientWidth = 0, EnteredClientHeight = 0;
  bool Marking = false, MarkValid = false;
  std::uint16_t MarkAnchorCol = 0, MarkAnchorRow = 0, MarkStartCol = 0, MarkStartRow = 0;
  std::uint16_t MarkEndCol = 0, MarkEndRow = 0;
  std::uint16_t RegionTop = 1, RegionBottom = 0;
  void* EmuData = nullptr;
  TProcessCharProc EmuProc = nullptr;
  std::int16_t SavedCol = 0, SavedRow = 0;
  bool SavedValid = false;
  std::uint8_t SavedColors = 0, SavedAttr = 0;
  std::uint8_t MarkBackColor = 7, MarkForeColor = 0;
  std::string CaptureName;
  bool Capturing = false;  // a capture ran when the state was saved

  // The window's fields.
  HFONT Font = 0;
  TApdBaseDispatcher* Dispatcher = nullptr;
  std::int16_t FontHeight = 0, FontWidth = 0;
  bool ScrollbackMode = false, DataPending = false, VertRangeOn = false, HorzRangeOn = false;
  bool HasFocus = false, Minimized = false, PersistentMark = false, HalfDuplex = false;
};

}  // namespace vk
