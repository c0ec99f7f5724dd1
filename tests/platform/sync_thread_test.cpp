// Events, waits on one or several of them, critical sections and interlocked
// counters, within one thread and between threads. A set meant to wake a
// waiter comes only once the waiter sleeps in its wait.

#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/thread_state.h"

namespace vk::platform {
namespace {

constexpr DWORD kHangGuardMs = static_cast<DWORD>(test::kHangGuard.count());

// One row: which of three events are set (and how they reset) before a wait,
// what the wait answers, and which are still set afterwards.
struct MultiWaitCase {
  const char* name;
  bool manual[3];
  bool setBefore[3];
  DWORD expected;
  bool setAfter[3];
};

class MultiWaitTest : public ::testing::TestWithParam<MultiWaitCase> {};

TEST_P(MultiWaitTest, FirstListedSetEventWinsAndOnlyItIsConsumed) {
  const MultiWaitCase& c = GetParam();
  Event e0(c.manual[0], c.setBefore[0]), e1(c.manual[1], c.setBefore[1]), e2(c.manual[2], c.setBefore[2]);
  Event* const events[] = {&e0, &e1, &e2};
  EXPECT_EQ(WaitForMultipleObjects(events, 0), c.expected);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(WaitForSingleObject(*events[i], 0) == WAIT_OBJECT_0, c.setAfter[i]) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiWaitTest,
    ::testing::Values(
        MultiWaitCase{"none_set_times_out", {false, false, false}, {false, false, false}, WAIT_TIMEOUT, {false, false, false}},
        MultiWaitCase{"auto_second_set", {false, false, false}, {false, true, false}, WAIT_OBJECT_0 + 1, {false, false, false}},
        MultiWaitCase{"auto_second_and_third_set", {false, false, false}, {false, true, true}, WAIT_OBJECT_0 + 1, {false, false, true}},
        MultiWaitCase{"auto_all_set", {false, false, false}, {true, true, true}, WAIT_OBJECT_0, {false, true, true}},
        MultiWaitCase{"manual_first_stays_set", {true, false, false}, {true, true, false}, WAIT_OBJECT_0, {true, true, false}},
        MultiWaitCase{"manual_third_only", {true, true, true}, {false, false, true}, WAIT_OBJECT_0 + 2, {false, false, true}}),
    [](const ::testing::TestParamInfo<MultiWaitCase>& info) { return std::string(info.param.name); });

TEST(EventTest, AutoResetReleasesOneWaitManualResetStaysSet) {
  Event automatic(false, true), manual(true, true);
  EXPECT_FALSE(manual.IsManualReset() == automatic.IsManualReset());
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  manual.Reset();
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  automatic.Set();
  automatic.Reset();
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
}

TEST(EventTest, TimedWaitEndsWithTimeoutAfterAtLeastItsTime) {
  Event event(false, false);
  const DWORD before = timeGetTime();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  EXPECT_GE(timeGetTime() - before, 29u);  // the clock reads whole milliseconds
}

TEST(EventTest, BadWaitListsFail) {
  Event event(true, true);
  EXPECT_EQ(WaitForMultipleObjects({}, 0), WAIT_FAILED);
  Event* const withNull[] = {&event, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(withNull, 0), WAIT_FAILED);
  std::vector<Event*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &event);
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_FAILED);
  tooMany.pop_back();
  EXPECT_EQ(WaitForMultipleObjects(tooMany, 0), WAIT_OBJECT_0);
}

// The waiting threads of a test publish their kernel ids; the test acts once
// all of them sleep in their waits, so that a set wakes a waiter instead of
// being found by a wait that comes later.
class Sleepers {
 public:
  explicit Sleepers(int count) : ids_(static_cast<std::size_t>(count)) {}
  // Called by waiter `i` just before it waits.
  void Arrive(int i) { ids_[static_cast<std::size_t>(i)] = test::ThisThreadId(); }
  bool AllAsleep() {
    for (auto& id : ids_) {
      if (!test::WaitUntil([&] { return id.load() != 0; }) || !test::WaitUntilAsleep(id.load())) return false;
    }
    return true;
  }

 private:
  std::vector<std::atomic<pid_t>> ids_;
};

TEST(EventThreadTest, SetFromAnotherThreadWakesAnInfiniteWait) {
  Event a(false, false), b(false, false);
  Event* const events[] = {&a, &b};
  Sleepers sleepers(1);
  auto woken = std::async(std::launch::async, [&] {
    sleepers.Arrive(0);
    return WaitForMultipleObjects(events, INFINITE);
  });
  EXPECT_TRUE(sleepers.AllAsleep()) << "the waiter never blocked";
  b.Set();
  EXPECT_TRUE(test::WokenInTime(woken, [&] { b.Set(); })) << "the waiter was not woken";
  EXPECT_EQ(woken.get(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "the wake-up did not consume the set";
}

TEST(EventThreadTest, AutoResetSetReleasesExactlyOneOfTwoWaiters) {
  Event event(false, false), done(true, false);
  std::atomic<int> released{0};
  Sleepers sleepers(2);
  {
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 2; ++i)
      waiters.emplace_back([&, i] {
        sleepers.Arrive(i);
        if (WaitForSingleObject(event, kHangGuardMs) == WAIT_OBJECT_0) ++released;
        done.Set();
      });
    EXPECT_TRUE(sleepers.AllAsleep()) << "the waiters never blocked";
    event.Set();
    ASSERT_EQ(WaitForSingleObject(done, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(released.load(), 1);
    event.Set();  // the second waiter
  }
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // both sets were consumed
}

TEST(EventThreadTest, ManualResetSetReleasesEveryWaiter) {
  Event gate(true, false);
  std::atomic<int> released{0};
  Sleepers sleepers(3);
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&, i] {
      sleepers.Arrive(i);
      // A time-out past the hang guard: a waiter the set did not wake is
      // still asleep when the test looks.
      if (WaitForSingleObject(gate, 3 * kHangGuardMs) == WAIT_OBJECT_0) ++released;
    });
  EXPECT_TRUE(sleepers.AllAsleep()) << "the waiters never blocked";
  gate.Set();
  EXPECT_TRUE(test::WaitUntil([&] { return released.load() == 3; })) << released.load() << " of 3 were woken";
}

// A ping-pong over two auto-reset events, the way the event and dispatch
// threads hand work to each other: a lost wake-up hangs it (caught by the guard).
TEST(EventThreadTest, PingPongLosesNoWakeUp) {
  Event ping(false, false), pong(false, false);
  constexpr int kRounds = 2000;
  std::atomic<int> answered{0};
  std::jthread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(ping, kHangGuardMs) != WAIT_OBJECT_0) return;
      ++answered;
      pong.Set();
    }
  });
  int rounds = 0;
  for (; rounds < kRounds; ++rounds) {
    ping.Set();
    if (WaitForSingleObject(pong, kHangGuardMs) != WAIT_OBJECT_0) break;
  }
  EXPECT_EQ(rounds, kRounds);
  partner.join();
  EXPECT_EQ(answered.load(), kRounds);
}

TEST(CriticalSectionTest, OwnerMayReenterOthersWaitUntilFullyLeft) {
  CriticalSection section;
  section.Enter();
  ASSERT_TRUE(section.TryEnter());  // re-entered by the owner
  std::atomic<bool> otherGotIt{true};
  std::jthread([&] {
    otherGotIt = section.TryEnter();
    if (otherGotIt) section.Leave();
  }).join();
  EXPECT_FALSE(otherGotIt.load());

  section.Leave();  // still held once
  std::jthread([&] {
    otherGotIt = section.TryEnter();
    if (otherGotIt) section.Leave();
  }).join();
  EXPECT_FALSE(otherGotIt.load());

  section.Leave();
  std::jthread([&] {
    CriticalSectionLock lock(section);
    otherGotIt = true;
  }).join();
  EXPECT_TRUE(otherGotIt.load());
}

TEST(CriticalSectionTest, GuardsACounterAcrossThreads) {
  CriticalSection section;
  int counter = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          CriticalSectionLock outer(section);
          std::lock_guard inner(section);  // nested, as a handler re-entering the registry lock
          ++counter;
        }
      });
  }
  EXPECT_EQ(counter, 4000);
}

TEST(InterlockedTest, CountsUpAndDownAcrossThreadsReturningTheNewValue) {
  std::atomic<std::int32_t> live{0};
  EXPECT_EQ(InterlockedIncrement(live), 1);
  EXPECT_EQ(InterlockedDecrement(live), 0);
  std::atomic<int> reachedZero{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) InterlockedIncrement(live);
      });
  }
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i)
          if (InterlockedDecrement(live) == 0) ++reachedZero;
      });
  }
  EXPECT_EQ(live.load(), 0);
  EXPECT_EQ(reachedZero.load(), 1);  // exactly one thread sees the last decrement
}

}  // namespace
}  // namespace vk::platform
