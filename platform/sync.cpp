#include "platform/sync.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/futex.h"
#include "platform/wait_lock.h"

namespace vk::platform {
namespace detail {

std::mutex& WaitLock() {
  // Never destroyed: threads may still wait while static objects go away.
  static auto* lock = new std::mutex;
  return *lock;
}

void Waker::Wait(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
  const std::uint32_t seen = word_.load(std::memory_order_acquire);
  lock.unlock();
  // Counted before the word is compared (in the kernel): a Notify either
  // finds the count and wakes us, or changed the word first, and the kernel
  // then lets us go on.
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  if (word_.load(std::memory_order_seq_cst) == seen) FutexWait(word_, seen, until);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
  lock.lock();
}

void Waker::Notify() {
  word_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) > 0) FutexWake(word_, INT_MAX);
}

struct WaitAccess {
  // The index of the first set event, consumed when it is auto-reset.
  static std::optional<std::size_t> TakeFirstSet(std::span<Event* const> events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      Event& event = *events[i];
      if (event.set_) {
        if (!event.manualReset_) event.set_ = false;
        return i;
      }
    }
    return std::nullopt;
  }

  static void AddWaiter(std::span<Event* const> events, Waker* waker) {
    for (Event* event : events) event->waiters_.push_back(waker);
  }

  static void RemoveWaiter(std::span<Event* const> events, Waker* waker) {
    for (Event* event : events) {
      auto& list = event->waiters_;
      auto it = std::find(list.begin(), list.end(), waker);
      if (it != list.end()) list.erase(it);
    }
  }
};

DWORD WaitLocked(std::unique_lock<std::mutex>& lock, std::span<Event* const> events, Waker& waker,
                 DWORD ms, WaitCondition* extra) {
  const bool forever = ms == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);
  bool registered = false;
  DWORD outcome = WAIT_TIMEOUT;
  for (;;) {
    if (auto index = WaitAccess::TakeFirstSet(events)) {
      outcome = WAIT_OBJECT_0 + static_cast<DWORD>(*index);
      break;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point wakeBy = forever ? Clock::time_point::max() : deadline;
    if (extra && extra->Ready(now, &wakeBy)) {
      outcome = WAIT_OBJECT_0 + static_cast<DWORD>(events.size());
      break;
    }
    if (!forever && now >= deadline) break;
    if (!registered) {
      // Registered once and kept until the end: a Set between two checks
      // finds us on the list and notifies.
      WaitAccess::AddWaiter(events, &waker);
      registered = true;
    }
    waker.Wait(lock, wakeBy);
  }
  if (registered) WaitAccess::RemoveWaiter(events, &waker);
  return outcome;
}

}  // namespace detail

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard lock(detail::WaitLock());
  set_ = true;
  // Every waiter re-checks its list in order; an auto-reset event goes to the
  // first of them to get the lock, the others wait on.
  // Under the lock: a waiter cannot leave its wait, and free its waker, before
  // the lock is released.
  for (detail::Waker* waiter : waiters_) waiter->Notify();
}

void Event::Reset() {
  std::lock_guard lock(detail::WaitLock());
  set_ = false;
}

DWORD WaitForSingleObject(Event& event, DWORD ms) {
  Event* const list[] = {&event};
  return WaitForMultipleObjects(list, ms);
}

DWORD WaitForMultipleObjects(std::span<Event* const> events, DWORD ms) {
  if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS ||
      std::find(events.begin(), events.end(), nullptr) != events.end())
    return WAIT_FAILED;
  detail::Waker waker;
  std::unique_lock lock(detail::WaitLock());
  return detail::WaitLocked(lock, events, waker, ms, nullptr);
}

}  // namespace vk::platform
