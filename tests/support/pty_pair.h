#pragma once
// Test support for the serial path: a pseudo-terminal pair whose slave is
// registered as COM<n> in a VOMBLIK7_PORTS_DIR folder.
// The test holds the master side as "the unit"; the code under test opens
// "\\.\COM<n>" and reaches the slave through the port map. Everything is
// released by the destructors, also when an assertion fails.
//
// Header-only; include by path: #include "tests/support/pty_pair.h".

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vk::test {

// A pseudo-terminal: the master stays with the test. The slave is not kept
// open here (the code under test opens it through the COM link), so closing
// the master hangs the slave up exactly as a vanished device would.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw std::system_error(errno, std::generic_category(), "posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      int err = errno;
      ::close(master_);
      throw std::system_error(err, std::generic_category(), "unlockpt");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
      int err = errno;
      ::close(master_);
      throw std::system_error(err, std::generic_category(), "ptsname_r");
    }
    slavePath_ = name;
    // Raw master side: the unit's bytes pass unchanged in both directions.
    // (The slave's own settings are the code under test's business; a
    // keeper descriptor makes them stick before that code opens it.)
    int keeper = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper >= 0) {
      termios t{};
      if (::tcgetattr(keeper, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(keeper, TCSANOW, &t);
      }
      ::close(keeper);
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // The unit disappears: the slave side is hung up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes everything (blocking), true when all was written.
  bool Write(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
      ssize_t w = ::write(master_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool Write(const std::string& s) { return Write(s.data(), s.size()); }

  // Reads until n bytes arrived or `limit` passed without the total being
  // reached (a hang guard, not a timing check).
  std::string ReadExactly(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[4096];
      ssize_t k = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (k <= 0) break;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// A ports folder with COM<n> links, set as VOMBLIK7_PORTS_DIR while it lives.
class PortsDir {
 public:
  PortsDir() : env_("VOMBLIK7_PORTS_DIR", dir_.path()) {}

  // Registers `target` as COM<n>.
  void Link(int n, const std::string& target) {
    std::filesystem::create_symlink(target, LinkPath(n));
  }
  std::string LinkPath(int n) const { return dir_ / ("COM" + std::to_string(n)); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// The usual fixture: one pseudo-terminal registered as COM<n>.
class PtyPort {
 public:
  explicit PtyPort(int n = 7) : number_(n) { ports_.Link(n, pty_.slavePath()); }
  int number() const { return number_; }
  std::string deviceName() const { return "\\\\.\\COM" + std::to_string(number_); }
  PtyPair& pty() { return pty_; }
  PortsDir& ports() { return ports_; }

 private:
  int number_;
  PtyPair pty_;
  PortsDir ports_;
};

}  // namespace vk::test
