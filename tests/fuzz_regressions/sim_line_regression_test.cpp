// The line model when the tester's receiver is much faster than the unit.
//
// While the line stays low the model starts a new frame at every sample
// point, so one slow zero byte becomes a stream of breaks: about one per
// receiver frame. A UART reports a break once and waits for the line to go
// high before it looks for the next start bit, so the tester should read one
// character. The count grows with the rate ratio: the 112 KB of a whole RAM
// dump read at 4000000 baud become 32 million characters.
#include "sim/line.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk::sim {
namespace {

TEST(SimLineRegression, SlowZeroByteReadByAFastReceiverIsOneBreak) {
  const std::vector<std::uint8_t> zero{0x00};
  const auto received = transfer(zero, kUnitFormat, {921600, 8, Parity::none, 1});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].is_break);
  EXPECT_EQ(received[0].value, 0);
}

}  // namespace
}  // namespace vk::sim
