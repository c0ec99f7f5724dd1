#include "terminal/capture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/syserror.h"

namespace vk::capture {

namespace {

int Negated(std::uint32_t code) { return -static_cast<int>(code); }

bool ParentIsFolder(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int OpenErrorCode(int err, const std::string& name) {
  if (err == ENOENT && !ParentIsFolder(name)) return Negated(platform::ERROR_PATH_NOT_FOUND);
  if (err == ENOSPC || err == EDQUOT) return kDiskFull;
  return Negated(platform::SystemErrorFromErrno(err));
}

int Create(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : OpenErrorCode(errno, name);
}

int OpenAtEnd(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return OpenErrorCode(errno, name);
  // Devices such as /dev/null cannot seek; they have no end to reach.
  if (::lseek(fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
    const int code = Negated(platform::SystemErrorFromErrno(errno));
    ::close(fd);
    return code;
  }
  return fd;
}

int Write(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kDiskFull;
      return Negated(platform::SystemErrorFromErrno(errno));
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
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return Negated(platform::SystemErrorFromErrno(errno));
}

}  // namespace vk::capture
