#include "platform/sync.h"

#include <algorithm>
#include <optional>

#include "platform/wait_lock.h"

namespace vk::platform {
namespace detail {

std::mutex& WaitLock() {
  // Never destroyed: threads may still wait while static objects go away.
  static auto* lock = new std::mutex;
  return *lock;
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

  static void AddWaiter(std::span<Event* const> events, std::condition_variable* cv) {
    for (Event* event : events) event->waiters_.push_back(cv);
  }

  static void RemoveWaiter(std::span<Event* const> events, std::condition_variable* cv) {
    for (Event* event : events) {
      auto& list = event->waiters_;
      auto it = std::find(list.begin(), list.end(), cv);
      if (it != list.end()) list.erase(it);
    }
  }
};

DWORD WaitLocked(std::unique_lock<std::mutex>& lock, std::span<Event* const> events,
                 std::condition_variable& cv, DWORD ms, WaitCondition* extra) {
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
      WaitAccess::AddWaiter(events, &cv);
      registered = true;
    }
    if (wakeBy == Clock::time_point::max())
      cv.wait(lock);
    else
      cv.wait_until(lock, wakeBy);
  }
  if (registered) WaitAccess::RemoveWaiter(events, &cv);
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
  for (std::condition_variable* waiter : waiters_) waiter->notify_all();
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
  std::condition_variable cv;
  std::unique_lock lock(detail::WaitLock());
  return detail::WaitLocked(lock, events, cv, ms, nullptr);
}

}  // namespace vk::platform
