// The device layer under the dispatcher: opening through the port map and
// its error codes, the control block <-> termios mapping, the TAPI variant.

#include "dispatcher/win32_dispatcher.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "errors/error_codes.h"
#include "platform/syserror.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace vk {
namespace {

namespace p = vk::platform;

// Opens the named port with fixed line arguments and returns OpenPort's result unchanged, so each
// test can compare it with 0 or with an error code.
int Open(TApdWin32Dispatcher& d, const std::string& name) {
  return d.OpenPort(name.c_str(), 9600, true, true, 4096, 4096, 2, 8, 0);
}

// PtyPort(7) maps only COM7. COM8 has no device, and COM0 and "COMX" are not names it maps, so all
// three give errFileNotFound. After a failed open the handle stays -1 and no threads are started.
TEST(Win32DispatcherOpenTest, PortWithoutDeviceIsFileNotFound) {
  test::PtyPort port(7);
  TApdWin32Dispatcher d(nullptr);
  EXPECT_EQ(Open(d, "\\\\.\\COM8"), errFileNotFound);
  EXPECT_EQ(Open(d, "\\\\.\\COM0"), errFileNotFound);
  EXPECT_EQ(Open(d, "COMX"), errFileNotFound);
  EXPECT_EQ(d.DeviceHandle(), -1);
  EXPECT_FALSE(d.ThreadsRunning());
}

// The holder keeps the slave locked from another process, so the open fails with errAccessDenied
// and sets the last error to ERROR_ACCESS_DENIED. Once the lock is released, the same dispatcher
// opens the port, so a refused open leaves the object usable.
TEST(Win32DispatcherOpenTest, PortHeldByAnotherProcessIsAccessDenied) {
  test::PtyPort port(7);
  test::PortHolder holder(port.pty().slavePath());
  ASSERT_TRUE(holder.Locked());
  TApdWin32Dispatcher d(nullptr);
  EXPECT_EQ(Open(d, port.deviceName()), errAccessDenied);
  EXPECT_EQ(p::GetLastError(), p::ERROR_ACCESS_DENIED);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Open(d, port.deviceName()), 0);
}

// The slave is made root-only, but the port map's directory is opened to 0755. The unprivileged
// child can then resolve the name and fail only on the device itself. The child exits 0 only when
// OpenPort returns the negated ERROR_DEVICE_PERMISSION.
TEST(Win32DispatcherOpenTest, MissingPermissionIsItsOwnCode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  test::PtyPort port(7);
  ASSERT_TRUE(test::MakeRootOnly(port.pty().slavePath()));
  ASSERT_EQ(::chmod(port.ports().path().c_str(), 0755), 0);
  test::ChildProcess user(test::AsUnprivilegedUser([&] {
    TApdWin32Dispatcher d(nullptr);
    return Open(d, port.deviceName()) == -static_cast<int>(p::ERROR_DEVICE_PERMISSION) ? 0 : 1;
  }));
  EXPECT_EQ(user.Wait(), 0);
}

TEST(Win32DispatcherOpenTest, LineSettingsReachTheDeviceAndComeBack) {
  test::PtyPort port(7);
  TApdWin32Dispatcher d(nullptr);
  ASSERT_EQ(d.OpenPort(port.deviceName().c_str(), 19200, true, true, 4096, 4096, 1, 8, 0), 0);
  std::uint32_t baud = 0, parity = 9, dataBits = 0, stopBits = 0;
  ASSERT_EQ(d.GetLine(baud, parity, dataBits, stopBits), 0);
  EXPECT_EQ(baud, 19200u);
  EXPECT_EQ(stopBits, 1u);
  // 250000 is not a standard termios rate, yet GetLine must return it exactly, along with the two
  // stop bits.
  ASSERT_EQ(d.SetLine(250000, 5, 2, 9), 0);  // a custom rate, two stop bits
  ASSERT_EQ(d.GetLine(baud, parity, dataBits, stopBits), 0);
  EXPECT_EQ(baud, 250000u);
  EXPECT_EQ(stopBits, 2u);
  EXPECT_EQ(dataBits, 8u);
  EXPECT_EQ(parity, 0u);
}

// With a handle of 0 the TAPI dispatcher has nothing to open, so OpenDevice returns errCommNotOpen
// and sets last error 2007. Given a descriptor, OpenDevice returns that same descriptor.
// CloseDevice closes it, which F_GETFD proves by returning -1.
TEST(Win32DispatcherOpenTest, TapiVariantNeedsAHandle) {
  TApdTAPI32Dispatcher none(nullptr, 0);
  EXPECT_EQ(none.OpenDevice(nullptr, 64, 64), errCommNotOpen);
  EXPECT_EQ(p::GetLastError(), 2007u);

  test::PtyPair pty;
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  TApdTAPI32Dispatcher given(nullptr, fd);
  EXPECT_EQ(given.OpenDevice(nullptr, 64, 64), fd);
  EXPECT_EQ(given.CloseDevice(), 0);  // the device was handed over: closing closes it
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// flags is OR-ed into the block with dcbBinary; the three bools are what LineSettingsOfBlock must
// derive from those flags.
struct BlockRow {
  const char* name;
  std::uint32_t flags;
  bool hardwareFlow, xonXoffOut, xonXoffIn;
};

class ControlBlockTest : public ::testing::TestWithParam<BlockRow> {};

// Going forward, the block's rate code becomes 9600 and the flags collapse to three booleans.
// Going back with the original block, the flags and Xon/Xoff limits return unchanged, and BaudRate
// comes back as the plain number 9600, not the rate code.
TEST_P(ControlBlockTest, FlowFlagsMapAndTheRestIsKept) {
  TDeviceControlBlock block;
  block.BaudRate = 0xFF16;  // the rate code of 9600
  block.ByteSize = 7;
  block.Parity = 2;
  block.StopBits = kTwoStopBits;
  block.XonLim = 100;
  block.XoffLim = 200;
  block.Flags = GetParam().flags | dcbBinary;
  auto s = LineSettingsOfBlock(block);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->baud, 9600u);
  EXPECT_EQ(s->dataBits, 7u);
  EXPECT_EQ(s->parity, 2u);
  EXPECT_EQ(s->stopBits, 2u);
  EXPECT_EQ(s->hardwareFlow, GetParam().hardwareFlow);
  EXPECT_EQ(s->xonXoffOut, GetParam().xonXoffOut);
  EXPECT_EQ(s->xonXoffIn, GetParam().xonXoffIn);

  // Back: what termios cannot hold comes from the block as written.
  TDeviceControlBlock back = BlockOfLineSettings(*s, block);
  EXPECT_EQ(back.Flags, block.Flags);
  EXPECT_EQ(back.XonLim, 100);
  EXPECT_EQ(back.XoffLim, 200);
  EXPECT_EQ(back.BaudRate, 9600u);
}

// CTS output flow or an RTS handshake alone each count as hardware flow. DSR flow and a DTR
// handshake have no termios field, so that row maps to all false, yet the round trip still
// restores them from the kept block.
INSTANTIATE_TEST_SUITE_P(
    Flags, ControlBlockTest,
    ::testing::Values(BlockRow{"none", dcbDtrEnable | dcbRtsEnable, false, false, false},
                      BlockRow{"cts_output_flow", dcbOutxCtsFlow | dcbRtsEnable, true, false, false},
                      BlockRow{"rts_handshake", dcbRtsHandshake, true, false, false},
                      BlockRow{"dsr_flow_kept_only", dcbOutxDsrFlow | dcbDtrHandshake, false, false, false},
                      BlockRow{"xon_out", dcbOutX, false, true, false},
                      BlockRow{"xon_in", dcbInX, false, false, true},
                      BlockRow{"everything", dcbOutxCtsFlow | dcbRtsHandshake | dcbOutX | dcbInX |
                                                 dcbDsrSensitivity | dcbNull | dcbParityCheck,
                               true, true, true}),
    [](const ::testing::TestParamInfo<BlockRow>& info) { return std::string(info.param.name); });

TEST(ControlBlockRangeTest, ValuesTermiosCannotTakeAreRefused) {
  TDeviceControlBlock block;
  block.BaudRate = 9600;
  // Each lambda spoils one field of a block that is otherwise accepted, and each must alone make
  // the mapping return nullopt. The unary + turns each captureless lambda into a function pointer,
  // so the braced list has one element type.
  for (auto change : {+[](TDeviceControlBlock& b) { b.BaudRate = 0; },
                      +[](TDeviceControlBlock& b) { b.ByteSize = 4; },
                      +[](TDeviceControlBlock& b) { b.ByteSize = 9; },
                      +[](TDeviceControlBlock& b) { b.Parity = 5; },
                      +[](TDeviceControlBlock& b) { b.StopBits = 3; }}) {
    TDeviceControlBlock bad = block;
    change(bad);
    EXPECT_FALSE(LineSettingsOfBlock(bad).has_value());
  }
  EXPECT_TRUE(LineSettingsOfBlock(block).has_value());
}

// The kept block has only RTS enabled. Turning hardware flow on must set both CTS output flow and
// the RTS handshake. Turning it off, with that result as the kept block, clears CTS flow and puts
// the RTS control back to plain enable, not handshake.
TEST(ControlBlockRangeTest, HardwareFlowSetOutsideShowsAsBothHalves) {
  SerialLineSettings s;
  s.hardwareFlow = true;
  TDeviceControlBlock kept;
  kept.Flags = dcbBinary | dcbRtsEnable;
  TDeviceControlBlock back = BlockOfLineSettings(s, kept);
  EXPECT_NE(back.Flags & dcbOutxCtsFlow, 0u);
  EXPECT_EQ(back.Flags & dcbRtsControlMask, dcbRtsHandshake);
  s.hardwareFlow = false;
  back = BlockOfLineSettings(s, back);
  EXPECT_EQ(back.Flags & dcbOutxCtsFlow, 0u);
  EXPECT_EQ(back.Flags & dcbRtsControlMask, dcbRtsEnable);
}

}  // namespace
}  // namespace vk
