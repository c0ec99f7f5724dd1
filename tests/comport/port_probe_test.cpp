// The port probe over pseudo-terminals registered as COM<n>.

#include "comport/port_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher/serial_device.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace vk {
namespace {

std::vector<int> ProbeAll() {
  std::vector<int> present;
  for (int n = kFirstProbedPort; n <= kLastProbedPort; ++n) {
    if (ProbePort(n)) present.push_back(n);
  }
  return present;
}

TEST(FormatComNameTest, NumberInDecimalAfterThePrefix) {
  EXPECT_EQ(FormatComName(1), "\\\\.\\COM1");
  EXPECT_EQ(FormatComName(12), "\\\\.\\COM12");
  EXPECT_EQ(FormatComName(50), "\\\\.\\COM50");
}

TEST(ProbePortTest, ListsExactlyThePortsThatExist) {
  test::PtyPair one, three, twelve;
  test::PortsDir ports;
  ports.Link(1, one.slavePath());
  ports.Link(3, three.slavePath());
  ports.Link(12, twelve.slavePath());
  ports.Link(5, "/dev/null-does-not-exist");  // a stale link: no port
  EXPECT_EQ(ProbeAll(), (std::vector<int>{1, 3, 12}));
  EXPECT_FALSE(ProbePort(0));
}

// Probing port 2 twice, then opening its slave with a SerialDevice, shows the first probe released
// whatever it touched; Open returning 0 is taken as success here.
TEST(ProbePortTest, LeavesNoDeviceOpen) {
  test::PtyPort port(2);
  ASSERT_TRUE(ProbePort(2));
  ASSERT_TRUE(ProbePort(2)) << "the first probe left the port locked";
  SerialDevice device;
  EXPECT_EQ(device.Open(port.pty().slavePath()), 0u);
}

// The slave's settings as a program would see them.
std::optional<termios> SettingsOf(const std::string& slavePath) {
  const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  const bool read = ::tcgetattr(fd, &t) == 0;
  ::close(fd);
  return read ? std::optional<termios>(t) : std::nullopt;
}

// Only the four flag words, the control characters and the output speed are compared; any other
// termios fields are ignored.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

TEST(ProbePortTest, LeavesTheLineSettingsAlone) {
  test::PtyPort port(8);
  const std::string& slave = port.pty().slavePath();
  // A line discipline in cooked mode, as a terminal program leaves it. With
  // EXTPROC set and the master in packet mode, every write of the slave's
  // settings reaches the master as a TIOCPKT_IOCTL status, even one that
  // puts the old settings back.
  {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN | EXTPROC;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    ::close(fd);
  }
  const std::optional<termios> before = SettingsOf(slave);
  ASSERT_TRUE(before);
  // Packet mode is turned on only after the cooked settings are written and read back, so only a
  // settings write made by the probe is meant to raise POLLPRI below.
  int packet = 1;
  ASSERT_EQ(::ioctl(port.pty().master(), TIOCPKT, &packet), 0);

  ASSERT_TRUE(ProbePort(8));

  // A zero timeout makes poll check without waiting; a pending POLLPRI on the master means the
  // probe called a settings write on the slave, even one with unchanged values.
  pollfd status{port.pty().master(), POLLPRI, 0};
  ASSERT_GE(::poll(&status, 1, 0), 0);
  EXPECT_EQ(status.revents & POLLPRI, 0) << "the probe wrote the port's settings";
  const std::optional<termios> after = SettingsOf(slave);
  ASSERT_TRUE(after);
  EXPECT_TRUE(SameSettings(*before, *after));
}

// A port locked by another process must still count as present; the holder's Release is then
// expected to return 0.
TEST(ProbePortTest, PortHeldByAnotherProgramIsListed) {
  test::PtyPort port(4);
  test::PortHolder holder(port.pty().slavePath());
  ASSERT_TRUE(holder.Locked());
  EXPECT_TRUE(ProbePort(4));
  EXPECT_EQ(holder.Release(), 0);
}

// The slave is made root-only while the ports directory is opened to others (0755), so the
// unprivileged child can read link 6 but not open its device; it exits 0 only if port 6 still
// counts as present and the unlinked port 7 does not.
TEST(ProbePortTest, PortWithoutPermissionIsListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  test::PtyPort port(6);
  ASSERT_TRUE(test::MakeRootOnly(port.pty().slavePath()));
  ASSERT_EQ(::chmod(port.ports().path().c_str(), 0755), 0);
  test::ChildProcess user(test::AsUnprivilegedUser([&] {
    return ProbePort(6) && !ProbePort(7) ? 0 : 1;
  }));
  EXPECT_EQ(user.Wait(), 0);
}

}  // namespace
}  // namespace vk
