#pragma once
// The kernel's futex: a thread of this process sleeps on a 32-bit word until
// another wakes it. The waits that hand work from thread to thread (the
// dispatcher's event pair, the wakers of the wait lock) are built on it: a
// word costs no system call while nobody sleeps on it.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vk::platform {

// Sleeps while `word` holds `expected` (compared by the kernel, so a change
// made before the sleep begins is never missed), until woken or until `until`
// (steady clock; time_point::max(): no limit). May return early: callers look
// again at what they wait for.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

// Wakes up to `count` threads that sleep on `word`.
void FutexWake(std::atomic<std::uint32_t>& word, int count);

}  // namespace vk::platform
