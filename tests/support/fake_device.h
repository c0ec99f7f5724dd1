#pragma once
// Test support for the dispatcher and the port component: a dispatcher whose
// device is scripted in memory, a window thread that pumps the platform's
// messages, and the dispatcher threads' error handler set for a scope.
//
// FakeDevice plays the device layer: bytes "arrive" into its receive queue
// and raise a received-character event, modem lines and line errors change on
// request, written runs are collected (and can be held pending until released
// or abandoned by a flush), and the device can go away. Everything is guarded
// by one mutex, so the dispatcher's threads and the test may use it at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "errors/error_codes.h"
#include "platform/clock.h"
#include "platform/syserror.h"
#include "platform/window.h"
#include "tests/support/wait_until.h"

namespace vk::test {

using namespace std::chrono_literals;

class FakeDevice : public TApdBaseDispatcher {
 public:
  explicit FakeDevice(TComponent* owner = nullptr) : TApdBaseDispatcher(owner) { ClockSource = &RealClock; }
  ~FakeDevice() override { DestroyDispatcher(); }

  // ---- Passes of the dispatch loop
  // Every pass (an idle tick or a device event) reads the clock for its timer
  // triggers, and the clock counts its readings: a test that must see idle
  // ticks bring nothing more waits until a few passes began after a mark,
  // instead of sleeping and hoping they ran. Counted over every FakeDevice of
  // the process; a test clock counts through CountedClock.
  static std::uint64_t PassMark() { return clockReads_.load(); }
  static bool PassedSince(std::uint64_t mark, std::uint64_t passes = 3) {
    // One more reading than passes: the pass under way at the mark may read
    // the clock after it.
    return clockReads_.load() > mark + passes;
  }
  static platform::DWORD CountedClock(platform::DWORD now) {
    ++clockReads_;
    return now;
  }

  // Opens with the port component's defaults unless told otherwise.
  int Open(std::uint32_t baud = 9600, std::uint32_t outSize = 4096, std::uint32_t inSize = 4096) {
    return OpenPort("\\\\.\\COM1", baud, true, true, outSize, inSize, 2, 8, 0);
  }

  // ---- Script

  void Arrive(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    rx_.append(bytes);
    events_ |= evRxChar;
    cv_.notify_all();
  }
  // New line states (msCts, msDsr, msRing, msDcd); raises the matching events.
  void SetModemLines(std::uint32_t lines) {
    std::lock_guard lock(mutex_);
    const std::uint32_t changed = lines ^ lines_;
    lines_ = lines;
    if (changed & msCts) events_ |= evCts;
    if (changed & msDsr) events_ |= evDsr;
    if (changed & msDcd) events_ |= evRlsd;
    if (changed & msRing) events_ |= evRing;
    cv_.notify_all();
  }
  // Line-error bits (le*) the next status read reports.
  void RaiseLineErrors(std::uint32_t bits) {
    std::lock_guard lock(mutex_);
    errors_ |= bits;
    events_ |= (bits & leBreak) ? evBreak : 0;
    events_ |= (bits & ~leBreak) ? evErr : 0;
    cv_.notify_all();
  }
  // While held, every run waits pending until ReleaseRun lets one through
  // (at most `limit` bytes of it, 0 = all) or a flush abandons it.
  void HoldWrites(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    cv_.notify_all();
  }
  void ReleaseRun(std::uint32_t limit = 0) {
    std::lock_guard lock(mutex_);
    permits_.push_back(limit);
    cv_.notify_all();
  }
  void RefuseWrites(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  // The device goes away: event waits fail, reads return nothing.
  void Vanish() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      cv_.notify_all();
    }
    MarkDeviceGone();
  }
  void FailOpenWith(std::uint32_t systemError) { openError_ = systemError; }
  // The next device-event wait throws (a fault in the layer's code).
  void ThrowInEventWait() {
    std::lock_guard lock(mutex_);
    throw_ = true;
    cv_.notify_all();
  }
  // Device-event waits fail: the event thread acknowledges and ends, as after
  // a failed overlapped wait.
  void FailEventWaits() {
    std::lock_guard lock(mutex_);
    failWaits_ = true;
    cv_.notify_all();
  }
  // While set, a held run is a write the device has already taken: a flush
  // cannot abandon it, it ends only when released.
  void SlowWrites(bool slow) {
    std::lock_guard lock(mutex_);
    slow_ = slow;
    cv_.notify_all();
  }
  // The next read of the modem lines takes the lines as they are and then
  // waits until ResumeModemRead (a device call that takes its time).
  void PauseNextModemRead() {
    std::lock_guard lock(mutex_);
    pauseModemRead_ = true;
  }
  void ResumeModemRead() {
    std::lock_guard lock(mutex_);
    pauseModemRead_ = false;
    modemReadPaused_ = false;
    cv_.notify_all();
  }
  void SetBaseAddress(std::uint16_t address) { baseAddress_ = address; }
  void SetAutoRtsToggle(bool on) { autoToggle_ = on; }

  // ---- Observations

  std::string Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<std::string> Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  bool WritePending() {
    std::lock_guard lock(mutex_);
    return pending_;
  }
  int Abandons() {
    std::lock_guard lock(mutex_);
    return abandons_;
  }
  bool ModemReadPaused() {
    std::lock_guard lock(mutex_);
    return modemReadPaused_;
  }
  int ModemReads() {
    std::lock_guard lock(mutex_);
    return modemReads_;
  }
  std::size_t DeviceHolds() {
    std::lock_guard lock(mutex_);
    return rx_.size();
  }
  TDeviceControlBlock DeviceBlock() {
    std::lock_guard lock(mutex_);
    return dcb_;
  }
  void SetDeviceBlock(const TDeviceControlBlock& block) {
    std::lock_guard lock(mutex_);
    dcb_ = block;
  }
  int SettingsWrites() {
    std::lock_guard lock(mutex_);
    return settingsWrites_;
  }
  std::vector<int> Escapes() {
    std::lock_guard lock(mutex_);
    return escapes_;
  }
  // Forgets the escapes so far: what follows is seen on its own.
  void ClearEscapes() {
    std::lock_guard lock(mutex_);
    escapes_.clear();
  }
  int OutputPurges() {
    std::lock_guard lock(mutex_);
    return outputPurges_;
  }
  // The counts the dispatcher asked ReadDevice for, in order.
  std::vector<std::uint32_t> ReadRequests() {
    std::lock_guard lock(mutex_);
    return readRequests_;
  }

  // Protected state the tests look at.
  using TApdBaseDispatcher::DeviceSettings;
  using TApdBaseDispatcher::LastBaud;
  using TApdBaseDispatcher::LineErrorBits;
  using TApdBaseDispatcher::ModemStatus;
  using TApdBaseDispatcher::OutFull;
  using TApdBaseDispatcher::OutHead;
  using TApdBaseDispatcher::OutTail;
  using TApdBaseDispatcher::OutputLock;
  using TApdBaseDispatcher::InputLock;
  using TApdBaseDispatcher::InputHead;
  using TApdBaseDispatcher::InputTail;
  using TApdBaseDispatcher::StateLock;
  using TApdBaseDispatcher::UartBaseAddress;

  // ---- Device operations

  int EscapeFunction(int code) override {
    std::lock_guard lock(mutex_);
    escapes_.push_back(code);
    return code == escGetBaseAddress ? baseAddress_ : 0;
  }
  int FlushQueue(int which) override {
    if (which == 0) {
      FlushOutputRing();
      std::lock_guard lock(mutex_);
      ++outputPurges_;
      return 0;
    }
    std::lock_guard lock(mutex_);
    rx_.clear();
    return 0;
  }
  std::uint32_t ReadStatus(TComStat& status) override {
    std::uint32_t errors = 0;
    {
      std::lock_guard lock(mutex_);
      status.InQueue = gone_ ? 0 : static_cast<std::uint32_t>(rx_.size());
      errors = errors_;
      errors_ = 0;
    }
    platform::CriticalSectionLock output(OutputLock);
    status.OutQueue = OutputRingFill();
    return errors;
  }
  int DeviceErrorHook(int) override { return 0; }
  int GetDeviceSettings(TDeviceControlBlock& block) override {
    std::lock_guard lock(mutex_);
    block = dcb_;
    return 0;
  }
  int ReadDevice(std::uint8_t* buffer, std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    readRequests_.push_back(count);
    if (gone_) return -1;
    const std::size_t n = std::min<std::size_t>(count, rx_.size());
    std::copy_n(rx_.begin(), n, buffer);
    rx_.erase(0, n);
    return static_cast<int>(n);
  }
  int SetDeviceSettings(const TDeviceControlBlock& block) override {
    std::lock_guard lock(mutex_);
    dcb_ = block;
    ++settingsWrites_;
    return 0;
  }
  int WriteDevice(const std::uint8_t* data, std::uint32_t count) override {
    {
      std::lock_guard lock(mutex_);
      if (refuse_) return 0;
    }
    return QueueOutput(data, count);
  }
  bool WaitDeviceEvent(std::uint32_t& mask) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return events_ != 0 || wake_ || gone_ || throw_ || failWaits_; });
    if (throw_) {
      throw_ = false;
      throw std::runtime_error("event wait failed unexpectedly");
    }
    if (gone_ || failWaits_) return false;
    mask = events_;
    events_ = 0;
    wake_ = false;
    return true;
  }
  bool SetupDeviceQueues(std::uint32_t, std::uint32_t) override { return true; }
  int OpenDevice(const char*, std::uint32_t, std::uint32_t) override {
    if (openError_ != 0) {
      platform::SetLastError(openError_);
      return -1;
    }
    std::lock_guard lock(mutex_);
    abandon_ = false;
    gone_ = false;
    wake_ = false;
    failWaits_ = false;
    return 3;
  }
  int CloseDevice() override {
    RequestThreadsStop();
    return 0;
  }
  int YieldDevice() override { return 0; }
  void SetDeviceEventMask(std::uint32_t mask) override {
    if (mask != 0) return;
    std::lock_guard lock(mutex_);
    wake_ = true;
    cv_.notify_all();
  }
  int WriteRun(const std::uint8_t* data, std::uint32_t count) override {
    std::unique_lock lock(mutex_);
    pending_ = true;
    cv_.wait(lock, [this] { return !hold_ || !permits_.empty() || (abandon_ && !slow_); });
    pending_ = false;
    if (abandon_ && !slow_) return kWriteAbandoned;
    if (gone_) return CodeOfSystemError(platform::ERROR_GEN_FAILURE);
    if (hold_) {
      const std::uint32_t limit = permits_.front();
      permits_.pop_front();
      if (limit != 0) count = std::min(count, limit);
    }
    written_.append(reinterpret_cast<const char*>(data), count);
    runs_.emplace_back(reinterpret_cast<const char*>(data), count);
    return static_cast<int>(count);
  }
  void AbandonWrite() override {
    std::lock_guard lock(mutex_);
    abandon_ = true;
    ++abandons_;
    cv_.notify_all();
  }
  void ResumeWrites() override {
    std::lock_guard lock(mutex_);
    abandon_ = false;
  }
  std::uint32_t GetModemStatus() override {
    std::unique_lock lock(mutex_);
    ++modemReads_;
    const std::uint32_t lines = lines_;
    if (pauseModemRead_) {
      pauseModemRead_ = false;
      modemReadPaused_ = true;
      cv_.wait(lock, [this] { return !modemReadPaused_; });
    }
    return lines;
  }
  bool AutoRtsToggle() const override { return autoToggle_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string rx_;
  std::string written_;
  std::vector<std::string> runs_;
  std::deque<std::uint32_t> permits_;
  std::uint32_t events_ = 0;
  std::uint32_t lines_ = 0;
  std::uint32_t errors_ = 0;
  bool wake_ = false;
  bool gone_ = false;
  bool hold_ = false;
  bool refuse_ = false;
  bool throw_ = false;
  bool failWaits_ = false;
  bool slow_ = false;
  bool abandon_ = false;
  int abandons_ = 0;
  bool pauseModemRead_ = false;
  bool modemReadPaused_ = false;
  int modemReads_ = 0;
  bool pending_ = false;
  std::uint32_t openError_ = 0;
  std::uint16_t baseAddress_ = 0;
  bool autoToggle_ = true;
  static platform::DWORD RealClock() { return CountedClock(platform::timeGetTime()); }
  static inline std::atomic<std::uint64_t> clockReads_{0};
  TDeviceControlBlock dcb_{19200, dcbBinary, 0, 0, 8, 0, 0, 17, 19};
  int settingsWrites_ = 0;
  std::vector<int> escapes_;
  int outputPurges_ = 0;
  std::vector<std::uint32_t> readRequests_;
};

// A thread with a window whose procedure is `proc`; it pumps until the
// object is destroyed (also when a test fails half-way). AddWindow gives the
// thread more windows, as the window thread has the port component's and the
// terminal's.
class WindowThread {
 public:
  using Proc = std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)>;

  explicit WindowThread(Proc proc) : proc_(std::move(proc)) {
    std::promise<platform::HWND> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &made] {
      const platform::HWND hwnd = platform::CreateWindow(
          [this](platform::HWND, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            if (msg == kQuit) {
              platform::PostQuitMessage(0);
              return 0;
            }
            if (msg == kAddWindow) return Create(*reinterpret_cast<const Proc*>(l));
            if (msg < platform::WM_USER) return 0;
            return proc_(msg, w, l);
          });
      made.set_value(hwnd);
      platform::MSG msg;
      while (platform::GetMessage(&msg)) platform::DispatchMessage(msg);
      platform::DestroyWindow(hwnd);
    });
    hwnd_ = window.get();
    threadId_ = platform::GetWindowThreadId(hwnd_);
  }
  ~WindowThread() {
    // A window the test destroyed cannot carry the quit: the thread can.
    if (!platform::PostMessage(hwnd_, kQuit, 0, 0)) {
      platform::PostThreadMessage(threadId_, platform::WM_QUIT, 0, 0);
    }
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  platform::HWND Handle() const { return hwnd_; }

  // Another window of this thread; it goes away with the thread.
  platform::HWND AddWindow(Proc proc) {
    extra_.push_back(std::make_unique<Proc>(std::move(proc)));
    return static_cast<platform::HWND>(
        platform::SendMessage(hwnd_, kAddWindow, 0, reinterpret_cast<platform::LPARAM>(extra_.back().get())));
  }

 private:
  static constexpr platform::UINT kQuit = platform::WM_USER + 1;
  static constexpr platform::UINT kAddWindow = platform::WM_USER + 2;

  // On the thread: a window whose procedure is `proc` (owned by this object).
  static platform::LRESULT Create(const Proc& proc) {
    return platform::CreateWindow(
        [&proc](platform::HWND, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
          return msg < platform::WM_USER ? 0 : proc(msg, w, l);
        });
  }

  Proc proc_;
  std::vector<std::unique_ptr<Proc>> extra_;  // the added windows' procedures
  platform::HWND hwnd_ = 0;
  platform::DWORD threadId_ = 0;
  std::thread thread_;
};

// Sets the handler told about exceptions that end a dispatcher thread for the
// object's lifetime; the default comes back when it goes, also when an
// assertion returned early.
class ScopedThreadErrorHandler {
 public:
  explicit ScopedThreadErrorHandler(std::function<void(const std::string&)> handler) {
    SetDispatcherThreadErrorHandler(std::move(handler));
  }
  ~ScopedThreadErrorHandler() { SetDispatcherThreadErrorHandler({}); }
  ScopedThreadErrorHandler(const ScopedThreadErrorHandler&) = delete;
  ScopedThreadErrorHandler& operator=(const ScopedThreadErrorHandler&) = delete;
};

// A method handler made from a lambda: runs on the dispatch thread.
class MethodHandler {
 public:
  using Fn = std::function<void(platform::UINT, platform::WPARAM, platform::LPARAM)>;
  explicit MethodHandler(Fn fn) : fn_(std::move(fn)) {}
  TApdNotifyEvent Event() { return {&MethodHandler::Call, this}; }

 private:
  static void Call(void* self, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    static_cast<MethodHandler*>(self)->fn_(msg, w, l);
  }
  Fn fn_;
};

}  // namespace vk::test
