#pragma once
// The file operations behind the capture: create, open for writing at the
// end, write a block, close.
//
// The capture goes only to a regular file, or to a new one. A folder, FIFO,
// device or socket of that name is refused at once with errAccessDenied and
// is never opened: opening a FIFO for writing would wait for a reader, and
// opening a device can act on it.
//
// Failures come back as the negated I/O result code, numbered as the error
// table numbers file errors: the system's 2-18 where one fits
// (errFileNotFound, errPathNotFound, errTooManyOpenFiles, errAccessDenied,
// ...) and the runtime's 100-162 for the rest (errDiskFull,
// errDiskWriteProtected, errDeviceWriteError, errGeneralFailure; all in
// errors/error_codes.h), so every failure reaches the operator as a file
// error with a text of its own.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/error_codes.h"

namespace vk::capture {

// Creates the file or truncates an existing one. A descriptor, or the code.
int Create(const std::string& name);
// Opens an existing file for writing, positioned at its end. A descriptor, or
// the code (errFileNotFound when the file does not exist).
int OpenAtEnd(const std::string& name);
// Writes all bytes (retrying interrupted and partial writes): 0, errDiskFull
// when the device has no room for them, or the code of another failure.
int Write(int fd, const std::uint8_t* bytes, std::size_t count);
// Closes the descriptor: 0 or the code (a close can report a write that
// failed on the way to the disk).
int Close(int fd);

// The system calls behind Write and Close, which a test replaces to play a
// failing disk. Process-wide; SetFileCallsForTesting({}) restores the system's.
struct FileCalls {
  ssize_t (*write)(int fd, const void* bytes, std::size_t count) = &::write;
  int (*close)(int fd) = &::close;
};
void SetFileCallsForTesting(const FileCalls& calls);

}  // namespace vk::capture
