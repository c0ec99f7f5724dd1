#pragma once
// Synchronisation for the engine's threads: re-entrant critical sections,
// auto- and manual-reset events with waits on one or several of them, and
// interlocked counters.
//
// Events and waits: an event is set or clear. Setting a manual-reset event
// releases every waiter and it stays set until Reset; setting an auto-reset
// event releases exactly one wait, which clears it again. A wait on several
// events returns the first listed event that is set, and only that event is
// consumed. Waiting never spins: waiters sleep (on a futex word of their own)
// until an event they wait on is set or their time runs out.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/types.h"

namespace vk::platform {

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// The most events one wait may name.
inline constexpr std::size_t MAXIMUM_WAIT_OBJECTS = 64;

// A re-entrant lock: the owning thread may enter again and must leave as often
// as it entered. Also usable with std::lock_guard / std::scoped_lock.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for its lifetime.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

namespace detail {
struct WaitAccess;
class Waker;
}

class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  // Nobody may be waiting on the event while it is destroyed.
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsManualReset() const { return manualReset_; }

 private:
  friend struct detail::WaitAccess;
  const bool manualReset_;
  // Guarded by the layer's wait lock (see wait_lock.h).
  bool set_;
  std::vector<detail::Waker*> waiters_;
};

// WAIT_OBJECT_0 when the event is (or becomes) set within ms milliseconds,
// WAIT_TIMEOUT otherwise. ms may be 0 (a test) or INFINITE.
DWORD WaitForSingleObject(Event& event, DWORD ms);

// WAIT_OBJECT_0 + i for the first listed event i that is set, WAIT_TIMEOUT
// when none is set within ms, WAIT_FAILED for an empty list, more than
// MAXIMUM_WAIT_OBJECTS events or a null entry.
DWORD WaitForMultipleObjects(std::span<Event* const> events, DWORD ms);

// Interlocked counters: the new value, atomically.
inline std::int32_t InterlockedIncrement(std::atomic<std::int32_t>& value) { return ++value; }
inline std::int32_t InterlockedDecrement(std::atomic<std::int32_t>& value) { return --value; }

}  // namespace vk::platform
