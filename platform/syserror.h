#pragma once
// System error numbers in the Windows numbering (2 file not found, 3 path not
// found, 5 access denied, 8 not enough memory, 87 invalid parameter, ...), as
// the error table and the error codes of the serial layer use them.

#include <cstdint>
#include <string>

namespace vk::platform {

// Maps an errno value into the system error numbering. Every errno that the
// device, file and INI code can meet maps to a number with a meaningful text.
std::uint32_t SystemErrorFromErrno(int err);

// The system's message text for a system error number, ending in "\r\n" like
// the platform's own texts; empty when the number has no text.
std::string SystemMessageText(std::uint32_t code);

}  // namespace vk::platform
