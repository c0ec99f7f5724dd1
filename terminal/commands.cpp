// Carrying out the emulator's commands on the screen buffer. Positions from
// the emulator are 1-based and relative to the view origin; counts that reach
// past the grid are cut, positions clamped, unknown codes ignored, so no byte
// sequence can move the cursor or an access outside the grids.

#include <algorithm>
#include <cstdio>

#include "terminal/buffer.h"
#include "terminal/commands_tabs.h"

namespace vk {

void TBuffer::ProcessChar(char ch) {
  if (EmuData != nullptr && EmuProc != nullptr) {
    EmuProc(EmuData, ch, Command);
  } else {
    Command.Cmd = ecWriteChar;
    Command.Ch = ch;
  }
  ExecuteCommand();
}

void TBuffer::ExecuteCommand() {
  const TEmuCommand& cmd = Command;
  switch (cmd.Cmd) {
    case ecWriteChar:
      if (cmd.Ch != 0) WriteCell(cmd.Ch);
      break;
    case ecCursorPos:  // CUP, HVP: column X, row Y; 0 leaves that axis alone
      if (cmd.X > 0) CursorCol = ClampCol(std::int64_t{ViewLeft} + cmd.X - 1);
      if (cmd.Y > 0) CursorRow = ClampRow(std::int64_t{ViewTop} + cmd.Y - 1);
      PlaceCaret();
      TestRegion();
      break;
    case ecCursorUp:
      CursorUp(cmd.Y);
      break;
    case ecCursorDown:
      CursorDown(cmd.Y);
      break;
    case ecCursorRight:  // a move past the last column does not happen at all
      if (CursorCol + cmd.X < Columns) CursorCol = static_cast<std::uint16_t>(CursorCol + cmd.X);
      PlaceCaret();
      break;
    case ecCursorLeft:
      CursorCol = static_cast<std::uint16_t>(CursorCol - std::min<int>(cmd.X, CursorCol));
      PlaceCaret();
      break;
    case ecEraseDisplayAlt1:
    case ecEraseDisplayAlt2:
    case ecFormFeed:
    case ecEraseDisplay:
    case ecEraseLineAlt1:
    case ecEraseLineAlt2:
    case ecEraseLineAlt3:
    case ecEraseLine: {
      // In reverse video an erase with Y = 1 paints the normal background.
      const std::uint8_t back = BackColor;
      if (cmd.Y == 1 && (cmd.Attr & emuAttrReverse)) BackColor = ForeColor;
      const bool inLine = cmd.Cmd == ecEraseLine || (cmd.Cmd >= ecEraseLineAlt1 && cmd.Cmd <= ecEraseLineAlt3);
      if (inLine) {
        EraseInLine(cmd.X);
      } else {
        EraseInDisplay(cmd.X);
      }
      BackColor = back;
      break;
    }
    case ecSetRendition:
      SetRendition();
      break;
    case ecSaveCursor:
      SaveCursor();
      break;
    case ecRestoreCursor:
      RestoreCursor();
      break;
    case ecDeviceStatus:
      if (cmd.X == 6) ReportCursorPosition();
      break;
    case ecWriteString: {
      const int length = std::min<int>(cmd.Str[0], sizeof cmd.Str - 1);
      for (int i = 1; i <= length; ++i) {
        if (cmd.Str[i] != 0) WriteCell(static_cast<char>(cmd.Str[i]));
      }
      break;
    }
    case ecHorzTab:  // HT: to the first stop right of the cursor
      CursorCol = static_cast<std::uint16_t>(NextTab(HorzTabs.data(), HorzTabs.size(), CursorCol, 1));
      PlaceCaret();
      break;
    case ecBackTab:  // CBT: stops read as 1-based columns
      CursorCol = static_cast<std::uint16_t>(PrevTab(HorzTabs.data(), HorzTabs.size(), CursorCol + 1, cmd.X) - 1);
      PlaceCaret();
      break;
    case ecCursorColumn:  // CHA, HPA
      if (cmd.X > 0) CursorCol = ClampCol(std::int64_t{ViewLeft} + cmd.X - 1);
      PlaceCaret();
      break;
    case ecForwardTab:  // CHT
      CursorCol = static_cast<std::uint16_t>(NextTab(HorzTabs.data(), HorzTabs.size(), CursorCol + 1, cmd.X) - 1);
      PlaceCaret();
      break;
    case ecNextLine: {  // CNL: no scrolling; a move past the buffer stays on the row
      const int count = cmd.Y != 0 ? cmd.Y : 1;
      if (CursorRow + count < Rows) CursorRow = static_cast<std::uint16_t>(CursorRow + count);
      CursorCol = ClampCol(ViewLeft);
      PlaceCaret();
      break;
    }
    case ecPrevLine:
      PreviousLine(cmd.Y != 0 ? cmd.Y : 1);
      break;
    case ecCursorPosReport:  // the unit reported a position: hand it on
      if (Window) Window->SendReport(TBufferWindow::twCursorPosReport, cmd.X, cmd.Y);
      break;
    case ecTabControl:
      TabControl(cmd.X);
      break;
    case ecVertTab:
      if (CursorRow + 1 < PageHeight) {
        CursorRow = ClampRow(NextTab(VertTabs.data(), VertTabs.size(), CursorRow + 1, cmd.Y) - 1);
      }
      PlaceCaret();
      break;
    case ecIdentify:
      if (cmd.X == 0) Identify();
      break;
    case ecDeleteChars:
      DeleteChars(cmd.X);
      break;
    case ecDeleteLines:
      DeleteLines(cmd.Y != 0 ? cmd.Y : 1);
      break;
    case ecEraseChars: {  // ECH: may run on into the following rows
      const std::int64_t cell = std::int64_t{CursorRow} * Columns + CursorCol;
      EraseCells(cell, cell + cmd.X);
      break;
    }
    case ecTabJustify:
      TabWithInsertion();
      break;
    case ecSetHorzTab:
      tabs::Add(HorzTabs, CursorCol + 1);
      break;
    case ecInsertChars:
      InsertBlanks(cmd.X);
      break;
    case ecInsertLines:
      InsertLines(cmd.Y);
      break;
    case ecNewLine:  // NEL: no scrolling at the last buffer row
      TestRegion();
      if (CursorRow + 1 < Rows) ++CursorRow;
      CursorCol = 0;
      PlaceCaret();
      break;
    case ecTabClear:
      TabClear(cmd.X);
      break;
    case ecCursorRow:  // VPA
      if (cmd.Y > 0) CursorRow = ClampRow(std::int64_t{ViewTop} + cmd.Y - 1);
      PlaceCaret();
      break;
    case ecSetVertTab:
      tabs::Add(VertTabs, VerticalTabRow());
      break;
    case ecScrollRegion:
      SetScrollRegion(cmd.X, cmd.Y);
      break;
    default:  // produced by the emulator but not acted on here
      break;
  }
  if constexpr (kVerifiesCommands) VerifyAfterCommand();
}

// ---- Cursor

void TBuffer::CursorUp(int count) {
  const std::int32_t row = RelativeRow();
  TestRegion();
  InRegion = InRegion || (row - count < RegionTop && row > RegionTop);
  CursorRow = static_cast<std::uint16_t>(CursorRow - std::min<int>(count, CursorRow));
  if (RelativeRow() <= RegionTop && InRegion) {
    CursorRow = ClampRow(std::int64_t{ViewTop} + RegionTop - 1);  // stops at the region's top
  } else if (CursorRow < ViewTop) {
    CursorRow = ClampRow(ViewTop);  // never above the page
  }
  PlaceCaret();
}

void TBuffer::CursorDown(int count) {
  const std::int32_t row = RelativeRow();
  TestRegion();
  InRegion = InRegion || (row < RegionBottom && row + count > RegionBottom);
  if (CursorRow + count < Rows) {
    CursorRow = static_cast<std::uint16_t>(CursorRow + count);
    const std::int64_t lastVisible = std::int64_t{ViewTop} + ViewRows() - 1;
    if (RelativeRow() > RegionBottom && InRegion) {
      CursorRow = ClampRow(std::int64_t{ViewTop} + RegionBottom - 1);  // stops at the region's bottom
    } else if (CursorRow > lastVisible) {
      CursorRow = ClampRow(lastVisible);
    }
  }
  PlaceCaret();
}

void TBuffer::PreviousLine(int count) {
  TestRegion();
  const std::int32_t start = CursorRow;
  std::int32_t row = start - std::min(count, start);
  // Like cursor up, it stops at the top of the page instead of running into
  // the history.
  if (start >= ViewTop && row < ViewTop) row = ViewTop;
  CursorRow = ClampRow(row);
  CursorCol = ClampCol(ViewLeft);
  PlaceCaret();
}

// ---- Colours and the saved cursor

void TBuffer::SetRendition() {
  const TEmuCommand& cmd = Command;
  if (cmd.FgColor >= 16 || cmd.BgColor >= 16) return;
  BaseForeColor = cmd.FgColor;
  BaseBackColor = cmd.BgColor;
  Attr = cmd.Attr;
  if (Attr & emuAttrReverse) {
    ForeColor = cmd.BgColor;
    BackColor = cmd.FgColor;
  } else {
    ForeColor = cmd.FgColor;
    BackColor = cmd.BgColor;
  }
}

void TBuffer::SaveCursor() {
  // The row is the absolute buffer row: a restore after the page slid down
  // returns to the same text line. Rows above 32767 keep their bits in the
  // signed field and come back whole.
  SavedCol = static_cast<std::int16_t>(CursorCol);
  SavedRow = static_cast<std::int16_t>(CursorRow);
  SavedColors = CurrentColor();
  SavedAttr = Attr;
  SavedValid = true;
}

void TBuffer::RestoreCursor() {
  if (SavedValid) {
    CursorCol = ClampCol(static_cast<std::uint16_t>(SavedCol));  // the buffer may have shrunk meanwhile
    // A saved line that has slid up into the history comes back at the
    // page's top, where cursor-up stops too: the cursor never writes into the
    // history. (The content scrolling up moves the text but not the row.)
    CursorRow = ClampRow(std::max<std::int64_t>(static_cast<std::uint16_t>(SavedRow), ViewTop));
    ForeColor = SavedColors & 0x0F;
    BackColor = static_cast<std::uint8_t>(SavedColors >> 4);
    Attr = SavedAttr;
    SavedValid = false;
  } else if (Command.EmuType == emuTypeANSI) {
    CursorCol = ClampCol(ViewLeft);
    CursorRow = ClampRow(ViewTop);
    ForeColor = 7;
    BackColor = 0;
    Attr = 0;
  }
  PlaceCaret();
}

// ---- Replies

void TBuffer::SendReply(const char* bytes, std::size_t length) {
  if (Dispatcher != nullptr) Dispatcher->PutBlock(bytes, length);  // unbound: dropped
}

void TBuffer::ReportCursorPosition() {
  // ESC [ row ; column R, each number at most three digits.
  const int row = std::clamp<std::int32_t>(RelativeRow(), 1, 999);
  const int col = std::min(CursorCol + 1, 999);
  char reply[16];
  const int length = std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", row, col);
  SendReply(reply, static_cast<std::size_t>(length));
}

void TBuffer::Identify() {
  switch (Command.Y) {
    case 0:
      SendReply("\x1b/Z", 3);
      break;
    case 1:
      SendReply("\x1b[?1;0c", 7);
      break;
    default:
      break;
  }
}

// ---- Erasing, inserting, deleting

void TBuffer::EraseCells(std::int64_t from, std::int64_t to) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, CellCount);
  if (from >= to) return;
  FillCells(from, to, CurrentColor(), 0);
  RepaintRows(from / Columns, to / Columns);
}

void TBuffer::EraseInDisplay(int mode) {
  const std::int64_t cell = std::int64_t{CursorRow} * Columns + CursorCol;
  switch (mode) {
    case 0:  // cursor to the end of the buffer
      EraseCells(cell, CellCount);
      break;
    case 1:  // start of the page through the cursor; the history stays
      EraseCells(std::min(std::int64_t{ViewTop} * Columns, cell), cell + 1);
      break;
    case 2:
      ClearPage();
      break;
    default:
      break;
  }
}

void TBuffer::EraseInLine(int mode) {
  const std::int64_t rowStart = std::int64_t{CursorRow} * Columns;
  const std::int64_t cell = rowStart + CursorCol;
  switch (mode) {
    case 0:
      EraseCells(cell, rowStart + Columns);
      break;
    case 1:
      EraseCells(rowStart, cell + 1);
      break;
    case 2:
      EraseCells(rowStart, rowStart + Columns);
      break;
    default:
      break;
  }
}

void TBuffer::ShiftRowTail(int shift) {
  const std::int64_t rowEnd = (std::int64_t{CursorRow} + 1) * Columns;
  const std::int64_t cell = std::int64_t{CursorRow} * Columns + CursorCol;
  const std::int64_t tail = rowEnd - cell;
  const std::int64_t n = std::min<std::int64_t>(shift < 0 ? -std::int64_t{shift} : shift, tail);
  if (n <= 0) return;
  if (shift < 0) {
    MoveCells(cell, cell + n, tail - n);
    FillCells(rowEnd - n, rowEnd, CurrentColor(), 0);
  } else {
    MoveCells(cell + n, cell, tail - n);
    FillCells(cell, cell + n, CurrentColor(), 0);
  }
}

void TBuffer::DeleteChars(int count) {
  // DCH: the rest of the row moves left, blanks come in at its end.
  if (count <= 0) return;
  ShiftRowTail(-count);
  RepaintRows(CursorRow, CursorRow);
}

void TBuffer::InsertBlanks(int count) {
  if (count <= 0) return;
  ShiftRowTail(count);
  RepaintRows(CursorRow, CursorRow);
}

void TBuffer::TabWithInsertion() {
  const int n = NextTab(HorzTabs.data(), HorzTabs.size(), CursorCol + 1, 1) - 1 - CursorCol;
  if (n > 0) {
    ShiftRowTail(n);
    CursorCol = static_cast<std::uint16_t>(CursorCol + n);
    RepaintRows(CursorRow, CursorRow);
  }
  PlaceCaret();
}

void TBuffer::InsertLines(int count) {
  // IL: the rows from the cursor to the page's last row move down.
  TestRegion();
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{ViewTop} + PageHeight - 1, Rows - 1);
  const std::int64_t row = CursorRow;
  if (count <= 0 || row > bottom) return;
  const std::int64_t n = std::min<std::int64_t>(count, bottom - row + 1);
  const std::int64_t columns = Columns;
  MoveCells((row + n) * columns, row * columns, (bottom + 1 - row - n) * columns);
  FillCells(row * columns, (row + n) * columns, CurrentColor(), 0);
  RepaintRows(row, bottom);
}

void TBuffer::DeleteLines(int count) {
  // DL: the rows below the cursor, to the page's last row, move up; blank
  // rows come in at the bottom. The count is limited by the rows left on the
  // page only; it is deliberately not cut to ViewTop - PageHeight when that
  // is smaller, as the original rule has it: taken literally, that rule
  // deletes nothing at all once one clear screen has moved the page down by
  // exactly a page (ViewTop = PageHeight), and fewer lines than asked
  // whenever the page sits less than two pages down, which no unit expects.
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{ViewTop} + PageHeight - 1, Rows - 1);
  const std::int64_t row = CursorRow;
  if (count <= 0 || row > bottom) return;
  const std::int64_t n = std::min<std::int64_t>(count, bottom - row + 1);
  const std::int64_t columns = Columns;
  MoveCells(row * columns, (row + n) * columns, (bottom + 1 - row - n) * columns);
  FillCells((bottom + 1 - n) * columns, (bottom + 1) * columns, CurrentColor(), 0);
  RepaintRows(row, bottom);
}

// ---- Tab stops and the scroll region

int TBuffer::NextTab(const std::uint8_t* list, std::size_t slots, int start, int count) const {
  return tabs::Next({list, slots}, start, count, Columns);
}

int TBuffer::PrevTab(const std::uint8_t* list, std::size_t slots, int start, int count) {
  return tabs::Prev({list, slots}, start, count);
}

int TBuffer::VerticalTabRow() const { return CursorRow + 1 > PageHeight ? PageHeight : CursorRow + 1; }

void TBuffer::TabControl(int mode) {
  switch (mode) {
    case 0: tabs::Add(HorzTabs, CursorCol + 1); break;
    case 1: tabs::Add(VertTabs, VerticalTabRow()); break;
    case 2: tabs::Remove(HorzTabs, CursorCol + 1); break;
    case 3: tabs::Remove(VertTabs, VerticalTabRow()); break;
    case 4:
    case 5: tabs::SetDefaults(HorzTabs, ViewColumns()); break;
    case 6: tabs::Clear(VertTabs); break;
    default: break;
  }
}

void TBuffer::TabClear(int mode) {
  switch (mode) {
    case 0: tabs::Remove(HorzTabs, CursorCol + 1); break;
    case 1: tabs::Remove(VertTabs, VerticalTabRow()); break;
    case 2:
    case 3: tabs::SetDefaults(HorzTabs, ViewColumns()); break;
    case 4: tabs::Clear(VertTabs); break;
    default: break;
  }
}

void TBuffer::SetScrollRegion(int top, int bottom) {
  // The unit's numbers arrive unchecked: a top of 0 means the first row, a
  // bottom of 0 or past the page the page's last row, and a top below the
  // bottom the whole page. A region of one row stays one row (ESC [ r
  // arrives as 1;1 and sets exactly that).
  if (top < 1) top = 1;
  if (bottom < 1 || bottom > PageHeight) bottom = PageHeight;
  if (top > bottom) {
    top = 1;
    bottom = PageHeight;
  }
  RegionTop = static_cast<std::uint16_t>(top);
  RegionBottom = static_cast<std::uint16_t>(bottom);
  CursorCol = ClampCol(ViewLeft);
  CursorRow = ClampRow(ViewTop);
  InRegion = RegionTop == 1;
  PlaceCaret();
}

}  // namespace vk
