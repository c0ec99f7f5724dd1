#pragma once
// Inside the platform layer only: the one lock that guards every event's state
// and every message queue, and the wait that both kinds of waiting share.
//
// A single lock keeps "is anything I wait for ready?" and "go to sleep" atomic
// across events and queues alike, which is what makes waits on several events
// and MsgWaitForMultipleObjects free of lost wake-ups. Everything done under
// it is a few list operations; procedures and hooks run outside it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/sync.h"

namespace vk::platform::detail {

using Clock = std::chrono::steady_clock;

std::mutex& WaitLock();

// What a waiting thread sleeps on: one word the kernel can sleep on (a
// futex) that every Notify changes. The sleeper reads the word under WaitLock,
// after its last look at what it waits for, and sleeps only while the word is
// unchanged, so a Notify that comes between the look and the sleep is never
// lost. Unlike a condition variable, the kernel does not hand WaitLock to the
// woken thread as part of the wake-up (it takes it when it runs, and the
// notifier has let go of it by then), and a Notify with nobody asleep makes no
// system call: a message sent to another thread and its answer cost two
// wake-ups and nothing more.
class Waker {
 public:
  // With WaitLock held by lock: sleeps until notified or `until` passes
  // (Clock::time_point::max(): no limit), and holds the lock again on return.
  // May return early; callers look again at what they wait for.
  void Wait(std::unique_lock<std::mutex>& lock, Clock::time_point until = Clock::time_point::max());
  // From any thread, with or without WaitLock. Whoever notifies after
  // releasing the lock keeps the waker alive until Notify returns.
  void Notify();

 private:
  std::atomic<std::uint32_t> word_{0};
  std::atomic<std::int32_t> sleepers_{0};
};

// Something besides events that can end a wait (a message queue).
class WaitCondition {
 public:
  // Called under WaitLock: true when ready; may pull *wakeBy earlier to be
  // asked again then (a timer that falls due).
  virtual bool Ready(Clock::time_point now, Clock::time_point* wakeBy) = 0;

 protected:
  ~WaitCondition() = default;
};

// With WaitLock held by lock: waits, sleeping on waker, until one of the
// events is set (the first listed one is consumed and WAIT_OBJECT_0 + its
// index returned), or extra (may be null) is ready (WAIT_OBJECT_0 +
// events.size()), or ms pass (WAIT_TIMEOUT). Whoever makes extra ready must
// notify waker.
DWORD WaitLocked(std::unique_lock<std::mutex>& lock, std::span<Event* const> events, Waker& waker,
                 DWORD ms, WaitCondition* extra);

}  // namespace vk::platform::detail
