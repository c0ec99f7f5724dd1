/*
 * Reads CLOCK_MONOTONIC in whole milliseconds cut to 32 bits and adds a process-wide test offset;
 * Sleep yields for zero.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vk::platform {
namespace {
std::atomic<DWORD> g_clockOffset{0};
}

DWORD timeGetTime() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Example: tv_sec 5 and tv_nsec 2,999,999 give 5002; sub-millisecond parts are dropped.
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  // Unsigned arithmetic: the sum wraps at 2^32 as the reading does.
  return static_cast<DWORD>(ms) + g_clockOffset.load(std::memory_order_relaxed);
}

void Sleep(DWORD ms) {
  if (ms == 0) {
    ::sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetClockOffsetForTesting(DWORD offset) { g_clockOffset.store(offset, std::memory_order_relaxed); }

}  // namespace vk::platform
