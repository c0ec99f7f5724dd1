#pragma once
// The page of a screen buffer as plain text, in the format termreplay prints
// and golden files hold:
//
//   <PageHeight rows from ViewTop, one line each: bytes outside 32-126 as ".",
//    trailing spaces removed; rows past the end of the buffer do not exist
//    and are not printed>
//   --colors                          (with colours: the same rows, each cell's
//   <rows of two hex digits per cell>  Colors byte as two lower-case hex digits)
//   --attrs                           (with attributes: likewise for Attrs)
//   <rows of two hex digits per cell>
//   replies=<bytes sent back; outside 32-126 and the backslash as \xHH>
//   cursor_row=R cursor_col=C view_top=T highest_row=H region=A-B

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/buffer.h"

namespace vk {

struct TScreenTextOptions {
  bool Colors = false;
  bool Attrs = false;
  bool Replies = false;
};

// The page's rows that exist: from ViewTop, at most PageHeight of them.
std::vector<std::string> ScreenRows(const TBuffer& buffer);
// One row of the buffer (0-based, absolute) in the same form.
std::string ScreenRowText(const TBuffer& buffer, std::int64_t row);
// The same rows as hex digits of one grid (Colors, TrueColors or Attrs).
std::vector<std::string> ScreenHexRows(const TBuffer& buffer, const std::uint8_t* grid);
// Bytes 32-126 as they are (the backslash excepted), others as \xHH.
std::string EscapeBytes(std::string_view bytes);
// The closing line: "cursor_row=... region=A-B".
std::string StateLine(const TBuffer& buffer);
// Everything above, each line ending in "\n".
std::string ScreenText(const TBuffer& buffer, const TScreenTextOptions& options, std::string_view replies);

}  // namespace vk
