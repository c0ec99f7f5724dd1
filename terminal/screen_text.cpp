/*
 * Renders a buffer's visible page as text lines, hex grids of colour or attribute bytes, an
 * escaped reply string and a state line, and ScreenText joins them in that order. PageRows picks
 * the rows once for both the text and the hex passes, so every grid section has as many lines as
 * the text section.
 */
#include "terminal/screen_text.h"

#include <algorithm>
#include <cstdio>

namespace vk {

namespace {

// Buffer rows [ViewTop, ViewTop + PageHeight) that exist.
std::pair<std::int64_t, std::int64_t> PageRows(const TBuffer& buffer) {
  // A negative ViewTop is clamped to row 0, and the end is cut off at the buffer's last row.
  const std::int64_t first = std::max<std::int64_t>(buffer.ViewTop, 0);
  const std::int64_t end = std::min<std::int64_t>(first + buffer.PageHeight, buffer.Rows);
  // If first lies past Rows, end is raised to first so the range is empty, not reversed: ViewTop
  // 30, PageHeight 25 and Rows 20 give [30, 30).
  return {first, std::max(first, end)};
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::vector<std::string> ScreenRows(const TBuffer& buffer) {
  std::vector<std::string> rows;
  const auto [first, end] = PageRows(buffer);
  for (std::int64_t row = first; row < end; ++row) rows.push_back(ScreenRowText(buffer, row));
  return rows;
}

std::string ScreenRowText(const TBuffer& buffer, std::int64_t row) {
  // Rows are stored back to back, Columns cells each; row is not range-checked here.
  const std::uint8_t* cells = buffer.Chars + row * buffer.Columns;
  std::string line(buffer.Columns, ' ');
  for (std::size_t col = 0; col < line.size(); ++col) {
    const std::uint8_t c = cells[col];
    line[col] = c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
  }
  // When the row is all spaces, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
  // line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<std::string> ScreenHexRows(const TBuffer& buffer, const std::uint8_t* grid) {
  std::vector<std::string> rows;
  const auto [first, end] = PageRows(buffer);
  for (std::int64_t row = first; row < end; ++row) {
    const std::uint8_t* cells = grid + row * buffer.Columns;
    std::string line;
    line.reserve(2 * std::size_t{buffer.Columns});
    for (std::size_t col = 0; col < buffer.Columns; ++col) {
      // High nibble first: a cell of 0x1F gives "1f".
      line += kHex[cells[col] >> 4];
      line += kHex[cells[col] & 0x0F];
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string text;
  for (const char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    // The backslash is escaped too, so every backslash in the output starts an escape.
    if (c >= 32 && c <= 126 && c != '\\') {
      text += ch;
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    }
  }
  return text;
}

std::string StateLine(const TBuffer& buffer) {
  char line[160];
  // ViewTop is cast to int for %d because it can be negative; the other fields are widened for %u.
  std::snprintf(line, sizeof line, "cursor_row=%u cursor_col=%u view_top=%d highest_row=%u region=%u-%u",
                unsigned{buffer.CursorRow}, unsigned{buffer.CursorCol}, static_cast<int>(buffer.ViewTop),
                unsigned{buffer.HighestRow}, unsigned{buffer.RegionTop}, unsigned{buffer.RegionBottom});
  return line;
}

std::string ScreenText(const TBuffer& buffer, const TScreenTextOptions& options, std::string_view replies) {
  std::string text;
  // Each row gets its own newline, so a section with no rows adds only its header.
  auto addRows = [&text](const std::vector<std::string>& rows) {
    for (const auto& row : rows) {
      text += row;
      text += '\n';
    }
  };
  addRows(ScreenRows(buffer));
  if (options.Colors) {
    text += "--colors\n";
    addRows(ScreenHexRows(buffer, buffer.Colors));
  }
  if (options.Attrs) {
    text += "--attrs\n";
    addRows(ScreenHexRows(buffer, buffer.Attrs));
  }
  if (options.Replies) text += "replies=" + EscapeBytes(replies) + "\n";
  // The state line closes the text whatever the options.
  text += StateLine(buffer) + "\n";
  return text;
}

}  // namespace vk
