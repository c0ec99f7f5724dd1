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
  harness::TesterPort slave(pty.slave_path(), {});
  termios t{};
  ASSERT_EQ(tcgetattr(slave.fd(), &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(pty.tester_line().sends, kUnitFormat);
  EXPECT_TRUE(pty.tester_line().matches_unit());
}

TEST(PseudoTerminal, SeesTheSettingsTheTesterPutOnTheSlave) {
  PseudoTerminal pty(kUnitFormat);
  harness::TesterPort slave(pty.slave_path(), {B19200, CS7, PARENB, false});
  termios t{};
  ASSERT_EQ(tcgetattr(slave.fd(), &t), 0);
  t.c_iflag |= INPCK | PARMRK;
  ASSERT_EQ(tcsetattr(slave.fd(), TCSANOW, &t), 0);

  // Rate and stop bits come through; the pseudo-terminal driver forces 8 data
  // bits and no parity on every change, so those never reach the master.
  const TesterLine line = pty.tester_line();
  EXPECT_EQ(line.sends, (FrameFormat{19200, 8, Parity::none, 1}));
  EXPECT_EQ(line.receives, line.sends);
  EXPECT_TRUE(line.input_flags.inpck);
  EXPECT_TRUE(line.input_flags.parmrk);
  EXPECT_FALSE(line.input_flags.ignpar);
  EXPECT_FALSE(line.matches_unit());
}

TEST(PseudoTerminal, KnowsWhetherTheSlaveIsOpen) {
  PseudoTerminal pty(kUnitFormat);
  EXPECT_FALSE(pty.peer_open());
  {
    harness::TesterPort slave(pty.slave_path());
    EXPECT_TRUE(pty.peer_open());
  }
  EXPECT_FALSE(pty.peer_open());
  harness::TesterPort again(pty.slave_path());
  EXPECT_TRUE(pty.peer_open());
  // The tester's settings outlive its close, as on a real serial device.
  EXPECT_TRUE(pty.tester_line().matches_unit());
}

}  // namespace
}  // namespace vk::sim
