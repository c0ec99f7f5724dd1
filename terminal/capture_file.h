#pragma once
// The file operations behind the capture: create, open for writing at the
// end, write a block, close. Failures come back as the negated I/O result
// code in the system error numbering (-2 file not found, -3 path not found,
// -5 access denied, ...); a write that finds the disk full is -101.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vk::capture {

inline constexpr int kDiskFull = -101;

// Creates the file or truncates an existing one. A descriptor, or the code.
int Create(const std::string& name);
// Opens an existing file for writing, positioned at its end. A descriptor, or
// the code (-2 when the file does not exist).
int OpenAtEnd(const std::string& name);
// Writes all bytes (retrying interrupted and partial writes): 0, kDiskFull
// when the device has no room for them, or the code of another failure.
int Write(int fd, const std::uint8_t* bytes, std::size_t count);
// Closes the descriptor: 0 or the code.
int Close(int fd);

// The negated I/O code for an errno met while opening `name`: a missing
// file is -2, a missing folder on the way -3.
int OpenErrorCode(int err, const std::string& name);

}  // namespace vk::capture
