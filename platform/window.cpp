#include "platform/window.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/syserror.h"
#include "platform/wait_lock.h"

namespace vk::platform {
namespace {

using detail::Clock;
using detail::WaitLock;
using Lock = std::unique_lock<std::mutex>;

struct Queue;

// A message sent from another thread, shared by the sender (who waits for it)
// and the receiver's queue: whichever side lets go last frees it, so a
// receiver finishing after the sender gave up writes into live memory.
struct SentMessage {
  enum class State { kQueued, kRunning, kDone, kFailed, kAbandoned };
  MSG msg;
  std::function<void()> call;     // when set: run instead of the window's procedure
  std::shared_ptr<Queue> sender;  // its waker is notified on the answer
  State state = State::kQueued;
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  Clock::duration period;
  Clock::time_point due;
};

using Hook = std::shared_ptr<const std::function<void()>>;

// One thread's message queue. Every field is guarded by WaitLock().
struct Queue {
  explicit Queue(DWORD thread) : threadId(thread) {}
  const DWORD threadId;
  bool alive = true;
  detail::Waker waker;  // the owner sleeps here while it waits for messages
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  Hook hook;
  int hookCallsRunning = 0;
  std::condition_variable hookIdle;
};

struct Window {
  std::shared_ptr<const WindowProc> proc;
  std::shared_ptr<Queue> owner;
  LPARAM data = 0;
  bool destroying = false;
};

struct Registry {
  std::unordered_map<HWND, Window> windows;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  HWND nextHandle = 0x10;
};

// Guarded by WaitLock(). Never destroyed: thread exits may still need it.
Registry& Reg() {
  static auto* registry = new Registry;
  return *registry;
}

constexpr Clock::duration kMinimumTimerPeriod = std::chrono::milliseconds(10);

// ---- Waking a queue

// A wake-up of a queue's owner prepared under the lock and made after it is
// released: the owner is notified, then the hook is called. Declare it before
// the lock guard so that it runs after the guard has unlocked. Notifying after
// the unlock matters on the receive path: an owner woken while the lock is
// still held runs straight into it and sleeps again (two more task switches
// per message on a machine with few cores).
class PendingWake {
 public:
  PendingWake() = default;
  PendingWake(const PendingWake&) = delete;
  PendingWake& operator=(const PendingWake&) = delete;
  ~PendingWake() {
    if (!queue_) return;
    queue_->waker.Notify();
    if (!hook_) return;
    (*hook_)();
    std::lock_guard lock(WaitLock());
    if (--queue_->hookCallsRunning == 0) queue_->hookIdle.notify_all();
  }
  // Under the lock: the owner is to be woken and its hook (if any) called.
  void Prepare(const std::shared_ptr<Queue>& queue) {
    if (queue_) return;
    queue_ = queue;
    if (!queue->hook) return;
    hook_ = queue->hook;
    ++queue->hookCallsRunning;
  }

 private:
  std::shared_ptr<Queue> queue_;
  Hook hook_;
};

// ---- The calling thread's queue

void FailSent(const std::shared_ptr<SentMessage>& sent) {
  sent->state = SentMessage::State::kFailed;
  sent->sender->waker.Notify();
}

// Under the lock: forget everything queued for hwnd.
void PurgeWindowLocked(Queue& queue, HWND hwnd) {
  std::erase_if(queue.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(queue.sent, [hwnd](const std::shared_ptr<SentMessage>& s) {
    if (s->msg.hwnd != hwnd) return false;
    FailSent(s);
    return true;
  });
  std::erase_if(queue.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

// Ends the thread's queue with the thread: its windows go away without further
// messages, and whoever still waits on one of them is told it failed.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    // Procedures are freed after the lock is released: their captures may
    // call back into this layer when they go.
    std::vector<std::shared_ptr<const WindowProc>> procs;
    std::lock_guard lock(WaitLock());
    Registry& reg = Reg();
    queue->alive = false;
    std::erase_if(reg.windows, [&](const auto& entry) {
      if (entry.second.owner != queue) return false;
      procs.push_back(entry.second.proc);
      return true;
    });
    for (const auto& sent : queue->sent) FailSent(sent);
    queue->sent.clear();
    queue->posted.clear();
    queue->timers.clear();
    queue->quit = false;
    queue->hook = nullptr;
    reg.queues.erase(queue->threadId);
  }
};

thread_local QueueHolder t_queue;

// The senders of the messages the calling thread is handling, innermost last.
thread_local std::vector<DWORD> t_handlingSentFrom;

// Call without holding the lock.
const std::shared_ptr<Queue>& CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<Queue>(GetCurrentThreadId());
    std::lock_guard lock(WaitLock());
    Reg().queues[queue->threadId] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

// Under the lock: the window, or null.
Window* FindLocked(HWND hwnd) {
  auto& windows = Reg().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : &it->second;
}

// Under the lock: the earliest timer due at or before `limit`, or null.
Timer* DueTimerLocked(Queue& queue, Clock::time_point limit) {
  Timer* best = nullptr;
  for (Timer& timer : queue.timers)
    if (timer.due <= limit && (!best || timer.due < best->due)) best = &timer;
  return best;
}

// Under the lock: the timer starts its next period; missed periods merge.
MSG TakeTimerLocked(Timer& timer, Clock::time_point now) {
  timer.due += timer.period;
  if (timer.due <= now) timer.due = now + timer.period;
  return MSG{timer.hwnd, WM_TIMER, timer.id, 0};
}

// The calling thread's queue as a wait condition.
class MessageWaiting final : public detail::WaitCondition {
 public:
  MessageWaiting(Queue& queue, bool quitCounts) : queue_(queue), quitCounts_(quitCounts) {}
  bool Ready(Clock::time_point now, Clock::time_point* wakeBy) override {
    if (!queue_.sent.empty() || !queue_.posted.empty() || (quitCounts_ && queue_.quit)) return true;
    for (const Timer& timer : queue_.timers) {
      if (timer.due <= now) return true;
      *wakeBy = std::min(*wakeBy, timer.due);
    }
    return false;
  }

 private:
  Queue& queue_;
  bool quitCounts_;
};

// Handles every sent message waiting for the calling thread; true if any.
bool HandleSentMessages() {
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  bool handled = false;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    std::shared_ptr<const WindowProc> proc;
    {
      std::lock_guard lock(WaitLock());
      if (queue->sent.empty()) return handled;
      sent = std::move(queue->sent.front());
      queue->sent.pop_front();
      Window* window = FindLocked(sent->msg.hwnd);
      if (!window || window->owner != queue) {
        FailSent(sent);
        continue;
      }
      proc = window->proc;
      sent->state = SentMessage::State::kRunning;
    }
    handled = true;
    // A procedure that throws must not leave its sender waiting for ever.
    struct Answer {
      SentMessage& sent;
      LRESULT result = 0;
      bool done = false;
      ~Answer() {
        {
          std::lock_guard lock(WaitLock());
          if (sent.state == SentMessage::State::kRunning) {
            sent.result = result;
            sent.state = done ? SentMessage::State::kDone : SentMessage::State::kFailed;
          }
        }
        // After the unlock (see PendingWake); the message holds its sender's
        // queue, so the waker is still there.
        sent.sender->waker.Notify();
      }
    } answer{*sent};
    struct Handling {
      explicit Handling(DWORD sender) { t_handlingSentFrom.push_back(sender); }
      ~Handling() { t_handlingSentFrom.pop_back(); }
    } handling(sent->sender->threadId);
    if (sent->call) {
      sent->call();
    } else {
      answer.result = (*proc)(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
    }
    answer.done = true;
  }
}

// The end of a wait of ms milliseconds from now (INFINITE: none).
Clock::time_point WaitEnd(DWORD ms) {
  return ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
}

// Queues `sent` for the window's thread and waits for its answer as long as
// timeLeft() says (asked first and each time that time has passed; 0 ends
// the wait).
bool SendAndWait(const std::shared_ptr<SentMessage>& sent, const std::function<DWORD()>& timeLeft,
                 LRESULT* result) {
  const std::shared_ptr<Queue>& self = CurrentQueue();
  sent->sender = self;
  std::shared_ptr<Queue> owner;
  {
    PendingWake wake;
    std::lock_guard lock(WaitLock());
    Window* window = FindLocked(sent->msg.hwnd);
    if (!window || !window->owner->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    owner = window->owner;
    owner->sent.push_back(sent);
    wake.Prepare(owner);
  }

  Clock::time_point deadline = WaitEnd(timeLeft());
  Lock lock(WaitLock());
  for (;;) {
    switch (sent->state) {
      case SentMessage::State::kDone:
        if (result) *result = sent->result;
        return true;
      case SentMessage::State::kFailed:
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      default:
        break;
    }
    if (!self->sent.empty()) {
      // Answer whoever sends to us meanwhile: they may be the very thread we wait for.
      lock.unlock();
      HandleSentMessages();
      lock.lock();
      continue;
    }
    if (Clock::now() >= deadline) {
      // Asked without the lock: the answer may come meanwhile.
      lock.unlock();
      const DWORD more = timeLeft();
      lock.lock();
      if (more != 0) {
        deadline = WaitEnd(more);
        continue;
      }
      if (sent->state == SentMessage::State::kDone || sent->state == SentMessage::State::kFailed) continue;
      if (sent->state == SentMessage::State::kQueued) std::erase(owner->sent, sent);
      sent->state = SentMessage::State::kAbandoned;
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    self->waker.Wait(lock, deadline);
  }
}

bool SendToOtherThread(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                       LRESULT* result) {
  auto sent = std::make_shared<SentMessage>();
  sent->msg = MSG{hwnd, msg, wParam, lParam};
  const Clock::time_point end = WaitEnd(timeoutMs);
  return SendAndWait(sent, [end] {
    if (end == Clock::time_point::max()) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : DWORD{0};
  }, result);
}

// Window lookups for a call on the owner thread; null when hwnd is no window
// of the calling thread.
std::shared_ptr<const WindowProc> OwnProcedure(HWND hwnd) {
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  if (!window || window->owner != queue) return nullptr;
  return window->proc;
}

bool PostTo(const std::shared_ptr<Queue>& queue, const MSG& msg) {
  PendingWake wake;
  std::lock_guard lock(WaitLock());
  if (!queue->alive) return false;
  queue->posted.push_back(msg);
  wake.Prepare(queue);
  return true;
}

}  // namespace

// ---- Threads

namespace {

// The calling thread's id, asked of the kernel once: the receive path asks
// for it several times per notification. A child made by fork() starts with
// the forking thread's cache, so the child forgets it.
thread_local DWORD t_threadId = 0;

void ForgetThreadIdInChild() { t_threadId = 0; }

}  // namespace

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) {
    static const bool forgottenInChildren = ::pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
    (void)forgottenInChildren;
    t_threadId = static_cast<DWORD>(::gettid());
  }
  return t_threadId;
}

DWORD GetMainThreadId() { return static_cast<DWORD>(::getpid()); }

// ---- Windows

HWND CreateWindow(WindowProc proc, LPARAM createParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  auto shared = std::make_shared<const WindowProc>(std::move(proc));
  HWND hwnd;
  {
    std::lock_guard lock(WaitLock());
    Registry& reg = Reg();
    hwnd = reg.nextHandle++;
    reg.windows.emplace(hwnd, Window{shared, queue});
  }
  if ((*shared)(hwnd, WM_CREATE, 0, createParam) == -1) {
    DestroyWindow(hwnd);
    return 0;
  }
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  std::shared_ptr<const WindowProc> proc;
  {
    std::lock_guard lock(WaitLock());
    Window* window = FindLocked(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (window->owner != queue) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (window->destroying) return true;  // destroyed again from its own WM_DESTROY
    window->destroying = true;
    proc = window->proc;
  }
  (*proc)(hwnd, WM_DESTROY, 0, 0);
  (*proc)(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(WaitLock());
  Reg().windows.erase(hwnd);
  PurgeWindowLocked(*queue, hwnd);
  return true;
}

bool IsWindow(HWND hwnd) {
  std::lock_guard lock(WaitLock());
  return FindLocked(hwnd) != nullptr;
}

DWORD GetWindowThreadId(HWND hwnd) {
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  return window ? window->owner->threadId : 0;
}

LPARAM SetWindowData(HWND hwnd, LPARAM value) {
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  if (!window) return 0;
  return std::exchange(window->data, value);
}

LPARAM GetWindowData(HWND hwnd) {
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  return window ? window->data : 0;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// ---- Sending and posting

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  SendMessageTimeout(hwnd, msg, wParam, lParam, INFINITE, &result);
  return result;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result) {
  DWORD owner = GetWindowThreadId(hwnd);
  if (owner == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (owner != GetCurrentThreadId())
    return SendToOtherThread(hwnd, msg, wParam, lParam, timeoutMs, result);
  auto proc = OwnProcedure(hwnd);
  if (!proc) {  // destroyed in between
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  LRESULT answer = (*proc)(hwnd, msg, wParam, lParam);
  if (result) *result = answer;
  return true;
}

bool SendCallTimeout(HWND hwnd, const std::function<void()>& call, const std::function<DWORD()>& timeLeft) {
  DWORD owner = GetWindowThreadId(hwnd);
  if (owner == 0 || !call) {
    SetLastError(owner == 0 ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  if (owner == GetCurrentThreadId()) {
    call();
    return true;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->msg = MSG{hwnd, WM_NULL, 0, 0};
  sent->call = call;
  return SendAndWait(sent, timeLeft, nullptr);
}

bool InSendMessageFrom(DWORD sender) {
  return std::find(t_handlingSentFrom.begin(), t_handlingSentFrom.end(), sender) !=
         t_handlingSentFrom.end();
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) return PostTo(CurrentQueue(), MSG{0, msg, wParam, lParam});
  std::shared_ptr<Queue> owner;
  {
    std::lock_guard lock(WaitLock());
    Window* window = FindLocked(hwnd);
    if (window) owner = window->owner;
  }
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // A window destroyed right now has its queued messages purged under the
  // same lock; one that slips in after is dropped by DispatchMessage.
  return PostTo(owner, MSG{hwnd, msg, wParam, lParam});
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard lock(WaitLock());
    auto& queues = Reg().queues;
    auto it = queues.find(threadId);
    if (it != queues.end()) queue = it->second;
  }
  if (!queue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return PostTo(queue, MSG{0, msg, wParam, lParam});
}

void PostQuitMessage(int exitCode) {
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  PendingWake wake;
  std::lock_guard lock(WaitLock());
  queue->quit = true;
  queue->quitCode = exitCode;
  wake.Prepare(queue);
}

// ---- Pumping

bool PeekMessage(MSG* msg, bool remove, UINT filterMin, UINT filterMax) {
  const bool all = filterMin == 0 && filterMax == 0;
  auto wanted = [&](UINT message) { return all || (message >= filterMin && message <= filterMax); };
  HandleSentMessages();
  Queue& queue = *CurrentQueue();
  std::lock_guard lock(WaitLock());
  auto posted = std::find_if(queue.posted.begin(), queue.posted.end(),
                             [&](const MSG& m) { return wanted(m.message); });
  if (posted != queue.posted.end()) {
    *msg = *posted;
    if (remove) queue.posted.erase(posted);
    return true;
  }
  if (queue.quit && wanted(WM_QUIT)) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0};
    if (remove) queue.quit = false;
    return true;
  }
  const Clock::time_point now = Clock::now();
  Timer* timer = wanted(WM_TIMER) ? DueTimerLocked(queue, now) : nullptr;
  if (timer) {
    *msg = remove ? TakeTimerLocked(*timer, now) : MSG{timer->hwnd, WM_TIMER, timer->id, 0};
    return true;
  }
  return false;
}

bool GetMessage(MSG* msg) {
  Queue& queue = *CurrentQueue();
  while (!PeekMessage(msg, true)) {
    Lock lock(WaitLock());
    MessageWaiting waiting(queue, true);
    detail::WaitLocked(lock, {}, queue.waker, INFINITE, &waiting);
  }
  return msg->message != WM_QUIT;
}

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.hwnd == 0) return 0;
  auto proc = OwnProcedure(msg.hwnd);
  return proc ? (*proc)(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

PumpResult PumpOneMessage() {
  const bool handledSent = HandleSentMessages();
  Queue& queue = *CurrentQueue();
  MSG msg;
  {
    std::lock_guard lock(WaitLock());
    const Clock::time_point now = Clock::now();
    if (!queue.posted.empty()) {
      msg = queue.posted.front();
      queue.posted.pop_front();
    } else if (queue.quit) {
      return PumpResult::kQuit;
    } else if (Timer* timer = DueTimerLocked(queue, now)) {
      msg = TakeTimerLocked(*timer, now);
    } else {
      return handledSent ? PumpResult::kHandled : PumpResult::kIdle;
    }
  }
  DispatchMessage(msg);
  return PumpResult::kHandled;
}

bool ProcessPendingMessages() {
  Queue& queue = *CurrentQueue();
  const Clock::time_point start = Clock::now();
  std::size_t postedLeft;
  {
    std::lock_guard lock(WaitLock());
    postedLeft = queue.posted.size();
  }
  for (;;) {
    HandleSentMessages();
    MSG msg;
    {
      std::lock_guard lock(WaitLock());
      if (postedLeft > 0 && !queue.posted.empty()) {
        --postedLeft;
        msg = queue.posted.front();
        queue.posted.pop_front();
      } else if (queue.quit) {
        // The quit comes after every posted message: one posted during this
        // pass is handled by the next pass, before the quit is reported.
        return !queue.posted.empty();
      } else if (Timer* timer = DueTimerLocked(queue, start)) {
        // Only timers due at the start: each fires at most once per call.
        msg = TakeTimerLocked(*timer, Clock::now());
      } else if (queue.sent.empty()) {
        return true;
      } else {
        continue;
      }
    }
    DispatchMessage(msg);
  }
}

bool WaitForMessage(DWORD timeoutMs) {
  return MsgWaitForMultipleObjects({}, timeoutMs) == WAIT_OBJECT_0;
}

DWORD MsgWaitForMultipleObjects(std::span<Event* const> events, DWORD timeoutMs) {
  if (events.size() > MAXIMUM_WAIT_OBJECTS ||
      std::find(events.begin(), events.end(), nullptr) != events.end())
    return WAIT_FAILED;
  Queue& queue = *CurrentQueue();
  Lock lock(WaitLock());
  MessageWaiting waiting(queue, false);
  return detail::WaitLocked(lock, events, queue.waker, timeoutMs, &waiting);
}

// ---- Timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms) {
  if (id == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Clock::duration period = std::max<Clock::duration>(std::chrono::milliseconds(ms), kMinimumTimerPeriod);
  PendingWake wake;
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  Queue& queue = *window->owner;
  const Clock::time_point due = Clock::now() + period;
  auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it != queue.timers.end())
    *it = Timer{hwnd, id, period, due};
  else
    queue.timers.push_back(Timer{hwnd, id, period, due});
  wake.Prepare(window->owner);
  return id;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(WaitLock());
  Window* window = FindLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return std::erase_if(window->owner->timers,
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

std::optional<DWORD> TimeUntilNextTimer() {
  Queue& queue = *CurrentQueue();
  std::lock_guard lock(WaitLock());
  if (queue.timers.empty()) return std::nullopt;
  Clock::time_point next = Clock::time_point::max();
  for (const Timer& timer : queue.timers) next = std::min(next, timer.due);
  const auto left = next - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// ---- Integration with another event loop

void SetQueueWakeHook(std::function<void()> hook) {
  const std::shared_ptr<Queue>& queue = CurrentQueue();
  Hook fresh = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  Lock lock(WaitLock());
  queue->hook = std::move(fresh);
  // Calls of the previous hook that already left the lock finish first.
  queue->hookIdle.wait(lock, [&] { return queue->hookCallsRunning == 0; });
}

}  // namespace vk::platform
