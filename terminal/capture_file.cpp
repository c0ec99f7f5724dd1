#include "terminal/capture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/syserror.h"

namespace vk::capture {

namespace {

FileCalls g_calls;

// The I/O result for an errno of a capture file operation.
int IoResult(int err) {
  switch (err) {
    case ENOENT:
      return platform::ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return platform::ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return platform::ERROR_ACCESS_DENIED;
    case EBADF:
      return platform::ERROR_INVALID_HANDLE;
    case ENOMEM:
      return platform::ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;  // disk is full
    case EROFS:
      return 150;  // disk is write-protected
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 152;  // drive is not ready
    case EIO:
      return 160;  // device write error
    default:
      return 162;  // general failure
  }
}

bool ParentIsFolder(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The code for an errno met while opening `name`: a missing file is -2, a
// missing folder on the way -3.
int OpenErrorCode(int err, const std::string& name) {
  if (err == ENOENT && !ParentIsFolder(name)) return -static_cast<int>(platform::ERROR_PATH_NOT_FOUND);
  return -IoResult(err);
}

constexpr int kNotAFile = -static_cast<int>(platform::ERROR_ACCESS_DENIED);

// Opens `name` for writing with `flags` when it is a regular file, or (with
// O_CREAT) when nothing of that name exists. Anything else is refused before
// it is opened; O_NONBLOCK keeps one planted between the check and the open
// from blocking, and is dropped again for the writes.
int OpenFile(const std::string& name, int flags) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return kNotAFile;
  } else if (errno != ENOENT) {
    return OpenErrorCode(errno, name);
  }
  const int fd = ::open(name.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return OpenErrorCode(errno, name);
  int code = 0;
  if (::fstat(fd, &info) != 0) {
    code = -IoResult(errno);
  } else if (!S_ISREG(info.st_mode)) {
    code = kNotAFile;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    code = -IoResult(errno);
  }
  if (code == 0) return fd;
  ::close(fd);
  return code;
}

}  // namespace

int Create(const std::string& name) { return OpenFile(name, O_CREAT | O_TRUNC); }

int OpenAtEnd(const std::string& name) {
  const int fd = OpenFile(name, 0);
  if (fd < 0) return fd;
  if (::lseek(fd, 0, SEEK_END) < 0) {
    const int code = -IoResult(errno);
    ::close(fd);
    return code;
  }
  return fd;
}

int Write(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = g_calls.write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -IoResult(errno);  // a disk or quota that is full gives kDiskFull
    }
    if (written == 0) return kDiskFull;  // no progress: no room left
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

int Close(int fd) {
  // The descriptor is gone after close even when it reports an error, so it
  // is never retried.
  if (g_calls.close(fd) == 0 || errno == EINTR) return 0;
  return -IoResult(errno);
}

void SetFileCallsForTesting(const FileCalls& calls) { g_calls = calls; }

}  // namespace vk::capture
