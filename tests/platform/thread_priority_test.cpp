// Thread priority steps as nice values. Every test changes only threads it
// starts itself: an unprivileged thread cannot raise itself back.

#include "platform/thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "platform/sync.h"
#include "platform/syserror.h"
#include "platform/window.h"
#include "tests/support/child_process.h"

namespace vk::platform {
namespace {

constexpr int kSteps[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                          THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                          THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_TIME_CRITICAL};

// Runs body on a fresh thread and waits for it.
template <typename Body>
void OnNewThread(Body body) {
  std::thread(body).join();
}

TEST(ThreadPriorityTest, StepsAndNiceValuesMapBothWays) {
  int previousNice = 20;
  for (int step : kSteps) {
    const int nice = NiceValueOfPriority(step);
    EXPECT_LT(nice, previousNice) << "higher steps are lower nice values";
    EXPECT_EQ(PriorityOfNiceValue(nice), step);
    previousNice = nice;
  }
  EXPECT_EQ(PriorityOfNiceValue(7), THREAD_PRIORITY_BELOW_NORMAL);  // nearest step
  EXPECT_EQ(PriorityOfNiceValue(-19), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(PriorityOfNiceValue(15), THREAD_PRIORITY_IDLE);
}

TEST(ThreadPriorityTest, LoweringStepByStepIsReadBack) {
  OnNewThread([] {
    if (GetCurrentThreadPriority() < THREAD_PRIORITY_NORMAL)
      GTEST_SKIP() << "the process already runs below normal";
    for (int step : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_IDLE}) {
      EXPECT_TRUE(SetCurrentThreadPriority(step)) << step;
      EXPECT_EQ(GetCurrentThreadPriority(), step);
    }
  });
}

TEST(ThreadPriorityTest, RaisingEitherWorksOrFailsWithoutChange) {
  OnNewThread([] {
    ASSERT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_IDLE));
    if (SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST)) {
      EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_HIGHEST);  // privileged
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(GetCurrentThreadPriority(), THREAD_PRIORITY_IDLE);
    }
  });
}

// Without privilege raising fails with "access denied". As root the check
// runs in a child process that has become an ordinary user.
TEST(ThreadPriorityTest, RaisingWithoutPrivilegeFailsAsAccessDenied) {
  if (::geteuid() != 0) {
    OnNewThread([] {
      ASSERT_TRUE(SetCurrentThreadPriority(THREAD_PRIORITY_IDLE));
      EXPECT_FALSE(SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL));
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    return;
  }
  // Exit codes tell the parent which step went wrong.
  test::ChildProcess child(test::AsUnprivilegedUser([] {
    if (!SetCurrentThreadPriority(THREAD_PRIORITY_IDLE)) return 11;
    if (SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL)) return 12;
    if (GetLastError() != ERROR_ACCESS_DENIED) return 13;
    if (GetCurrentThreadPriority() != THREAD_PRIORITY_IDLE) return 14;
    return 0;
  }));
  EXPECT_EQ(child.Wait(), 0) << test::kCannotDropPrivileges << ": could not become an ordinary user";
}

TEST(ThreadPriorityTest, AnotherThreadIsNamedByItsId) {
  Event published(true, false), changed(true, false);
  DWORD workerId = 0;
  int seenByWorker = 0;
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    published.Set();
    WaitForSingleObject(changed, 10000);
    seenByWorker = GetCurrentThreadPriority();
  });
  ASSERT_EQ(WaitForSingleObject(published, 10000), WAIT_OBJECT_0);
  const int mine = GetCurrentThreadPriority();
  const bool set = SetThreadPriority(workerId, THREAD_PRIORITY_LOWEST);
  changed.Set();
  worker.join();
  EXPECT_TRUE(set);
  EXPECT_EQ(seenByWorker, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetCurrentThreadPriority(), mine);  // the caller is untouched
}

TEST(ThreadPriorityTest, InvalidStepsAndThreadsFail) {
  OnNewThread([] {
    const int before = GetCurrentThreadPriority();
    EXPECT_FALSE(SetCurrentThreadPriority(3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetCurrentThreadPriority(-3));
    EXPECT_EQ(GetCurrentThreadPriority(), before);
  });
  // Linux thread ids stay below 2^22 (pid_max), so this one does not exist.
  constexpr DWORD kNoThread = 0x7FFFFFF0;
  EXPECT_EQ(GetThreadPriority(kNoThread), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_FALSE(SetThreadPriority(kNoThread, THREAD_PRIORITY_LOWEST));
  EXPECT_FALSE(SetThreadPriority(0, THREAD_PRIORITY_LOWEST));
}

}  // namespace
}  // namespace vk::platform
