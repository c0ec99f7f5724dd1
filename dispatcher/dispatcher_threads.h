#pragma once
// Inside the dispatcher: its three threads and the events they hand work over
// with.
//
// The event thread waits for device events and hands each one to the dispatch
// thread (comm event ready), then waits until it was handled (comm event
// done). The dispatch thread fills the input ring, checks the triggers and
// delivers notifications, and wakes every 50 ms for the idle checks. The
// writer thread sleeps on {output ready, output flush} and sends the output
// ring. Each thread reports its end exactly once, also when its body ends by
// an exception.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/sync.h"
#include "platform/types.h"
#include "platform/window.h"

namespace vk {

class TApdBaseDispatcher;

// An auto-reset event with one waiter, for the hand-over between the event
// thread and the dispatch thread: a round of it runs for every device event,
// so it is the busiest wake-up of the engine. It is one word that the kernel
// can sleep on (a futex): Set makes a system call only when the waiter
// sleeps, and a Wait that finds the event set makes none. There is no lock a
// woken waiter could run into, and no wait on several objects.
class THandOverEvent {
 public:
  void Set();
  void Reset();
  // True when the event was set within `ms` (platform::INFINITE: no limit);
  // the event is then clear again. One thread waits at a time.
  bool Wait(platform::DWORD ms);

 private:
  static constexpr std::uint32_t kClear = 0;
  static constexpr std::uint32_t kSet = 1;
  static constexpr std::uint32_t kSleeping = 2;  // clear, and the waiter sleeps (or is about to)
  std::atomic<std::uint32_t> state_{kClear};
};

// The hand-over events. They live as long as their dispatcher (so a late
// signal from a closing thread never meets a freed event) and are reset to
// their initial state at each open. A write on this platform completes inside
// WriteRun, so there is no write-done event to wait on. A flush of the output
// waits for an acknowledgement of its own (FlushAck with a request count), not
// for the thread acknowledgement that starting and ending threads also give.
struct TDispatcherEvents {
  THandOverEvent CommEventReady;
  THandOverEvent CommEventDone;
  platform::Event ThreadAck{false, false};
  platform::Event OutputReady{false, false};
  platform::Event OutputFlush{false, false};
  platform::Event FlushAck{false, false};
  // Set while no notification pass has a handler call in progress.
  platform::Event HandlerReturned{true, true};

  void ResetAll();
};

class TApdDispatcherThread {
 public:
  explicit TApdDispatcherThread(TApdBaseDispatcher& dispatcher) : Dispatcher(dispatcher) {}
  virtual ~TApdDispatcherThread();
  TApdDispatcherThread(const TApdDispatcherThread&) = delete;
  TApdDispatcherThread& operator=(const TApdDispatcherThread&) = delete;

  void Start();
  // Waits for the body to return (after its end report).
  void Join();
  bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // The end report is complete.
  bool Ended() const { return ended_.load(); }
  platform::Event& EndedEvent() { return endedEvent_; }
  // The kernel id, published when the body starts (0 before).
  platform::DWORD ThreadId() const { return threadId_.load(); }

  // A method handler that asks for the window thread: the call is carried
  // there by message and this thread waits until it has run.
  void SynchronisedCall(platform::HWND syncWindow, void (*code)(void*, platform::UINT,
                        platform::WPARAM, platform::LPARAM), void* object, platform::UINT msg,
                        platform::WPARAM wParam, platform::LPARAM lParam);
  // The sync window's side: runs the pending call.
  void RunPendingCall();

 protected:
  virtual void Execute() = 0;
  TApdBaseDispatcher& Dispatcher;

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> ended_{false};
  platform::Event endedEvent_{true, false};
  std::atomic<platform::DWORD> threadId_{0};

  // The pending synchronised call.
  platform::UINT syncMsg_ = 0;
  platform::WPARAM syncWParam_ = 0;
  platform::LPARAM syncLParam_ = 0;
  void (*syncCode_)(void*, platform::UINT, platform::WPARAM, platform::LPARAM) = nullptr;
  void* syncObject_ = nullptr;
};

class TComThread final : public TApdDispatcherThread {
 public:
  using TApdDispatcherThread::TApdDispatcherThread;

 protected:
  void Execute() override;
};

class TDispThread final : public TApdDispatcherThread {
 public:
  using TApdDispatcherThread::TApdDispatcherThread;

 protected:
  void Execute() override;
};

class TOutThread final : public TApdDispatcherThread {
 public:
  using TApdDispatcherThread::TApdDispatcherThread;

 protected:
  void Execute() override;
};

// The message a sync window gets: lParam is the TApdDispatcherThread whose
// pending call to run.
inline constexpr platform::UINT kSyncCallMessage = platform::WM_USER + 0x7E0;

}  // namespace vk
