/*
 * Thin wrappers over the process-private futex system call on an atomic 32-bit word. A wait
 * without a limit uses FUTEX_WAIT with no timeout. A deadline uses FUTEX_WAIT_BITSET, which takes
 * an absolute CLOCK_MONOTONIC time, so repeated waits with the same until never stretch it.
 * Results of the calls are ignored.
 */
#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace vk::platform {

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::steady_clock::time_point until) {
  auto* address = reinterpret_cast<std::uint32_t*>(&word);
  if (until == std::chrono::steady_clock::time_point::max()) {
    ::syscall(SYS_futex, address, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    return;
  }
  // steady_clock is CLOCK_MONOTONIC, the clock of an absolute futex wait.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  // Example: 2,500,000,000 ns become 2 s and 500,000,000 ns.
  const timespec at{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
  ::syscall(SYS_futex, address, FUTEX_WAIT_BITSET_PRIVATE, expected, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace vk::platform
