// The event the event thread and the dispatch thread hand device events over
// with: auto-reset, a set that comes before the wait is kept, a timed wait
// ends empty-handed, and a set from another thread wakes a waiter that is
// already asleep.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "dispatcher/dispatcher_threads.h"
#include "tests/support/thread_state.h"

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
  // The time limit outlasts the hang guard, so that a lost wake-up is not
  // hidden by the wait ending at its time-out and finding the event set.
  constexpr auto kOutlastsTheGuard = static_cast<platform::DWORD>(3 * test::kHangGuard.count());
  for (const platform::DWORD limit : {platform::INFINITE, kOutlastsTheGuard}) {
    SCOPED_TRACE(limit == platform::INFINITE ? "no time limit" : "with a time limit");
    THandOverEvent event;
    std::atomic<pid_t> waiter{0};
    auto woken = std::async(std::launch::async, [&] {
      waiter = test::ThisThreadId();
      return event.Wait(limit);
    });
    // Set only once the waiter sleeps in Wait: a set that came first would
    // be kept and taken without any wake-up.
    EXPECT_TRUE(test::WaitUntil([&] { return waiter.load() != 0; }) && test::WaitUntilAsleep(waiter.load()))
        << "the waiter never blocked";
    event.Set();
    EXPECT_TRUE(test::WokenInTime(woken, [&] { event.Set(); })) << "the waiter was not woken";
    EXPECT_TRUE(woken.get());
    EXPECT_FALSE(event.Wait(0));
  }
}

// A waiter already asleep in the kernel is woken by a Set, in both kinds of
// wait; a wait that timed out leaves nothing behind that would swallow the
// next Set or fake one.
TEST(HandOverEvent, AWaiterAsleepIsWokenAndATimedOutWaitLeavesNoTrace) {
  for (const platform::DWORD limit : {platform::INFINITE, platform::DWORD{30000}}) {
    THandOverEvent event;
    EXPECT_FALSE(event.Wait(5));
    std::atomic<pid_t> tid{0};
    auto woken = std::async(std::launch::async, [&] {
      tid = test::ThisThreadId();
      return event.Wait(limit);
    });
    EXPECT_TRUE(test::WaitUntil([&] { return tid.load() != 0; }) && test::WaitUntilAsleep(tid.load()))
        << "the waiter never went to sleep";
    event.Set();
    EXPECT_TRUE(test::WokenInTime(woken, [&] { event.Set(); })) << "the sleeping waiter was not woken";
    EXPECT_TRUE(woken.get());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0)) << "a Set after a timed-out wait was lost";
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
