// TApdBaseDispatcher: notification handlers, triggers and the notification
// pass. Checks and passes run on the dispatch thread only; the lists change
// under StateLock, which a pass does not hold while it calls a handler, so a
// handler may register, deregister or close the port.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "dispatcher/dispatcher.h"
#include "dispatcher/dispatcher_threads.h"
#include "errors/error_codes.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace vk {

namespace {

using Hold = platform::CriticalSectionLock;

// How often a wait for a handler call looks again, should a wake-up be missed.
constexpr platform::DWORD kHandlerPollMs = 50;

template <typename List>
void PurgeDeleted(List& list) {
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].Deleted) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

// ---- Handlers

void TApdBaseDispatcher::UpdateHandlerFlags(int kind) {
  Hold state(StateLock);
  const bool others =
      WindowHandlers.size() > 1 || !ProcedureHandlers.empty() || !MethodHandlers.empty();
  switch (kind) {
    case fuKeepPort:
      NotifyNeeded = others || PortEventsWanted;
      break;
    case fuEnablePort:
      PortEventsWanted = true;
      NotifyNeeded = true;
      break;
    case fuDisablePort:
      PortEventsWanted = false;
      NotifyNeeded = others;
      break;
    default:
      break;
  }
}

void TApdBaseDispatcher::RegisterWindowHandler(HWND window) {
  Hold state(StateLock);
  WindowHandlers.push_back({window, false});
  NotifyNeeded = true;
  if (Logging) AddLogEntry(dtTriggerHandlerAlloc, dstWndHandler, window);
}

void TApdBaseDispatcher::DeregisterWindowHandler(HWND window) {
  Hold state(StateLock);
  auto it = std::find_if(WindowHandlers.begin(), WindowHandlers.end(),
                         [window](const TWindowHandler& h) { return h.Window == window && !h.Deleted; });
  if (it != WindowHandlers.end()) {
    if (Logging) AddLogEntry(dtTriggerHandlerDispose, dstWndHandler, window);
    if (Dispatching_) {
      it->Deleted = true;
      HandlersToPurge = true;
      return;
    }
    WindowHandlers.erase(it);
  }
  UpdateHandlerFlags(fuKeepPort);
}

void TApdBaseDispatcher::RegisterProcHandler(TApdNotifyProc proc) {
  Hold state(StateLock);
  ProcedureHandlers.push_back({proc, false});
  NotifyNeeded = true;
}

void TApdBaseDispatcher::DeregisterProcHandler(TApdNotifyProc proc) {
  const auto running = [proc](const THandlerCall& call) {
    return call.Kind == TCallKind::Procedure && call.Proc == proc;
  };
  bool wait = false;
  {
    Hold state(StateLock);
    auto it = std::find_if(ProcedureHandlers.begin(), ProcedureHandlers.end(),
                           [proc](const TProcHandler& h) { return h.Proc == proc && !h.Deleted; });
    if (it != ProcedureHandlers.end() && Dispatching_) {
      it->Deleted = true;
      HandlersToPurge = true;
    } else {
      if (it != ProcedureHandlers.end()) ProcedureHandlers.erase(it);
      UpdateHandlerFlags(fuKeepPort);
    }
    wait = running(Call) && !CalledFromThePass();
  }
  if (wait) AwaitHandlerCall(running);
}

void TApdBaseDispatcher::RegisterEventHandler(TApdNotifyEvent event, bool synchronise) {
  HWND syncWindow = 0;
  if (synchronise) {
    syncWindow = platform::CreateWindow([](HWND, UINT msg, WPARAM, LPARAM lParam) -> platform::LRESULT {
      if (msg == kSyncCallMessage && lParam != 0) {
        reinterpret_cast<TApdDispatcherThread*>(lParam)->RunPendingCall();
      }
      return 0;
    });
  }
  Hold state(StateLock);
  MethodHandlers.push_back({event, false, synchronise, syncWindow});
  NotifyNeeded = true;
}

void TApdBaseDispatcher::DeregisterEventHandler(TApdNotifyEvent event) {
  const auto running = [event](const THandlerCall& call) {
    return call.Kind == TCallKind::Method && call.Method == event;
  };
  HWND syncWindow = 0;
  bool wait = false;
  {
    Hold state(StateLock);
    auto it = std::find_if(MethodHandlers.begin(), MethodHandlers.end(),
                           [&event](const TMethodHandler& h) { return h.Event == event && !h.Deleted; });
    if (it != MethodHandlers.end() && Dispatching_) {
      it->Deleted = true;
      HandlersToPurge = true;
    } else {
      if (it != MethodHandlers.end()) {
        syncWindow = it->SyncWindow;
        MethodHandlers.erase(it);
      }
      UpdateHandlerFlags(fuKeepPort);
    }
    wait = running(Call) && !CalledFromThePass();
  }
  if (syncWindow != 0) platform::DestroyWindow(syncWindow);
  if (wait) AwaitHandlerCall(running);
}

void TApdBaseDispatcher::SetAvailThreshold(std::uint32_t count) {
  Hold state(StateLock);
  AvailThreshold_ = count;
  if (Logging) AddLogEntry(dtTriggerDataChange, dstAvailTrigger, count);
}

// ---- Triggers

std::uint32_t TApdBaseDispatcher::NewTriggerHandle(std::uint32_t kind) {
  return (NextTriggerSerial++ << 3) | (kind & 7);
}

int TApdBaseDispatcher::AddDataTrigger(const std::string& data, bool ignoreCase) {
  if (data.empty()) return errBadArgument;
  if (data.size() > kMaxDataTriggerLength) return errTriggerTooLong;
  TDataTrigger trigger;
  trigger.Length = static_cast<std::uint32_t>(data.size());
  trigger.IgnoreCase = ignoreCase ? 1 : 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    trigger.Data[i] = static_cast<char>(ignoreCase ? std::toupper(c) : c);
  }
  Hold state(StateLock);
  trigger.Handle = NewTriggerHandle(0);
  DataTriggers.push_back(trigger);
  return static_cast<int>(trigger.Handle);
}

int TApdBaseDispatcher::AddTimerTrigger(std::uint32_t ticks) {
  TTimerTrigger trigger;
  trigger.StartTick = Now() / kTimerTickMs;
  trigger.ExpireTick = trigger.StartTick + ticks;
  trigger.Active = 1;
  Hold state(StateLock);
  trigger.Handle = NewTriggerHandle(0);
  TimerTriggers.push_back(trigger);
  return static_cast<int>(trigger.Handle);
}

int TApdBaseDispatcher::AddStatusTrigger(std::uint32_t kind, std::uint16_t value) {
  if (kind < stModem || kind > stOutSent) return errBadArgument;
  Hold state(StateLock);
  TStatusTrigger trigger;
  trigger.Handle = NewTriggerHandle(kind);
  trigger.Kind = kind;
  trigger.Value = value;
  trigger.Armed = 1;
  StatusTriggers.push_back(trigger);
  return static_cast<int>(trigger.Handle);
}

int TApdBaseDispatcher::RemoveTrigger(std::uint32_t handle) {
  Hold state(StateLock);
  const auto remove = [handle](auto& list) {
    auto it = std::find_if(list.begin(), list.end(), [handle](const auto& t) { return t.Handle == handle; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  if (remove(DataTriggers) || remove(TimerTriggers) || remove(StatusTriggers)) return 0;
  return errBadTriggerHandle;
}

void TApdBaseDispatcher::ClearTriggers() {
  Hold state(StateLock);
  AvailThreshold_ = 0;
  TimerTriggers.clear();
  DataTriggers.clear();
  StatusTriggers.clear();
}

void TApdBaseDispatcher::SaveTriggers(TTriggerSave& saved) {
  Hold state(StateLock);
  FreeSavedTriggers(saved);
  saved.AvailThreshold = AvailThreshold_;
  saved.TimerTriggers = TimerTriggers;
  saved.DataTriggers = DataTriggers;
  saved.StatusTriggers = StatusTriggers;
}

void TApdBaseDispatcher::RestoreTriggers(const TTriggerSave& saved) {
  Hold state(StateLock);
  AvailThreshold_ = saved.AvailThreshold;
  TimerTriggers.clear();
  DataTriggers.clear();
  StatusTriggers.clear();
  if (saved.TimerTriggers) TimerTriggers = *saved.TimerTriggers;
  if (saved.DataTriggers) DataTriggers = *saved.DataTriggers;
  if (saved.StatusTriggers) StatusTriggers = *saved.StatusTriggers;
  // Restored triggers keep their handles; new ones must not reuse them.
  std::uint32_t highest = 0;
  for (const auto& t : TimerTriggers) highest = std::max(highest, t.Handle >> 3);
  for (const auto& t : DataTriggers) highest = std::max(highest, t.Handle >> 3);
  for (const auto& t : StatusTriggers) highest = std::max(highest, t.Handle >> 3);
  NextTriggerSerial = std::max(NextTriggerSerial, highest + 1);
}

void TApdBaseDispatcher::FreeSavedTriggers(TTriggerSave& saved) {
  saved.TimerTriggers.reset();
  saved.DataTriggers.reset();
  saved.StatusTriggers.reset();
}

void TApdBaseDispatcher::ResetStatusHits() {
  Hold state(StateLock);
  for (TStatusTrigger& trigger : StatusTriggers) trigger.Hit = 0;
  StatusHitSeen = false;
}

void TApdBaseDispatcher::ResetDataMatches() {
  Hold state(StateLock);
  for (TDataTrigger& trigger : DataTriggers) trigger.ResetMatches();
}

// ---- Checks (dispatch thread)

bool TApdBaseDispatcher::AvailListenerLocked() const {
  if (!NotifyNeeded) return false;
  const auto live = [](const auto& list, auto usable) {
    return std::any_of(list.begin(), list.end(), [&](const auto& h) { return !h.Deleted && usable(h); });
  };
  // The same handlers a notification pass calls (Deliver).
  if (live(MethodHandlers, [](const TMethodHandler& h) { return h.Event.Code != nullptr; })) return true;
  if (live(ProcedureHandlers, [](const TProcHandler& h) { return h.Proc != nullptr; })) return true;
  const bool windows = WindowHandlers.size() > 1 || PortEventsWanted;
  return windows && live(WindowHandlers, [](const TWindowHandler&) { return true; });
}

bool TApdBaseDispatcher::CheckDataTriggers() {
  // The scan holds InputLock then StateLock (the allowed order) and lets both
  // go before a notification is delivered.
  std::uint32_t announce = 0;
  bool announceAvail = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matched;  // handle, length
  bool any = false;
  {
    Hold input(InputLock);
    Hold state(StateLock);
    if (InputBuffer.empty()) return false;
    // At most one data-available notification per arrival of data: the
    // position of the last one is remembered, and bytes that arrived since
    // count as news even when a full ring brought the head back to it. An
    // announcement nobody would receive is not made: the bytes stay news
    // until a handler is there to hear of them.
    const bool listening = AvailListenerLocked();
    const auto availIsNews = [this, listening](std::uint32_t p) {
      return AvailThreshold_ > 0 && listening && (p != AvailNotifiedAt || ArrivedSinceAvail);
    };
    std::uint32_t p = ScanPosition;
    // Without an active data trigger no byte can match: the scan only moves on.
    const bool watching = std::any_of(DataTriggers.begin(), DataTriggers.end(),
                                      [](const TDataTrigger& t) { return t.Length > 0; });
    if (!watching) {
      p = (p + ScanPending) % kInputBufferSize;
      ScanPending = 0;
    }
    for (; ScanPending > 0; p = (p + 1) % kInputBufferSize) {
      const std::uint8_t b = InputBuffer[p];
      --ScanPending;
      std::uint32_t longest = 0;
      for (TDataTrigger& trigger : DataTriggers) {
        if (trigger.Length == 0) continue;
        const bool hit = trigger.Matched != 0 || trigger.MatchStep(b);
        trigger.Matched = hit ? -1 : 0;
        if (hit) {
          longest = std::max(longest, trigger.Length);
          any = true;
        }
      }
      if (!any) continue;
      if (availIsNews(p)) {
        // Unread bytes before the matched string: from the tail through
        // p - longest (none when a consumer already took the byte at p).
        const std::uint32_t offset = (p + kInputBufferSize - InputTail) % kInputBufferSize;
        const std::uint32_t through = offset < UnreadCount() ? offset + 1 : 0;
        const std::uint32_t before = through > longest ? through - longest : 0;
        if (before >= AvailThreshold_) {
          announceAvail = true;
          announce = before;
          AvailNotifiedAt = p;
          ArrivedSinceAvail = false;
        }
      }
      for (std::size_t i = DataTriggers.size(); i-- > 0;) {
        if (DataTriggers[i].Matched != 0) {
          matched.emplace_back(DataTriggers[i].Handle, DataTriggers[i].Length);
          DataTriggers[i].Matched = 0;
        }
      }
      ScanPosition = (p + 1) % kInputBufferSize;
      break;
    }
    if (!any) {
      ScanPosition = p;
      const std::uint32_t unread = UnreadCount();
      if (!availIsNews(p) || unread < AvailThreshold_) return false;
      announceAvail = true;
      announce = unread;
      AvailNotifiedAt = p;
      ArrivedSinceAvail = false;
    }
  }

  bool result = true;
  if (announceAvail) {
    {
      Hold state(StateLock);
      if (Logging) AddLogEntry(dtTrigger, dstAvail, announce);
    }
    result = Deliver(msgTriggerAvail, announce, 0);
  }
  for (const auto& [handle, length] : matched) {
    {
      Hold state(StateLock);
      if (Logging) AddLogEntry(dtTrigger, dstData, handle);
    }
    result = Deliver(msgTriggerData, handle, static_cast<std::uint16_t>(length));
  }
  return result;
}

bool TApdBaseDispatcher::CheckStatusTriggers(bool* fired) {
  // The output counts take OutputLock, which must not be taken inside
  // StateLock: read them first when an output trigger may need them.
  bool needOutput = false;
  {
    Hold state(StateLock);
    for (const TStatusTrigger& t : StatusTriggers) {
      if (t.Armed && !t.Hit && (t.Kind == stOutFree || t.Kind == stOutUsed)) needOutput = true;
    }
  }
  const std::uint32_t used = needOutput ? OutputUsed() : 0;
  const std::uint32_t freeBytes = needOutput ? OutBufferSize - used : 0;

  std::uint32_t handle = 0;
  std::uint16_t count = 0;
  {
    Hold state(StateLock);
    TStatusTrigger* hit = nullptr;
    for (TStatusTrigger& t : StatusTriggers) {
      if (!t.Armed || t.Hit) continue;
      bool holds = false;
      switch (t.Kind) {
        case stModem:
          holds = (((t.Value & 0xFF) ^ (ModemStatus & 0xFF)) & (t.Value >> 8)) != 0;
          break;
        case stLine:
          holds = (t.Value & LineErrorBits.load()) != 0;
          if (holds) t.Value = static_cast<std::uint16_t>(LineErrorBits.load());
          break;
        case stOutFree:
          holds = freeBytes >= t.Value;
          count = static_cast<std::uint16_t>(freeBytes);
          break;
        case stOutUsed:
          holds = used <= t.Value;
          count = static_cast<std::uint16_t>(used);
          break;
        case stOutSent:
          holds = OutputSent.exchange(false);
          break;
        default:
          break;
      }
      if (holds) {
        hit = &t;
        break;
      }
      count = 0;
    }
    if (hit == nullptr) return false;
    if (fired != nullptr) *fired = true;
    hit->Armed = 0;
    hit->Hit = 1;
    StatusHitSeen = true;
    handle = hit->Handle;
    if (Logging) AddLogEntry(dtTrigger, dstStatus, handle);
  }
  return Deliver(msgTriggerStatus, handle, count);
}

bool TApdBaseDispatcher::CheckTimerTriggers() {
  const std::uint32_t now = Now() / kTimerTickMs;
  std::uint32_t handle = 0;
  {
    Hold state(StateLock);
    auto it = std::find_if(TimerTriggers.begin(), TimerTriggers.end(),
                           [now](const TTimerTrigger& t) { return t.Active && t.Expired(now); });
    if (it == TimerTriggers.end()) return false;
    it->Active = 0;
    handle = it->Handle;
    if (Logging) AddLogEntry(dtTrigger, dstTimer, handle);
  }
  return Deliver(msgTriggerTimer, handle, 0);
}

// ---- The notification pass

bool TApdBaseDispatcher::Deliver(UINT msg, WPARAM wParam, std::uint16_t lowWord) {
  if (!NotifyNeeded) return true;
  {
    Hold state(StateLock);
    // A close that came first ends the pass before it starts.
    if (ClosePending_ || StopThreads_) return false;
    Dispatching_ = true;
    PassThread = platform::GetCurrentThreadId();
  }
  const bool peek = msg == msgTriggerAvail || msg == msgTriggerData;
  {
    Hold input(InputLock);
    PeekMax = 0;
    PeekMode = peek;
    PeekCount = 0;
  }
  const LPARAM lParam =
      static_cast<LPARAM>((static_cast<std::uint32_t>(RegistryIndex_) << 16) + lowWord);

  // Each handler reads from the tail again. The first one's count starts
  // with the pass, so no read made in peek mode goes uncounted.
  bool firstHandler = true;
  const auto startHandler = [this, &firstHandler] {
    if (firstHandler) {
      firstHandler = false;
      return;
    }
    Hold input(InputLock);
    PeekCount = 0;
  };
  // After each handler: a close from inside it aborts the pass.
  const auto handlerDone = [this] {
    if (ClosePending_) return false;
    Hold input(InputLock);
    PeekMax = std::max(PeekMax, PeekCount);
    return true;
  };

  // The next record of a list is taken, checked against a close and marked
  // as called in one StateLock step: a close or a deregistration on another
  // thread either comes first (and the handler is not called) or waits until
  // the call has returned. False when the list ended or the pass aborts.
  bool aborted = false;
  const auto next = [this, &aborted](const auto& list, std::size_t i, auto& handler, auto callable) {
    Hold state(StateLock);
    if (i >= list.size()) return false;
    if (ClosePending_ || StopThreads_) {
      aborted = true;
      return false;
    }
    handler = list[i];
    if (!handler.Deleted && callable(handler)) BeginCall(handler);
    return true;
  };
  // Ends the call mark also when a handler throws.
  struct CallEnd {
    TApdBaseDispatcher& d;
    ~CallEnd() { d.EndCall(); }
  };

  for (std::size_t i = 0; !aborted; ++i) {
    TMethodHandler handler;
    const auto callable = [](const TMethodHandler& h) { return h.Event.Code != nullptr; };
    if (!next(MethodHandlers, i, handler, callable)) break;
    startHandler();
    if (!handler.Deleted && callable(handler)) {
      CallEnd end{*this};
      TApdDispatcherThread* self = DispThread_.load();
      if (handler.Synchronise && handler.SyncWindow != 0 && self != nullptr && self->IsCurrentThread()) {
        self->SynchronisedCall(handler.SyncWindow, handler.Event.Code, handler.Event.Object, msg,
                               wParam, lParam);
      } else {
        handler.Event.Code(handler.Event.Object, msg, wParam, lParam);
      }
    }
    aborted = !handlerDone();
  }
  for (std::size_t i = 0; !aborted; ++i) {
    TProcHandler handler;
    const auto callable = [](const TProcHandler& h) { return h.Proc != nullptr; };
    if (!next(ProcedureHandlers, i, handler, callable)) break;
    startHandler();
    if (!handler.Deleted && callable(handler)) {
      CallEnd end{*this};
      handler.Proc(msg, wParam, lParam);
    }
    aborted = !handlerDone();
  }
  bool windows = false;
  {
    Hold state(StateLock);
    windows = WindowHandlers.size() > 1 || PortEventsWanted;
  }
  const platform::DWORD self = platform::GetCurrentThreadId();
  for (std::size_t i = 0; windows && !aborted;) {
    TWindowHandler handler;
    {
      Hold state(StateLock);
      if (i >= WindowHandlers.size()) break;
      handler = WindowHandlers[i];
    }
    const platform::DWORD owner = handler.Deleted ? self : platform::GetWindowThreadId(handler.Window);
    if (owner != 0 && owner != self) {
      aborted = !DeliverWindowRun(handler.Window, i, msg, wParam, lParam, startHandler, handlerDone);
      continue;
    }
    // A window of this thread (or one gone): read again with the check for a
    // close and marked, as the other lists are.
    const auto callable = [](const TWindowHandler&) { return true; };
    if (!next(WindowHandlers, i, handler, callable)) break;
    startHandler();
    if (!handler.Deleted) {
      CallEnd end{*this};
      platform::SendMessageTimeout(handler.Window, msg, wParam, lParam, kNotifyTimeoutMs, nullptr);
    }
    aborted = !handlerDone();
    ++i;
  }

  bool result = !aborted;
  {
    Hold input(InputLock);
    if (peek) {
      PeekMode = false;
      // Every handler read from the same tail; consume the most any of them
      // read. After an abort the tail stays: the port is closing.
      if (!aborted && !InputBuffer.empty()) {
        // Reads made since the last handler returned count for it too.
        PeekMax = std::max(PeekMax, PeekCount);
        InputTail = (InputTail + PeekMax) % kInputBufferSize;
        if (PeekMax > 0) InputFull = false;
        if (msg == msgTriggerAvail && PeekMax != wParam) result = false;
      }
    }
    PeekCount = 0;
  }
  EndPass();
  return result;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// A run of window handlers carried to their thread in one call: the dispatch
// thread waits for it, the window thread calls the handlers. Every field
// under `lock` (which is taken before InputLock); `next` is changed by the
// window thread only.
struct TWindowRun {
  std::mutex lock;
  std::size_t next = 0;    // the handler to call next
  bool calling = false;    // the handler at `next` is being called
  bool aborted = false;    // a handler closed the port
  bool givenUp = false;    // the dispatch thread stopped waiting
  SteadyClock::time_point since;  // the run queued, or a handler started or returned
};

}  // namespace

bool TApdBaseDispatcher::DeliverWindowRun(HWND first, std::size_t& next, UINT msg, WPARAM wParam, LPARAM lParam,
                                          const std::function<void()>& startHandler,
                                          const std::function<bool()>& handlerDone) {
  // Shared with the call, which may outlive this function when the wait for
  // it ends first; the call then touches nothing else once it sees givenUp.
  auto run = std::make_shared<TWindowRun>();
  run->next = next;
  run->since = SteadyClock::now();
  const auto call = [this, run, msg, wParam, lParam, &startHandler, &handlerDone] {
    const platform::DWORD self = platform::GetCurrentThreadId();
    for (;;) {
      TWindowHandler handler;
      {
        Hold state(StateLock);
        if (run->next >= WindowHandlers.size()) return;
        handler = WindowHandlers[run->next];
      }
      // The next handler's window lives on another thread: back to the
      // dispatch thread, which goes on from there.
      if (!handler.Deleted && platform::GetWindowThreadId(handler.Window) != self) return;
      {
        std::lock_guard guard(run->lock);
        if (run->givenUp) return;
        {
          // Read again, checked against a close and marked in one step, as
          // the dispatch thread does for the handlers it calls itself.
          Hold state(StateLock);
          if (ClosePending_ || StopThreads_) {
            run->aborted = true;
            return;
          }
          handler = WindowHandlers[run->next];
          if (!handler.Deleted) BeginCall(handler);
        }
        run->calling = true;
        run->since = SteadyClock::now();
        startHandler();
      }
      // A window of this thread: its procedure is called directly, as a
      // message sent to it from here is.
      if (!handler.Deleted) platform::SendMessage(handler.Window, msg, wParam, lParam);
      std::lock_guard guard(run->lock);
      if (run->givenUp) return;  // the dispatch thread has ended this handler
      if (!handler.Deleted) EndCall();
      run->calling = false;
      run->since = SteadyClock::now();
      ++run->next;
      if (!handlerDone()) {
        run->aborted = true;
        return;
      }
    }
  };
  // Each handler has kNotifyTimeoutMs from its start, as a send of its own
  // would (and the run as much to start).
  const auto timeLeft = [run]() -> platform::DWORD {
    std::lock_guard guard(run->lock);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        run->since + std::chrono::milliseconds(kNotifyTimeoutMs) - SteadyClock::now());
    return left.count() > 0 ? static_cast<platform::DWORD>(left.count()) : 0;
  };
  const bool ran = platform::SendCallTimeout(first, call, timeLeft);
  std::lock_guard guard(run->lock);
  if (!ran) {
    // The wait ended (or the window went away before the run started): the
    // handler the run was at ends here, as a send that timed out would, and
    // the pass goes on with the next one.
    run->givenUp = true;
    if (run->calling) {
      // As for a send that timed out, the handler's mark ends with the wait;
      // so it does when the handler threw.
      EndCall();
    } else {
      startHandler();
    }
    next = run->next + 1;
    return handlerDone();
  }
  next = run->next;
  return !run->aborted;
}

void TApdBaseDispatcher::BeginCall(const TMethodHandler& handler) {
  Call = {TCallKind::Method, handler.Event, nullptr};
  Events->HandlerReturned.Reset();
}

void TApdBaseDispatcher::BeginCall(const TProcHandler& handler) {
  Call = {TCallKind::Procedure, {}, handler.Proc};
  Events->HandlerReturned.Reset();
}

void TApdBaseDispatcher::BeginCall(const TWindowHandler&) {
  Call = {TCallKind::Window, {}, nullptr};
  Events->HandlerReturned.Reset();
}

void TApdBaseDispatcher::EndCall() {
  Hold state(StateLock);
  Call = {};
  Events->HandlerReturned.Set();
}

bool TApdBaseDispatcher::CalledFromThePass() const {
  // The pass's own thread (a procedure or method handler), or a thread
  // running a window handler or synchronised method the pass sent it.
  const platform::DWORD self = platform::GetCurrentThreadId();
  return self == PassThread || platform::InSendMessageFrom(PassThread);
}

void TApdBaseDispatcher::AwaitHandlerCall(const std::function<bool(const THandlerCall&)>& busy) {
  for (;;) {
    {
      Hold state(StateLock);
      if (!busy(Call)) return;
    }
    // The handler may be waiting for this very thread (a window of it, a
    // synchronised method): answer its messages meanwhile.
    platform::Event* returned[] = {&Events->HandlerReturned};
    if (platform::MsgWaitForMultipleObjects(returned, kHandlerPollMs) == platform::WAIT_OBJECT_0 + 1) {
      platform::ProcessPendingMessages();
    }
  }
}

void TApdBaseDispatcher::EndPass() {
  Hold state(StateLock);
  Dispatching_ = false;
  if (HandlersToPurge) {
    std::vector<HWND> syncWindows;
    for (const TMethodHandler& handler : MethodHandlers) {
      if (handler.Deleted && handler.SyncWindow != 0) syncWindows.push_back(handler.SyncWindow);
    }
    PurgeDeleted(MethodHandlers);
    PurgeDeleted(ProcedureHandlers);
    PurgeDeleted(WindowHandlers);
    HandlersToPurge = false;
    UpdateHandlerFlags(fuKeepPort);
    // Only their owner thread may destroy them: they go with the dispatcher.
    RetiredSyncWindows.insert(RetiredSyncWindows.end(), syncWindows.begin(), syncWindows.end());
  }
}

}  // namespace vk
