// The line model when the tester's receiver is much faster than the unit: a
// UART reports a break once and waits for the line to go high before it looks
// for the next start bit. (Found by the simulator's fuzz target: the model
// used to start a frame at every sample point of a low line, so a whole RAM
// dump read at 4000000 baud became 32 million characters.)
#include "sim/line.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk::sim {
namespace {

TEST(SimLineBreak, SlowZeroByteReadByAFastReceiverIsOneBreak) {
  const std::vector<std::uint8_t> zero{0x00};
  const auto received = Transfer(zero, kUnitFormat, {921600, 8, Parity::kNone, 1});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].isBreak);
  EXPECT_EQ(received[0].value, 0);
}

}  // namespace
}  // namespace vk::sim
