/*
 * The sample map is written into a hidden temporary file in the target folder and then linked into
 * place, so the named file either does not appear or appears with all its bytes.
 */
#include "app/sample_key_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/profile.h"

namespace vk::app {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TKeyMapInstall InstallSampleKeyMap(std::string_view content, std::string_view fileName) {
  const std::string path = platform::ProfilePath(fileName);
  if (path.empty()) return TKeyMapInstall::Failed;
  struct stat existing{};
  // lstat also sees a dangling link, so any entry of that name blocks the install.
  if (::lstat(path.c_str(), &existing) == 0) return TKeyMapInstall::AlreadyThere;

  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(folder, ignored);
  std::string temporary = (folder / ("." + std::filesystem::path(path).filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file with mode 0600, hence the fchmod; creating it in the same folder lets
  // link() work.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return TKeyMapInstall::Failed;
  const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  TKeyMapInstall result = TKeyMapInstall::Failed;
  if (written && closed) {
    // link() never replaces: a map that appeared meanwhile stays.
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      result = TKeyMapInstall::Installed;
    } else if (errno == EEXIST) {
      result = TKeyMapInstall::AlreadyThere;
    }
  }
  ::unlink(temporary.c_str());
  return result;
}

}  // namespace vk::app
