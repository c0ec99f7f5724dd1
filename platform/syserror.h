#pragma once
// System error numbers in the Windows numbering (2 file not found, 3 path not
// found, 5 access denied, 8 not enough memory, 87 invalid parameter, ...), as
// the error table and the error codes of the serial layer use them, and the
// calling thread's last-error value.

#include <cstdint>
#include <string>

namespace vk::platform {

// Numbers the layer produces (the ones callers test for by name).
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
// Our own number, in a gap of the system's numbering: the user lacks the
// permission to open a serial device (access denied is kept for "in use").
inline constexpr std::uint32_t ERROR_DEVICE_PERMISSION = 45;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t ERROR_TIMEOUT = 1460;

// Maps an errno value into the system error numbering. Every errno that the
// device, file and INI code can meet maps to a number with a meaningful text;
// 0 maps to ERROR_SUCCESS, anything unknown to ERROR_GEN_FAILURE.
std::uint32_t SystemErrorFromErrno(int err);

// The system's message text for a system error number, ending in "\r\n" like
// the platform's own texts; empty when the number has no text.
std::string SystemMessageText(std::uint32_t code);

// The calling thread's last-error value (0 at thread start).
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);
// SetLastError(SystemErrorFromErrno(errno)) and that number.
std::uint32_t SetLastErrorFromErrno();

}  // namespace vk::platform
