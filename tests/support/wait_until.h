#pragma once
// Waiting for state another thread brings about: a condition is looked at
// until it holds or a generous limit passes. The limit is a hang guard that
// turns a lost wake-up into a failure, never a measure of speed.
//
// Header-only; include by path: #include "tests/support/wait_until.h".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform/window.h"

namespace vk::test {

inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::seconds(10);

// Looks at `done` every millisecond. True when it held within `limit`.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The same on a thread with windows: handles the calling thread's messages
// between looks, so notifications sent to it meanwhile are answered.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    platform::ProcessPendingMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    platform::WaitForMessage(10);
  }
}

// For a thread blocked in a wait without a time limit, whose result `done`
// brings: true when it came within the hang guard. A lost wake-up leaves such
// a wait asleep for ever, so then `wakeAgain` runs and the answer is false
// (the test fails and can end); should even that not free the waiter, nothing
// can end its wait, and the test program stops here with the failure instead
// of sleeping until the test runner's time-out.
template <typename T>
bool WokenInTime(std::future<T>& done, const std::function<void()>& wakeAgain) {
  if (done.wait_for(kHangGuard) == std::future_status::ready) return true;
  wakeAgain();
  if (done.wait_for(kHangGuard) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: a waiter without a time limit was not woken, not even by a second wake-up\n");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return false;
}

}  // namespace vk::test
