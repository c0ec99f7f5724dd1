// The event the event thread and the dispatch thread hand device events over
// with: auto-reset, a set that comes before the wait is kept, a timed wait
// ends empty-handed, and a set from another thread wakes a waiter.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "dispatcher/dispatcher_threads.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

TEST(HandOverEvent, ASetIsTakenByExactlyOneWait) {
  THandOverEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // two sets before a wait are one
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0)) << "the event did not reset itself";
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(1)) << "Reset left the event set";
}

TEST(HandOverEvent, ASetFromAnotherThreadWakesAWaiter) {
  for (const platform::DWORD limit : {platform::INFINITE, platform::DWORD{10000}}) {
    THandOverEvent event;
    std::atomic<bool> waiting{false};
    auto woken = std::async(std::launch::async, [&] {
      waiting = true;
      return event.Wait(limit);
    });
    while (!waiting) std::this_thread::yield();
    event.Set();
    // A hang guard: a lost wake-up would leave the waiter asleep; setting
    // again then releases it so the test can end and fail.
    if (woken.wait_for(10s) != std::future_status::ready) {
      event.Set();
      ADD_FAILURE() << "the waiter was not woken";
    }
    EXPECT_TRUE(woken.get());
    EXPECT_FALSE(event.Wait(0));
  }
}

TEST(HandOverEvent, HandsOverEveryRoundBetweenTwoThreads) {
  // The event and dispatch threads alternate like this once per device event.
  THandOverEvent ready;
  THandOverEvent done;
  constexpr int kRounds = 2000;
  int handled = 0;
  std::thread dispatch([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ready.Wait(10000)) return;
      ++handled;
      done.Set();
    }
  });
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    ready.Set();
    if (!done.Wait(10000)) break;
    ++answered;
  }
  dispatch.join();
  EXPECT_EQ(answered, kRounds);
  EXPECT_EQ(handled, kRounds);
}

}  // namespace
}  // namespace vk
