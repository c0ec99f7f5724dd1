// The millisecond clock: monotonic, wrapping at 2^32, and the sleep.

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vk::platform {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { SetClockOffsetForTesting(0); }
};

TEST_F(ClockTest, DifferencesAcrossTheWrapStayCorrect) {
  // Place the clock 200 ms before the wrap, sleep past it.
  const DWORD raw = timeGetTime();
  SetClockOffsetForTesting(0xFFFFFFFFu - 199u - raw);
  const DWORD before = timeGetTime();
  EXPECT_GE(before, 0xFFFFFFFFu - 199u);
  Sleep(400);
  const DWORD after = timeGetTime();
  EXPECT_LT(after, before);              // it wrapped
  EXPECT_GE(after - before, 399u);       // unsigned difference is the elapsed time
  EXPECT_LT(after - before, 0x80000000u);
}

TEST_F(ClockTest, ReadingsNeverGoBackwards) {
  DWORD last = timeGetTime();
  for (int i = 0; i < 1000; ++i) {
    const DWORD now = timeGetTime();
    ASSERT_LT(now - last, 0x80000000u) << "went back at reading " << i;
    last = now;
  }
}

TEST_F(ClockTest, SleepLastsAtLeastItsTimeAndZeroReturns) {
  const DWORD before = timeGetTime();
  Sleep(0);
  Sleep(25);
  EXPECT_GE(timeGetTime() - before, 24u);  // whole milliseconds on both readings
}

}  // namespace
}  // namespace vk::platform
