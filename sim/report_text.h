#pragma once
// The building blocks of the unit's reports: ASCII text, CR LF line ends and the
// few ANSI sequences the tester's terminal understands (SGR colours, CUP, ED).
//
// The unit's normal rendition is bold yellow on blue, the tester's own colours,
// so that text after a coloured word keeps the terminal's look.

#include <string>
#include <string_view>

namespace vk::sim::text {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kNormal = "\x1b[0;1;33;44m";
inline constexpr std::string_view kTitle = "\x1b[1;37m";  // bright white
inline constexpr std::string_view kOk = "\x1b[1;32m";     // bright green
inline constexpr std::string_view kError = "\x1b[1;31m";  // bright red

// Normal rendition, erase the whole display, cursor home.
std::string ClearScreen();
// CUP to a 1-based row and column.
std::string CursorTo(int row, int column);
// "=== T: Test pameti ===" on a line of its own, after an empty line.
std::string Header(char letter, std::string_view title);
// "Vysledek: OK" (green), optionally followed by a detail.
std::string ResultOk(std::string_view detail = {});
// "Vysledek: CHYBA - <detail>" (CHYBA in red).
std::string ResultError(std::string_view detail);
std::string OkWord();     // "OK" in green, then normal
std::string ErrorWord();  // "CHYBA" in red, then normal

std::string Hex2(unsigned value);  // "0A"
std::string Hex4(unsigned value);  // "7FFF"

}  // namespace vk::sim::text
