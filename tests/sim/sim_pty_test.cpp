// The unit's end of a pseudo-terminal: what the master side sees of the slave.
#include "sim/pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/sim/sim_harness.h"

namespace vk::sim {
namespace {

TEST(PseudoTerminal, SlaveStartsRawAtTheUnitsSettings) {
  PseudoTerminal pty(kUnitFormat);
  harness::TesterPort slave(pty.slavePath(), {});
  termios t{};
  ASSERT_EQ(tcgetattr(slave.fd(), &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(pty.ReadTesterLine().sends, kUnitFormat);
  EXPECT_TRUE(pty.ReadTesterLine().MatchesUnit());
}

TEST(PseudoTerminal, SeesTheSettingsTheTesterPutOnTheSlave) {
  PseudoTerminal pty(kUnitFormat);
  harness::TesterPort slave(pty.slavePath(), {B19200, CS7, PARENB, false});
  termios t{};
  ASSERT_EQ(tcgetattr(slave.fd(), &t), 0);
  t.c_iflag |= INPCK | PARMRK;
  ASSERT_EQ(tcsetattr(slave.fd(), TCSANOW, &t), 0);

  // Rate and stop bits come through; the pseudo-terminal driver forces 8 data
  // bits and no parity on every change, so those never reach the master.
  const TesterLine line = pty.ReadTesterLine();
  EXPECT_EQ(line.sends, (FrameFormat{19200, 8, Parity::kNone, 1}));
  EXPECT_EQ(line.receives, line.sends);
  EXPECT_TRUE(line.inputFlags.inpck);
  EXPECT_TRUE(line.inputFlags.parmrk);
  EXPECT_FALSE(line.inputFlags.ignpar);
  EXPECT_FALSE(line.MatchesUnit());
}

TEST(PseudoTerminal, KnowsWhetherTheSlaveIsOpen) {
  PseudoTerminal pty(kUnitFormat);
  EXPECT_FALSE(pty.IsPeerOpen());
  {
    harness::TesterPort slave(pty.slavePath());
    EXPECT_TRUE(pty.IsPeerOpen());
  }
  EXPECT_FALSE(pty.IsPeerOpen());
  harness::TesterPort again(pty.slavePath());
  EXPECT_TRUE(pty.IsPeerOpen());
  // The tester's settings outlive its close, as on a real serial device.
  EXPECT_TRUE(pty.ReadTesterLine().MatchesUnit());
}

}  // namespace
}  // namespace vk::sim
