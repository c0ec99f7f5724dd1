// The event the event thread and the dispatch thread hand device events over
// with: auto-reset, a set that comes before the wait is kept, a timed wait
// ends empty-handed, and a set from another thread wakes a waiter, also one
// already asleep.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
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

// The kernel's view of a thread of this process: 'S' while it sleeps.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(')');  // the name may hold blanks and brackets
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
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
      tid = static_cast<pid_t>(::gettid());
      return event.Wait(limit);
    });
    const auto guard = std::chrono::steady_clock::now() + 10s;
    while ((tid == 0 || ThreadState(tid) != 'S') && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ThreadState(tid), 'S') << "the waiter never went to sleep";
    event.Set();
    if (woken.wait_for(10s) != std::future_status::ready) {
      event.Set();  // a hang guard: lets the test end and fail
      ADD_FAILURE() << "the sleeping waiter was not woken";
    }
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
