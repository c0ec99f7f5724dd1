#pragma once
// Inside the platform layer only: the one lock that guards every event's state
// and every message queue, and the wait that both kinds of waiting share.
//
// A single lock keeps "is anything I wait for ready?" and "go to sleep" atomic
// across events and queues alike, which is what makes waits on several events
// and MsgWaitForMultipleObjects free of lost wake-ups. Everything done under
// it is a few list operations; procedures and hooks run outside it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>

#include "platform/sync.h"

namespace vk::platform::detail {

using Clock = std::chrono::steady_clock;

std::mutex& WaitLock();

// Something besides events that can end a wait (a message queue).
class WaitCondition {
 public:
  // Called under WaitLock: true when ready; may pull *wakeBy earlier to be
  // asked again then (a timer that falls due).
  virtual bool Ready(Clock::time_point now, Clock::time_point* wakeBy) = 0;

 protected:
  ~WaitCondition() = default;
};

// With WaitLock held by lock: waits, sleeping on cv, until one of the events is
// set (the first listed one is consumed and WAIT_OBJECT_0 + its index
// returned), or extra (may be null) is ready (WAIT_OBJECT_0 + events.size()),
// or ms pass (WAIT_TIMEOUT). Whoever makes extra ready must notify cv.
DWORD WaitLocked(std::unique_lock<std::mutex>& lock, std::span<Event* const> events,
                 std::condition_variable& cv, DWORD ms, WaitCondition* extra);

}  // namespace vk::platform::detail
