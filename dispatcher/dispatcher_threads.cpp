// The dispatcher's three threads: starting and stopping them, their bodies,
// and the device-event handling, idle checks and write loop they run.

#include "dispatcher/dispatcher_threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "errors/exceptions.h"
#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/thread.h"

namespace vk {

namespace {

using Hold = platform::CriticalSectionLock;
using platform::WAIT_OBJECT_0;

constexpr platform::DWORD kStartAckMs = 3000;
constexpr platform::DWORD kIdleTickMs = 50;
constexpr std::uint32_t kModemEvents = evCts | evDsr | evRlsd | evRing | evRingTe;
constexpr std::uint32_t kLineEvents = evBreak | evErr;

// The seven priority steps, normal in the middle.
constexpr int kPrioritySteps[] = {
    platform::THREAD_PRIORITY_IDLE,         platform::THREAD_PRIORITY_LOWEST,
    platform::THREAD_PRIORITY_BELOW_NORMAL, platform::THREAD_PRIORITY_NORMAL,
    platform::THREAD_PRIORITY_ABOVE_NORMAL, platform::THREAD_PRIORITY_HIGHEST,
    platform::THREAD_PRIORITY_TIME_CRITICAL,
};
constexpr int kNormalStep = 3;

std::mutex& ErrorHandlerLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(const std::string&)>& ErrorHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

void ReportThreadError(const std::string& message) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(ErrorHandlerLock());
    handler = ErrorHandler();
  }
  if (handler) {
    handler(message);
  } else {
    std::fprintf(stderr, "Vomblik7: a dispatcher thread ended by an exception: %s\n", message.c_str());
  }
}

int PriorityAbove(int stepsAboveNormal) {
  const int step = std::min(kNormalStep + stepsAboveNormal, static_cast<int>(std::size(kPrioritySteps)) - 1);
  return kPrioritySteps[step];
}

}  // namespace

void THandOverEvent::Set() {
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleeping) platform::FutexWake(state_, 1);
}

void THandOverEvent::Reset() {
  std::uint32_t set = kSet;
  state_.compare_exchange_strong(set, kClear, std::memory_order_acq_rel);
}

bool THandOverEvent::Wait(platform::DWORD ms) {
  using Clock = std::chrono::steady_clock;
  const bool forever = ms == platform::INFINITE;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::uint32_t state = kSet;
    if (state_.compare_exchange_strong(state, kClear, std::memory_order_acq_rel)) return true;
    if (!forever && Clock::now() >= deadline) {
      // Leave no sleeper mark behind, unless a Set came meanwhile.
      state = kSleeping;
      if (!state_.compare_exchange_strong(state, kClear, std::memory_order_acq_rel) && state == kSet) continue;
      return false;
    }
    // Mark the sleep before going to sleep: a Set in between finds the mark
    // and wakes us, or changes the word, and the kernel then lets us go on.
    if (state == kClear && !state_.compare_exchange_strong(state, kSleeping, std::memory_order_acq_rel)) continue;
    platform::FutexWait(state_, kSleeping, deadline);
  }
}

void TDispatcherEvents::ResetAll() {
  CommEventReady.Reset();
  CommEventDone.Reset();
  ThreadAck.Reset();
  OutputReady.Reset();
  OutputFlush.Reset();
  FlushAck.Reset();
  HandlerReturned.Set();
}

void SetDispatcherThreadErrorHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(ErrorHandlerLock());
  ErrorHandler() = std::move(handler);
}

// ---- Thread objects

TApdDispatcherThread::~TApdDispatcherThread() { Join(); }

void TApdDispatcherThread::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TApdDispatcherThread::Join() {
  if (!thread_.joinable()) return;
  if (IsCurrentThread()) {
    thread_.detach();  // a thread cannot wait for itself
  } else {
    thread_.join();
  }
}

void TApdDispatcherThread::Run() {
  threadId_ = platform::GetCurrentThreadId();
  std::optional<std::string> fault;
  try {
    Execute();
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  if (fault) {
    ReportThreadError(*fault);
    Dispatcher.ReportThreadFault(*fault);
  }
  Dispatcher.ReportThreadEnd(this);
  // The dispatcher may be freed from here on (its owner joins this thread
  // first, so this object stays until Run returns).
  ended_ = true;
  endedEvent_.Set();
}

void TApdDispatcherThread::SynchronisedCall(platform::HWND syncWindow,
                                            void (*code)(void*, platform::UINT, platform::WPARAM,
                                                         platform::LPARAM),
                                            void* object, platform::UINT msg,
                                            platform::WPARAM wParam, platform::LPARAM lParam) {
  syncMsg_ = msg;
  syncWParam_ = wParam;
  syncLParam_ = lParam;
  syncCode_ = code;
  syncObject_ = object;
  platform::SendMessage(syncWindow, kSyncCallMessage, 0, reinterpret_cast<platform::LPARAM>(this));
  syncCode_ = nullptr;
}

void TApdDispatcherThread::RunPendingCall() {
  if (syncCode_ != nullptr) syncCode_(syncObject_, syncMsg_, syncWParam_, syncLParam_);
}

// ---- Start and stop

void TApdBaseDispatcher::StartDispatcher() {
  Hold state(StateLock);
  if (ThreadsRunning_) throw EAPDException::CreateFromText("Dispatcher already started");
  JoinThreads();
  ThreadsRunning_ = true;
  StopThreads_ = false;
  FinishCloseOnExit = false;
  // All three are counted before the first one starts, so that a thread
  // ending at once cannot see the count reach 0 while its siblings are still
  // to come (ThreadsRunning would clear and a close would not wait for them).
  LiveThreads_ += 3;
  const auto start = [this](std::unique_ptr<TApdDispatcherThread> thread,
                            std::unique_ptr<TApdDispatcherThread>& object,
                            std::atomic<TApdDispatcherThread*>& slot) {
    object = std::move(thread);
    slot = object.get();
    object->Start();
    // A thread that does not acknowledge in time does not stop the start.
    platform::WaitForSingleObject(Events->ThreadAck, kStartAckMs);
  };
  start(std::make_unique<TComThread>(*this), ComThreadObject, ComThread_);
  start(std::make_unique<TDispThread>(*this), DispThreadObject, DispThread_);
  start(std::make_unique<TOutThread>(*this), OutThreadObject, OutThread_);
  if (ThreadBoost_ != 0 || Rs485Mode_) ApplyThreadPriorities();
}

void TApdBaseDispatcher::StopDispatcher() {
  if (!ThreadsRunning_) return;
  {
    Hold state(StateLock);
    StopThreads_ = true;
  }
  // Wake the dispatch thread now rather than at its next idle tick; it sees
  // StopThreads before it would handle an event.
  Events->CommEventReady.Set();
  // StateLock is not held while waiting: a notification pass needs it to end.
  if (OutThread_.load() != nullptr) SignalOutputFlush();
  WaitForThreadEnd(OutThreadObject.get());
  if (ComThread_.load() != nullptr) {
    SetDeviceEventMask(0);
    Events->CommEventDone.Set();
    Events->ThreadAck.Reset();
  }
  WaitForThreadEnd(ComThreadObject.get());
  WaitForThreadEnd(DispThreadObject.get());
}

void TApdBaseDispatcher::WaitForThreadEnd(TApdDispatcherThread* thread) {
  if (thread == nullptr || thread->IsCurrentThread()) return;
  // The window thread keeps answering messages meanwhile, so a dispatch
  // thread blocked in a notification to one of its windows can finish.
  platform::Event* ended[] = {&thread->EndedEvent()};
  while (!thread->Ended()) {
    const platform::DWORD r = platform::MsgWaitForMultipleObjects(ended, platform::INFINITE);
    if (r == WAIT_OBJECT_0 + 1) platform::ProcessPendingMessages();
    if (r == platform::WAIT_FAILED) platform::Sleep(1);
  }
}

void TApdBaseDispatcher::JoinThreads() {
  for (auto* object : {&ComThreadObject, &DispThreadObject, &OutThreadObject}) {
    if (*object) (*object)->Join();
  }
}

void TApdBaseDispatcher::ReportThreadEnd(TApdDispatcherThread* thread) {
  for (auto* slot : {&ComThread_, &DispThread_, &OutThread_}) {
    TApdDispatcherThread* expected = thread;
    slot->compare_exchange_strong(expected, nullptr);
  }
  if (thread == DispThreadObject.get() && FinishCloseOnExit.exchange(false)) ReleaseBuffers();
  if (platform::InterlockedDecrement(LiveThreads_) == 0) ThreadsRunning_ = false;
}

void TApdBaseDispatcher::SetThreadBoost(std::uint8_t boost) {
  Hold state(StateLock);
  if (boost == ThreadBoost_) return;
  ThreadBoost_ = boost;
  ApplyThreadPriorities();
}

void TApdBaseDispatcher::ApplyThreadPriorities() {
  Hold state(StateLock);
  // Raising a priority needs a privilege the program may not have; a refusal
  // leaves the thread where it was and the boost stored.
  const auto apply = [](TApdDispatcherThread* thread, int priority) {
    if (thread != nullptr && thread->ThreadId() != 0 && !thread->Ended()) {
      platform::SetThreadPriority(thread->ThreadId(), priority);
    }
  };
  apply(ComThreadObject.get(), PriorityAbove(ThreadBoost_));
  apply(DispThreadObject.get(), PriorityAbove(ThreadBoost_));
  apply(OutThreadObject.get(), PriorityAbove(ThreadBoost_ + (Rs485Mode_ ? 1 : 0)));
}

// ---- Device-layer helpers

void TApdBaseDispatcher::SignalOutputFlush() {
  Events->OutputFlush.Set();
  AbandonWrite();
}

void TApdBaseDispatcher::FlushOutputRing() {
  std::uint64_t request = 0;
  {
    Hold output(OutputLock);
    request = ++FlushRequests;
    ++FlushesWaiting;
  }
  if (WriterRunning()) {
    SignalOutputFlush();
    // Only an answer to this request counts: a writer still inside a run
    // holds a pointer into the ring. Stop waiting should the writer end.
    for (;;) {
      {
        Hold output(OutputLock);
        if (FlushesAcknowledged >= request) break;
      }
      if (!WriterRunning()) break;
      platform::WaitForSingleObject(Events->FlushAck, kIdleTickMs);
    }
  }
  Hold output(OutputLock);
  ClearOutputRing();
  ResumeWrites();
  --FlushesWaiting;
}

void TApdBaseDispatcher::AcknowledgeFlushLocked() {
  FlushesAcknowledged = FlushRequests;
  Events->FlushAck.Set();
}

void TApdBaseDispatcher::RequestThreadsStop() {
  if (!ThreadsRunning_) return;
  StopThreads_ = true;
  SetDeviceEventMask(0);
  Events->CommEventDone.Set();
  Events->ThreadAck.Reset();
}

// ---- Event thread

void TComThread::Execute() {
  TApdBaseDispatcher& d = Dispatcher;
  TDispatcherEvents& events = *d.Events;
  d.SetDeviceEventMask(kDeviceEventMask);
  events.ThreadAck.Set();
  while (!d.StopThreads_) {
    std::uint32_t mask = 0;
    // A failed wait (or a device that went away) ends the thread: no more
    // device events until the port is opened again.
    if (!d.WaitDeviceEvent(mask)) break;
    if (mask & (evRing | evRingTe)) d.RingSeen = true;
    d.EventMask = mask;
    if (d.StopThreads_) break;
    events.CommEventReady.Set();
    events.CommEventDone.Wait(platform::INFINITE);
  }
  events.ThreadAck.Set();
}

// ---- Dispatch thread

void TDispThread::Execute() {
  TApdBaseDispatcher& d = Dispatcher;
  TDispatcherEvents& events = *d.Events;
  events.ThreadAck.Set();
  while (!d.StopThreads_ && !d.ClosePending_) {
    const bool deviceEvent = events.CommEventReady.Wait(kIdleTickMs);
    if (d.StopThreads_) {
      d.FinishCloseOnExit = true;
      return;
    }
    if (deviceEvent) {
      d.HandleDeviceEvent();
    } else {
      // The device's surplus, once a consumer made room.
      if (d.DeviceHasMore) d.FillInputBuffer();
      // Bytes not yet announced (fetched on this tick, or waiting since
      // before a threshold was set or a handler registered): a device that
      // has nothing more to send, or cannot send because the ring is full,
      // raises no further event.
      if (!d.Dispatching_ && d.DataCheckPending()) d.DataTriggerLoop();
    }
    d.IdleChecks();
  }
  events.ThreadAck.Set();
  d.FinishCloseOnExit = d.ClosePending_ || d.StopThreads_;
}

bool TApdBaseDispatcher::StatusTriggerLoop() {
  while (CheckStatusTriggers()) {
    if (ClosePending_) return false;
  }
  return !ClosePending_;
}

bool TApdBaseDispatcher::DataCheckPending() {
  Hold state(StateLock);
  return ScanPending > 0 || (AvailThreshold_ > 0 && ArrivedSinceAvail && AvailListenerLocked());
}

bool TApdBaseDispatcher::DataTriggerLoop() {
  while (CheckDataTriggers()) {
    if (ClosePending_) return false;
  }
  return !ClosePending_;
}

void TApdBaseDispatcher::HandleDeviceEvent() {
  const std::uint32_t mask = EventMask;
  const auto rearmHits = [this] {
    if (StatusHitSeen) ResetStatusHits();
  };
  if (mask & kModemEvents) {
    RefreshModemStatus();
    if (!Dispatching_) {
      if (!StatusTriggerLoop()) return;
      rearmHits();
    }
  }
  if (mask & kLineEvents) {
    RefreshStatus();
    if (!Dispatching_) {
      if (!StatusTriggerLoop()) return;
      rearmHits();
    }
  }
  if (mask & evRxChar) {
    FillInputBuffer();
    if (!Dispatching_) {
      if (!StatusTriggerLoop()) return;
      if (!DataTriggerLoop()) return;
      rearmHits();
    }
  }
  Events->CommEventDone.Set();
}

void TApdBaseDispatcher::IdleChecks() {
  if (ClosePending_ || Dispatching_) return;
  {
    Hold state(StateLock);
    StatusHitSeen = false;
  }
  while (!ClosePending_) {
    bool fired = false;
    const bool delivered = CheckStatusTriggers(&fired);
    // The timer check only when no status trigger fired: after a status
    // delivery the pass refused it would disarm a timer for nothing.
    if (fired ? !delivered : !CheckTimerTriggers()) break;
  }
  if (StatusHitSeen) ResetStatusHits();
}

// ---- Writer thread

void TOutThread::Execute() {
  TApdBaseDispatcher& d = Dispatcher;
  TDispatcherEvents& events = *d.Events;
  events.ThreadAck.Set();
  platform::Event* idle[] = {&events.OutputReady, &events.OutputFlush};
  while (!d.StopThreads_ && !d.ClosePending_) {
    const platform::DWORD r = platform::WaitForMultipleObjects(idle, platform::INFINITE);
    if (r == WAIT_OBJECT_0) {
      if (d.StopThreads_) return;
      d.WriteLoop();
    } else if (r == WAIT_OBJECT_0 + 1) {
      Hold output(d.OutputLock);
      d.AcknowledgeFlushLocked();
    } else {
      return;
    }
  }
}

void TApdBaseDispatcher::WriteLoop() {
  const auto advanceTail = [this](std::uint32_t count) {
    Hold output(OutputLock);
    OutTail += count;
    if (OutTail >= OutBufferSize) OutTail -= OutBufferSize;
    if (OutTail == OutHead) OutHead = OutTail = 0;
    OutFull = false;
  };
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::uint32_t length = 0;
    {
      Hold output(OutputLock);
      // A flush waits: it gets its answer now, holding no run, and the ring
      // stays untouched until it has been emptied.
      if (FlushesWaiting > 0) {
        AcknowledgeFlushLocked();
        return;
      }
      if (OutBuffer.empty() || (!OutFull && OutHead == OutTail)) return;
      std::uint8_t* ring = OutBuffer.data();
      if (OutTail < OutHead) {
        run = ring + OutTail;
        length = OutHead - OutTail;
      } else if (OutHead == 0) {
        run = ring + OutTail;
        length = OutBufferSize - OutTail;
      } else {
        // The queued data wraps: make it one run at the ring's start.
        const std::vector<std::uint8_t> wrapped(ring, ring + OutHead);
        const std::uint32_t upper = OutBufferSize - OutTail;
        std::memmove(ring, ring + OutTail, upper);
        std::memcpy(ring + upper, wrapped.data(), wrapped.size());
        length = upper + OutHead;
        OutTail = 0;
        OutHead = length == OutBufferSize ? 0 : length;
        run = ring;
      }
    }
    const int sent = WriteRun(run, length);
    if (sent == kWriteAbandoned) {
      // The run is dropped with the ring; a stop abandons without a flush.
      Hold output(OutputLock);
      if (FlushesWaiting > 0) AcknowledgeFlushLocked();
      return;
    }
    // A failed run is dropped (a device that refuses everything must not
    // keep this thread busy); a short one leaves the rest for the next turn.
    advanceTail(sent <= 0 ? length : std::min(static_cast<std::uint32_t>(sent), length));
    if (Rs485Mode_ && !AutoRtsToggle()) {
      while (!TransmitterEmpty() && !StopThreads_) platform::Sleep(1);
      EscapeFunction(escClrRts);
    }
  }
}

}  // namespace vk
