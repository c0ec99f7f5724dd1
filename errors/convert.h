#pragma once
// The runtime's text-to-integer conversion, shared by the key map reader and
// the port selection dialog.

#include <cstdint>
#include <string_view>

#include "errors/exception_base.h"

namespace vk {

// A text that should have been a decimal number: "'<text>' is not a valid
// integer value". It is no error code, so loading a form does not swallow it.
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string_view text);
};

// Reads a decimal number as the runtime does: leading blanks, an optional
// sign, then digits only, within 32 bits. Anything else (the empty text
// included) raises EConvertError.
std::int32_t StrToInt(std::string_view text);

}  // namespace vk
