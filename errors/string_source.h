#pragma once
// The readable source of a string table, one entry per line:
//
//   # a comment line (also blank lines are skipped)
//   <id><TAB><text>
//
// The id is a signed decimal number; the text is everything after the first
// tab, taken literally (UTF-8, no control characters; a trailing carriage
// return is dropped). Ids must ascend strictly, as the table stores them.

#include <string>
#include <string_view>
#include <vector>

#include "errors/str0_format.h"

namespace vk::str0 {

struct ParseResult {
  std::vector<Entry> entries;
  std::string error;  // empty on success, else "line N: what is wrong"
};

ParseResult ParseSource(std::string_view source);

}  // namespace vk::str0
