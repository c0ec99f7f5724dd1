#include "terminal/capture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "errors/error_codes.h"

namespace vk::capture {

namespace {

FileCalls g_calls;

// The code for an errno of a capture file operation.
int IoCode(int err) {
  switch (err) {
    case ENOENT:
      return errFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return errPathNotFound;
    case EMFILE:
    case ENFILE:
      return errTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return errAccessDenied;
    case EBADF:
      return errInvalidFileHandle;
    case ENOMEM:
      return errOutOfMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return errDiskFull;
    case EROFS:
      return errDiskWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return errDriveNotReady;
    case EIO:
      return errDeviceWriteError;
    default:
      return errGeneralFailure;
  }
}

bool ParentIsFolder(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The code for an errno met while opening `name`: a missing file is
// errFileNotFound, a missing folder on the way errPathNotFound.
int OpenErrorCode(int err, const std::string& name) {
  if (err == ENOENT && !ParentIsFolder(name)) return errPathNotFound;
  return IoCode(err);
}

constexpr int kNotAFile = errAccessDenied;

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
    code = IoCode(errno);
  } else if (!S_ISREG(info.st_mode)) {
    code = kNotAFile;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    code = IoCode(errno);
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
    const int code = IoCode(errno);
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
      return IoCode(errno);  // a disk or quota that is full gives errDiskFull
    }
    if (written == 0) return errDiskFull;  // no progress: no room left
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

int Close(int fd) {
  // The descriptor is gone after close even when it reports an error, so it
  // is never retried.
  if (g_calls.close(fd) == 0 || errno == EINTR) return 0;
  return IoCode(errno);
}

void SetFileCallsForTesting(const FileCalls& calls) { g_calls = calls; }

}  // namespace vk::capture
