// portcat: one serial port on the command line, opened through the port
// component and read through the same dispatcher and notification path the
// program uses. Received bytes go to standard output as the notification
// handler gets them; TEXT and then standard input are sent. See options.cpp
// for the usage text and the exit statuses.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comport/com_port.h"
#include "dispatcher/win32_dispatcher.h"
#include "errors/exception_display.h"
#include "errors/serial_layer.h"
#include "platform/clock.h"
#include "platform/program_info.h"
#include "platform/window.h"
#include "tools/portcat/crc32.h"
#include "tools/portcat/options.h"

namespace vk::portcat {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTraceSize = 1000000;  // byte pairs
constexpr std::uint32_t kLogSize = 4000000;    // bytes
constexpr std::uint32_t kOutSize = 4096;
constexpr std::uint32_t kInSize = 4096;
// How long the sent bytes may take to leave before the port is closed.
constexpr auto kDrainLimit = std::chrono::seconds(10);

std::atomic<bool> g_stopRequested{false};

void OnStopSignal(int) { g_stopRequested = true; }

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Opens COM n through the port component, as the program does, so a failure
// raises the exception the operator is shown ("ie_BadId - ...", "ie_Open -
// ..."). Nothing opens by itself later, and nobody is asked for a port.
void OpenComPort(const Options& o, TApdComPort& port) {
  port.SetAutoOpen(false);
  port.SetPromptForPort(false);
  port.SetComNumber(static_cast<std::uint16_t>(o.port));
  port.SetBaud(static_cast<std::int32_t>(o.baud));
  port.SetDataBits(static_cast<std::uint16_t>(o.dataBits));
  port.SetParity(static_cast<TParity>(o.parity));
  port.SetStopBits(static_cast<std::uint16_t>(o.stopBits));
  port.SetOutSize(kOutSize);
  port.SetInSize(kInSize);
  port.SetOpen(true);
}

// The notification handler: a window on the main thread, as the terminal's.
// It binds the dispatcher while the port is open and lets it go when the port
// component announces the close.
class Receiver {
 public:
  // With `checksum` the received bytes are summed (CRC-32) for --stats.
  Receiver(TApdComPort& port, bool checksum)
      : port_(port), dispatcher_(port.CurrentDispatcher()), checksum_(checksum) {
    window_ = platform::CreateWindow(
        [this](platform::HWND, platform::UINT msg, platform::WPARAM, platform::LPARAM) {
          if (msg == msgTriggerAvail) OnAvail();
          if (msg == msgDeviceGone) gone_ = true;
          if (msg == msgPortClosing) Unbind();
          return platform::LRESULT{0};
        });
    port_.RegisterNotifyWindow(window_);
    dispatcher_->RegisterWindowHandler(window_);
    dispatcher_->UpdateHandlerFlags(fuEnablePort);
    dispatcher_->SetAvailThreshold(1);
  }
  ~Receiver() {
    Unbind();
    port_.DeregisterNotifyWindow(window_);
    platform::DestroyWindow(window_);
  }

  std::uint64_t bytes() const { return bytes_; }
  std::uint32_t crc() const { return crc_.Value(); }
  bool gone() const { return gone_; }
  double seconds() const {
    return bytes_ < 2 ? 0.0 : std::chrono::duration<double>(last_ - first_).count();
  }

 private:
  void Unbind() {
    if (dispatcher_ != nullptr) dispatcher_->DeregisterWindowHandler(window_);
    dispatcher_ = nullptr;
  }

  // Takes every unread byte in one block: in a notification that is what it
  // announces, and all handlers of the pass see the same bytes.
  void OnAvail() {
    if (dispatcher_ == nullptr) return;
    const std::uint32_t count = dispatcher_->InputUsed();
    if (count == 0) return;
    buffer_.resize(count);
    if (dispatcher_->GetBlock(reinterpret_cast<std::uint8_t*>(buffer_.data()), count) != 0) return;
    auto now = Clock::now();
    if (bytes_ == 0) first_ = now;
    last_ = now;
    bytes_ += buffer_.size();
    if (checksum_) crc_.Update(buffer_.data(), buffer_.size());
    if (stdoutOpen_) stdoutOpen_ = WriteAll(STDOUT_FILENO, buffer_.data(), buffer_.size());
  }

  TApdComPort& port_;
  TApdBaseDispatcher* dispatcher_;
  platform::HWND window_ = 0;
  std::string buffer_;
  std::uint64_t bytes_ = 0;
  bool checksum_;
  Crc32 crc_;
  Clock::time_point first_{}, last_{};
  bool gone_ = false;
  bool stdoutOpen_ = true;
};

// Queues bytes for output, waiting while the output ring is full. False when
// told to stop first.
bool Send(TApdBaseDispatcher& d, const char* data, std::size_t n, const std::atomic<bool>& stop) {
  while (n > 0 && !stop) {
    std::size_t chunk = std::min<std::size_t>(n, kOutSize / 2);
    int r = d.PutBlock(data, static_cast<std::uint32_t>(chunk));
    if (r == 0) {
      data += chunk;
      n -= chunk;
    } else if (d.IsDeviceGone()) {
      return false;
    } else {
      platform::Sleep(1);  // errOutputBufferTooSmall: the ring is full; the writer is draining it
    }
  }
  return n == 0;
}

// Copies standard input to the port on its own thread until end of file.
class StdinSender {
 public:
  explicit StdinSender(TApdBaseDispatcher& d) : dispatcher_(d) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~StdinSender() {
    stop_ = true;
    if (wake_[1] >= 0) {
      char c = 0;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
    thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool done() const { return done_; }

 private:
  void Run() {
    char buffer[4096];
    while (!stop_) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // end of input (or an unreadable one)
      if (!Send(dispatcher_, buffer, static_cast<std::size_t>(n), stop_)) break;
    }
    done_ = true;
  }

  TApdBaseDispatcher& dispatcher_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Bytes the device has taken but not sent yet; the component's dispatcher is
// the Linux device layer.
std::uint32_t DeviceOutputQueued(TApdBaseDispatcher& d) {
  auto* device = dynamic_cast<TApdWin32Dispatcher*>(&d);
  return device != nullptr ? device->DeviceOutputQueued() : 0;
}

// Pumps until the output ring and the device's queue are empty (or the limit).
void DrainOutput(TApdBaseDispatcher& d) {
  auto deadline = Clock::now() + kDrainLimit;
  while (Clock::now() < deadline && !d.IsDeviceGone() &&
         (d.OutputUsed() != 0 || DeviceOutputQueued(d) != 0)) {
    platform::ProcessPendingMessages();
    platform::WaitForMessage(2);
  }
}

void DumpDiagnostics(TApdBaseDispatcher& d, const Options& o) {
  if (o.traceFile) {
    if (int r = d.DumpTrace(*o.traceFile, true); r != 0) {
      std::fprintf(stderr, "portcat: writing the trace to %s failed (%d)\n", o.traceFile->c_str(), r);
    }
  }
  if (o.logFile) {
    if (int r = d.DumpLog(*o.logFile, true); r != 0) {
      std::fprintf(stderr, "portcat: writing the log to %s failed (%d)\n", o.logFile->c_str(), r);
    }
  }
}

int Run(const Options& o) {
  SerialLayerScope layer(DispatcherRegistrySteps());
  TApdComPort port;
  try {
    OpenComPort(o, port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).c_str(), e.what());
    return kExitOpenFailed;
  }
  TApdBaseDispatcher* dispatcher = port.CurrentDispatcher();
  if (o.traceFile) dispatcher->InitTracing(kTraceSize);
  if (o.logFile) dispatcher->InitLogging(kLogSize);

  Receiver receiver(port, o.stats);
  const auto start = Clock::now();
  std::atomic<bool> stopSending{false};
  if (o.send) Send(*dispatcher, o.send->data(), o.send->size(), stopSending);
  auto stdinSender = std::make_unique<StdinSender>(*dispatcher);

  for (;;) {
    platform::ProcessPendingMessages();
    if (g_stopRequested || receiver.gone() || dispatcher->IsDeviceGone()) break;
    if (o.expectBytes && receiver.bytes() >= *o.expectBytes) break;
    platform::DWORD wait = 50;
    if (o.timeoutMs) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (elapsed.count() >= *o.timeoutMs) break;
      wait = std::min<platform::DWORD>(wait, *o.timeoutMs - static_cast<platform::DWORD>(elapsed.count()));
    }
    platform::WaitForMessage(wait);
  }
  stdinSender.reset();
  const bool gone = receiver.gone() || dispatcher->IsDeviceGone();
  if (!gone) DrainOutput(*dispatcher);
  DumpDiagnostics(*dispatcher, o);
  try {
    port.SetOpen(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "portcat: closing COM%d: %s\n", o.port, e.what());
  }

  if (o.stats) {
    double s = receiver.seconds();
    std::fprintf(stderr, "bytes=%llu seconds=%.6f mbps=%.3f crc32=%08x\n",
                 static_cast<unsigned long long>(receiver.bytes()), s,
                 s > 0 ? static_cast<double>(receiver.bytes()) / s / 1e6 : 0.0, receiver.crc());
  }
  if (gone) {
    std::fprintf(stderr, "portcat: COM%d: the device went away\n", o.port);
    return kExitDeviceGone;
  }
  return kExitOk;
}

}  // namespace
}  // namespace vk::portcat

int main(int argc, char** argv) {
  using namespace vk::portcat;
  ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.answer == Answer::Help) return vk::platform::PrintProgramAnswer(kUsage);
  if (parsed.answer == Answer::Version) return vk::platform::PrintProgramAnswer(vk::platform::VersionText("portcat"));
  if (!parsed.options) {
    std::fprintf(stderr, "portcat: %s\n%s", parsed.error.c_str(), kUsage);
    return kExitUsage;
  }
  InstallSignalHandlers();
  return Run(*parsed.options);
}
