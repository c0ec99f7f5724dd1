#pragma once
// Helpers that drive the zev3sim program as the tester would: the simulator
// process (always killed and reaped, also when a test fails) and the tester's
// end of the line (the pseudo-terminal's slave side). Temporary folders come
// from tests/support/pty_pair.h.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/pty_pair.h"

namespace vk::sim::harness {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous guard against a hang; never a measure of speed.
inline constexpr auto kHangGuard = 10s;

[[noreturn]] inline void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads whatever `fd` offers until `done(text)` holds or the guard runs out.
template <typename Done>
std::string Collect(int fd, Done done, SteadyClock::duration guard) {
  std::string text;
  const auto deadline = SteadyClock::now() + guard;
  while (!done(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;  // end of file or a hang-up
    }
  }
  return text;
}

// The zev3sim program started with the given arguments (and extra environment
// entries "NAME=value"). Its standard output and error are pipes. The destructor
// kills and reaps it if it is still there.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      Fail("pipe");
    }
    std::vector<char*> argv;
    std::string program = std::string(VK_BIN_DIR) + "/zev3sim";
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopies(env);
    std::vector<char*> envp;
    for (std::string& entry : envCopies) envp.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      Fail("fork");
    }
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
  }

  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdout_);
    close(stderr_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The first line on standard output ("COM1 -> /dev/pts/3"), without its line end;
  // empty if none came.
  std::string ReadyLine() {
    const auto lineEnded = [](const std::string& t) { return t.find('\n') != std::string::npos; };
    const std::string text = Collect(stdout_, lineEnded, kHangGuard);
    return text.substr(0, text.find('\n'));
  }

  // The device path of the ready line.
  std::string Device() {
    const std::string line = ReadyLine();
    const auto arrow = line.find(" -> ");
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 4);
  }

  // Sends `signal` and waits for the exit; returns the exit status, or 128 +
  // the signal number when a signal ended it, or -1 when it did not end in time
  // (then it is killed).
  int Stop(int signal = SIGTERM) {
    if (pid_ > 0) kill(pid_, signal);
    return WaitExit();
  }

  // Waits for the process to end by itself (same results as Stop()).
  int WaitExit() {
    if (pid_ <= 0) return -1;
    const auto deadline = SteadyClock::now() + kHangGuard;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0 || SteadyClock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      usleep(10000);
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

  // Everything the process wrote to standard error (after it ended).
  std::string ErrorOutput() {
    return Collect(
        stderr_, [](const std::string&) { return false; }, 2s);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

struct LineSettings {
  speed_t speed = B9600;
  tcflag_t size = CS8;
  tcflag_t parity = 0;  // 0, PARENB, PARENB | PARODD
  bool twoStopBits = true;
};

// The tester's end: the device a COM link points to, opened and set up as the
// tester's serial layer does (raw, 9600 8N2 unless told otherwise).
class TesterPort {
 public:
  explicit TesterPort(const std::filesystem::path& device, LineSettings settings = {}) {
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) Fail("open the port");
    SetLine(settings);
  }
  ~TesterPort() { close(fd_); }
  TesterPort(const TesterPort&) = delete;
  TesterPort& operator=(const TesterPort&) = delete;

  void SetLine(LineSettings settings) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) Fail("tcgetattr");
    cfmakeraw(&t);
    cfsetispeed(&t, settings.speed);
    cfsetospeed(&t, settings.speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= settings.size | settings.parity | CREAD | CLOCAL | (settings.twoStopBits ? CSTOPB : 0);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) Fail("tcsetattr");
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        Fail("write");
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Reads until `needle` has arrived (or the hang guard runs out); returns all that came.
  std::string ReadUntil(std::string_view needle, SteadyClock::duration guard = kHangGuard) {
    return Collect(
        fd_, [&](const std::string& t) { return t.find(needle) != std::string::npos; }, guard);
  }

  // Reads until at least `count` bytes have arrived (or the hang guard runs out).
  std::string ReadBytes(std::size_t count, SteadyClock::duration guard = kHangGuard) {
    return Collect(
        fd_, [&](const std::string& t) { return t.size() >= count; }, guard);
  }

  // Reads whatever arrives within `span` (for checking that nothing comes).
  std::string ReadFor(SteadyClock::duration span) {
    return Collect(
        fd_, [](const std::string&) { return false; }, span);
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace vk::sim::harness
