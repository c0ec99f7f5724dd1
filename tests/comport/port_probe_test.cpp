// The port probe over pseudo-terminals registered as COM<n>.

#include "comport/port_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(ProbePortTest, LeavesNoDeviceOpen) {
  test::PtyPort port(2);
  ASSERT_TRUE(ProbePort(2));
  ASSERT_TRUE(ProbePort(2)) << "the first probe left the port locked";
  SerialDevice device;
  EXPECT_EQ(device.Open(port.pty().slavePath()), 0u);
}

TEST(ProbePortTest, PortHeldByAnotherProgramIsListed) {
  test::PtyPort port(4);
  test::PortHolder holder(port.pty().slavePath());
  ASSERT_TRUE(holder.Locked());
  EXPECT_TRUE(ProbePort(4));
  EXPECT_EQ(holder.Release(), 0);
}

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
