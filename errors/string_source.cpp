/*
 * Parses a string table's source text into entries with strictly ascending ids, stopping at the
 * first bad line with a "line N: ..." message. ParseSource cuts the text into lines, drops one
 * trailing carriage return, skips blank and '#' lines, and hands each other line to ParseLine.
 * ParseLine splits at the first tab, reads the id and checks the text. The id order is checked
 * only after a line parses.
 */
#include "errors/string_source.h"

#include <charconv>

namespace vk::str0 {
namespace {

// The problem with one line, or empty when it is a valid entry (stored in `entry`).
std::string ParseLine(std::string_view line, Entry& entry) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return "expected <id><TAB><text>";
  const std::string_view id = line.substr(0, tab);
  // from_chars accepts a leading '-' but not '+' or blanks, and the end check rejects trailing
  // characters, so "12x<TAB>Hi" gives "bad id '12x'".
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), entry.id);
  if (id.empty() || ec != std::errc() || end != id.data() + id.size()) {
    return "bad id '" + std::string(id) + "'";
  }
  const std::string_view text = line.substr(tab + 1);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab is below 0x20, so a second tab after the separating one makes the line invalid.
    if (byte < 0x20 || byte == 0x7F) return "control character in the text";
  }
  if (!Utf8ToUtf16(text, entry.text)) return "text is not valid UTF-8";
  return {};
}

}  // namespace

ParseResult ParseSource(std::string_view source) {
  ParseResult result;
  int line_number = 0;
  while (!source.empty()) {
    ++line_number;
    const std::size_t eol = source.find('\n');
    std::string_view line = source.substr(0, eol);
    // With no newline left, the rest of the source is the last line and the loop ends after it.
    source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // line_number also counts skipped lines, so reported numbers match the lines of the source.
    if (line.empty() || line.front() == '#') continue;

    Entry entry;
    if (std::string problem = ParseLine(line, entry); !problem.empty()) {
      result.error = "line " + std::to_string(line_number) + ": " + problem;
      return result;
    }
    // Example: after id 5, an id of 5 gives "id 5 appears twice" and an id of 3 gives "id 3 is out
    // of order".
    if (!result.entries.empty() && entry.id <= result.entries.back().id) {
      result.error = "line " + std::to_string(line_number) + ": id " + std::to_string(entry.id) +
                     (entry.id == result.entries.back().id ? " appears twice" : " is out of order");
      return result;
    }
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace vk::str0
