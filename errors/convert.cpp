/*
 * Parses decimal text into a 32-bit integer; on malformed or out-of-range input it throws
 * EConvertError, quoting the caller's whole text rather than what is left after skipping blanks.
 */
#include "errors/convert.h"

#include <limits>
#include <string>

namespace vk {

EConvertError::EConvertError(std::string_view text)
    : Exception("'" + std::string(text) + "' is not a valid integer value") {}

std::int32_t StrToInt(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) throw EConvertError(text);
  std::int64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') throw EConvertError(text);
    value = value * 10 + (c - '0');
    // The limit is one above the maximum so that -2147483648 can pass; 2147483648 without a sign
    // is then rejected by the final check.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) throw EConvertError(text);
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) throw EConvertError(text);
  return static_cast<std::int32_t>(value);
}

}  // namespace vk
