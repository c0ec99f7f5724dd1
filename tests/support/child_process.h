#pragma once
// A forked child for tests that need a second process (a port held by
// another program, a user without permission). The child runs a function and
// _exits with its result; the parent's object kills (by PID) and reaps it
// when it goes out of scope, also when an assertion failed before.

#include <signal.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace vk::test {

class ChildProcess {
 public:
  // Runs body() in a child; its return value is the child's exit status.
  explicit ChildProcess(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      int status = 127;
      try {
        status = body();
      } catch (...) {
      }
      ::_exit(status);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the child; its exit status, or nothing when a signal ended it.
  std::optional<int> Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;
    }
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

  // Waits at most `limit` for the child (a hang guard): its exit status, or
  // nothing when a signal ended it or it is still running (it is then killed
  // when the object goes).
  std::optional<int> WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if ((done < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A pipe for telling the other side "ready" / "done"; ends closed on scope exit.
class SignalPipe {
 public:
  SignalPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~SignalPipe() {
    CloseRead();
    CloseWrite();
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  void Notify() {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);
  }
  // True when a byte came, false on end of file (the other side closed).
  bool WaitNotified() {
    char c;
    for (;;) {
      ssize_t n = ::read(fds_[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 1;
    }
  }
  void CloseRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Makes a device reachable by root only (owner root, mode 0600), as a serial
// port is to a user outside group dialout. False when that failed.
inline bool MakeRootOnly(const std::string& path) {
  return ::chown(path.c_str(), 0, 0) == 0 && ::chmod(path.c_str(), 0600) == 0;
}

// A child body that first becomes an ordinary user (nobody, in no group) and
// then runs `body`; it exits with kCannotDropPrivileges when it cannot. Only
// root can do this: callers skip the test otherwise.
inline constexpr int kCannotDropPrivileges = 100;
inline std::function<int()> AsUnprivilegedUser(std::function<int()> body) {
  return [body = std::move(body)] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      return kCannotDropPrivileges;
    }
    return body();
  };
}

// A copy of `program` in `folder` that the unprivileged user can start: the
// build tree may sit in a folder only its owner may enter (a clone made with
// mktemp -d). `folder` itself must let others in.
inline std::string CopyRunnableByOthers(const std::string& program, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = folder / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}

// Runs `body` in a child as a user whom file modes bind, and gives its exit
// status (nothing when a signal ended it). Root reads a mode-000 file and
// writes into a read-only folder regardless, so as root the child first
// becomes nobody (the files it must reach have to let others in); anyone else
// stays who they are.
inline std::optional<int> RunBoundByFileModes(const std::function<int()>& body) {
  ChildProcess child(::geteuid() == 0 ? AsUnprivilegedUser(body) : body);
  return child.Wait();
}

// Another program holding a device open and locked, as a terminal program
// would: a child opens and flocks `path` and keeps it until Release() or the
// end of the scope. Locked() says whether the child got the lock.
class PortHolder {
 public:
  explicit PortHolder(const std::string& path)
      : child_([&] {
          locked_.CloseRead();
          release_.CloseWrite();
          int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
          if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
          locked_.Notify();
          release_.WaitNotified();
          return 0;
        }) {
    locked_.CloseWrite();
    release_.CloseRead();
    isLocked_ = locked_.WaitNotified();
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool Locked() const { return isLocked_; }

  // Lets the child close the device and end; its exit status (0 when it held
  // the port).
  std::optional<int> Release() {
    release_.CloseWrite();
    return child_.Wait();
  }

 private:
  SignalPipe locked_, release_;  // declared before the child, which uses them
  bool isLocked_ = false;
  ChildProcess child_;
};

}  // namespace vk::test
