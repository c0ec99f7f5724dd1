#pragma once
// Helpers that drive the zev3sim program as the tester would: the simulator
// process (run by tests/support/program_run.h, always killed and reaped, also
// when a test fails) and the tester's end of the line (the pseudo-terminal's
// slave side). Temporary folders come from tests/support/temp_dir.h.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace vk::sim::harness {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous guard against a hang; never a measure of speed.
using test::kHangGuard;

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
// entries "NAME=value"), its standard output and error in files of a folder
// of its own. The destructor kills and reaps it if it is still there.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : run_(std::string(VK_BIN_DIR) + "/zev3sim", args, output_ / "stdout", output_ / "stderr", "/dev/null", env) {
    if (!run_.started()) Fail("start zev3sim");
  }

  pid_t pid() const { return run_.pid(); }

  // The first line on standard output ("COM1 -> /dev/pts/3"), without its line end;
  // empty if none came. A simulator prints one such line each time its adapter
  // is plugged in: `number` 2 waits for the line after a replug.
  std::string ReadyLine(std::size_t number = 1) {
    std::string text;
    const auto lineStart = [&]() -> std::size_t {  // of line `number`, or npos while it is incomplete
      std::size_t start = 0;
      for (std::size_t seen = 1; seen < number; ++seen) {
        start = text.find('\n', start);
        if (start == std::string::npos) return start;
        ++start;
      }
      return text.find('\n', start) == std::string::npos ? std::string::npos : start;
    };
    test::WaitUntil([&] {
      const bool ended = !run_.Running();
      text = run_.Stdout();
      return ended || lineStart() != std::string::npos;
    });
    const std::size_t start = lineStart();
    return start == std::string::npos ? std::string() : text.substr(start, text.find('\n', start) - start);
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
    run_.Signal(signal);
    return WaitExit();
  }

  // Waits for the process to end by itself (same results as Stop()).
  int WaitExit() {
    const std::optional<int> status = run_.Wait(kHangGuard);
    if (!status) {
      run_.Signal(SIGKILL);
      run_.Wait();
      return -1;
    }
    return *status < 0 ? 128 - *status : *status;
  }

  // Everything the process wrote to standard error so far.
  std::string ErrorOutput() { return run_.Stderr(); }

 private:
  test::TempDir output_;  // before the run, which writes into it
  test::ProgramRun run_;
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

// Splits "<time> <rx|tx> <hex>..." lines into the bytes of each direction.
struct ParsedTranscript {
  std::string rx, tx;
  std::vector<std::string> events;
  bool timesAscending = true;
  bool wellFormed = true;
};

inline ParsedTranscript ParseTranscript(const std::filesystem::path& file) {
  ParsedTranscript parsed;
  std::ifstream in(file);
  std::string line;
  double last = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("# ")) continue;
    std::istringstream fields(line);
    std::string stamp, kind;
    fields >> stamp >> kind;
    const auto dot = stamp.find('.');
    if (dot == std::string::npos || stamp.size() - dot - 1 != 6) parsed.wellFormed = false;
    const double time = std::stod(stamp);
    parsed.timesAscending = parsed.timesAscending && time >= last;
    last = time;
    if (kind == "#") {
      std::string rest;
      std::getline(fields >> std::ws, rest);
      parsed.events.push_back(rest);
      continue;
    }
    std::string& bytes = kind == "rx" ? parsed.rx : parsed.tx;
    if (kind != "rx" && kind != "tx") parsed.wellFormed = false;
    for (std::string hex; fields >> hex;) {
      if (hex.size() != 2) parsed.wellFormed = false;
      bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  return parsed;
}

}  // namespace vk::sim::harness
