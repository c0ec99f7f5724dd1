// The Linux serial device on real pseudo-terminals: exclusive open and its
// errors, data both ways, settings through termios, what a pseudo-terminal
// does not support.

#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dispatcher/serial_device.h"
#include "platform/syserror.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace vk {
namespace {

namespace p = vk::platform;

// Open returns 0 or a system error number; a failed open leaves the device closed.
TEST(PtyDeviceOpenTest, MissingPathIsFileNotFound) {
  test::TempDir dir;
  SerialDevice device;
  EXPECT_EQ(device.Open(dir / "no-such-device"), p::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(device.IsOpen());
}

// A regular file counts as no port at all, not as a different kind of failure; the ENOTTY row of
// the errno table below gives the same result.
TEST(PtyDeviceOpenTest, RegularFileIsNoPort) {
  test::TempDir dir;
  int fd = ::open((dir / "plain").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  SerialDevice device;
  EXPECT_EQ(device.Open(dir / "plain"), p::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(device.IsOpen());
}

// Two devices in one process on the same path: the second is refused while the first is open and
// succeeds once Close has returned true.
TEST(PtyDeviceOpenTest, SecondOpenIsRefusedUntilTheFirstCloses) {
  test::PtyPair pty;
  SerialDevice first, second;
  ASSERT_EQ(first.Open(pty.slavePath()), 0u);
  EXPECT_EQ(second.Open(pty.slavePath()), p::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(first.Close());
  EXPECT_EQ(second.Open(pty.slavePath()), 0u);
}

// The refusal comes from a hold by another process. Once Release reports exit 0, the same
// SerialDevice object opens the port.
TEST(PtyDeviceOpenTest, PortHeldByAnotherProcessIsAccessDenied) {
  test::PtyPair pty;
  test::PortHolder holder(pty.slavePath());
  ASSERT_TRUE(holder.Locked()) << "the holder could not lock the port";

  SerialDevice device;
  EXPECT_EQ(device.Open(pty.slavePath()), p::ERROR_ACCESS_DENIED);

  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(device.Open(pty.slavePath()), 0u) << "the port is free once the holder is gone";
}

// Runs only as root, because the port is made root-only and then opened as an unprivileged user in
// a child process.
TEST(PtyDeviceOpenTest, MissingPermissionHasItsOwnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  test::PtyPair pty;
  ASSERT_TRUE(test::MakeRootOnly(pty.slavePath()));
  test::ChildProcess user(test::AsUnprivilegedUser([&] {
    SerialDevice device;
    std::uint32_t err = device.Open(pty.slavePath());
    // Exit 0 means the expected permission error. Any other error n exits as n % 100 + 1, which
    // stays in 1..100 and never looks like success; error 123, for example, exits 24.
    return err == kErrorDevicePermission ? 0 : static_cast<int>(err % 100) + 1;
  }));
  EXPECT_EQ(user.Wait(), 0) << "exit 1+n: the open gave system error n instead";
  // Not "in use": its text tells the operator how to get access.
  EXPECT_NE(p::SystemMessageText(kErrorDevicePermission).find("group dialout"), std::string::npos);
}

struct ErrnoRow {
  const char* name;
  int err;
  std::uint32_t expected;
};

class DeviceOpenErrorTest : public ::testing::TestWithParam<ErrnoRow> {};

// DeviceOpenError groups errnos: absent or not a terminal gives file not found, busy or lock
// refused gives access denied, EACCES or EPERM gives the permission code, and ENOMEM gives not
// enough memory.
TEST_P(DeviceOpenErrorTest, MapsToTheSystemNumber) {
  EXPECT_EQ(DeviceOpenError(GetParam().err), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errnos, DeviceOpenErrorTest,
    ::testing::Values(ErrnoRow{"ENOENT", ENOENT, p::ERROR_FILE_NOT_FOUND},
                      ErrnoRow{"ENXIO", ENXIO, p::ERROR_FILE_NOT_FOUND},
                      ErrnoRow{"ENODEV", ENODEV, p::ERROR_FILE_NOT_FOUND},
                      ErrnoRow{"ENOTTY", ENOTTY, p::ERROR_FILE_NOT_FOUND},
                      ErrnoRow{"EBUSY", EBUSY, p::ERROR_ACCESS_DENIED},
                      ErrnoRow{"EWOULDBLOCK", EWOULDBLOCK, p::ERROR_ACCESS_DENIED},
                      ErrnoRow{"EACCES", EACCES, kErrorDevicePermission},
                      ErrnoRow{"EPERM", EPERM, kErrorDevicePermission},
                      ErrnoRow{"ENOMEM", ENOMEM, p::ERROR_NOT_ENOUGH_MEMORY}),
    [](const ::testing::TestParamInfo<ErrnoRow>& info) { return std::string(info.param.name); });

// Read returns 0 at once when nothing is queued. All 256 byte values arrive unchanged both ways,
// so the device translates no line endings and applies no flow control or line editing.
TEST(PtyDeviceDataTest, BytesPassBothWaysUnchanged) {
  test::PtyPair pty;
  SerialDevice device;
  ASSERT_EQ(device.Open(pty.slavePath()), 0u);

  std::uint8_t buffer[64];
  EXPECT_EQ(device.Read(buffer, sizeof buffer), 0u) << "nothing has arrived yet";

  // Every byte value, including CR, LF, XON, XOFF and the line-editing keys.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  ASSERT_EQ(device.Write(reinterpret_cast<const std::uint8_t*>(all.data()),
                         static_cast<std::uint32_t>(all.size())),
            256);
  EXPECT_EQ(pty.ReadExactly(256), all);

  ASSERT_TRUE(pty.Write(all));
  std::string got;
  // Up to 10000 tries, sleeping 1 ms only after an empty read, because bytes from the master may
  // come in several pieces of at most 64.
  for (int tries = 0; got.size() < all.size() && tries < 10000; ++tries) {
    std::uint32_t n = device.Read(buffer, sizeof buffer);
    got.append(reinterpret_cast<char*>(buffer), n);
    if (n == 0) ::usleep(1000);
  }
  EXPECT_EQ(got, all);
  EXPECT_FALSE(device.IsGone());
}

// Waits until all five bytes have reached the device before counting them. Purge(true, false)
// empties only the input side.
TEST(PtyDeviceDataTest, QueuedCountsAndPurge) {
  test::PtyPair pty;
  SerialDevice device;
  ASSERT_EQ(device.Open(pty.slavePath()), 0u);
  ASSERT_TRUE(pty.Write("hello"));
  for (int tries = 0; device.InputQueued() < 5 && tries < 10000; ++tries) ::usleep(1000);
  EXPECT_EQ(device.InputQueued(), 5u);
  EXPECT_EQ(device.Purge(true, false), 0u);
  EXPECT_EQ(device.InputQueued(), 0u);
  std::uint8_t b;
  EXPECT_EQ(device.Read(&b, 1), 0u);
}

// A device that was never opened: Read gives 0, Write a negative count and Purge an invalid
// handle, while Close still reports success.
TEST(PtyDeviceDataTest, ClosedDeviceRefusesQuietly) {
  SerialDevice device;
  std::uint8_t b = 'x';
  EXPECT_EQ(device.Read(&b, 1), 0u);
  EXPECT_LT(device.Write(&b, 1), 0);
  EXPECT_EQ(device.Purge(true, true), p::ERROR_INVALID_HANDLE);
  EXPECT_TRUE(device.Close());
}

// A device without modem lines: line calls succeed and read 0 lines. RS-485 can be switched off
// but not on.
TEST(PtyDeviceLinesTest, PseudoTerminalHasNoModemLinesAndThatIsNoFailure) {
  test::PtyPair pty;
  SerialDevice device;
  ASSERT_EQ(device.Open(pty.slavePath()), 0u);
  EXPECT_FALSE(device.ModemLinesSupported());
  EXPECT_EQ(device.ModemLines(), 0u);
  EXPECT_EQ(device.SetDtr(true), 0u);
  EXPECT_EQ(device.SetRts(false), 0u);
  EXPECT_EQ(device.TakeLineErrors(), 0u);
  EXPECT_EQ(device.SetRs485(false), 0u) << "switching off what is not there is no failure";
  EXPECT_NE(device.SetRs485(true), 0u) << "a pseudo-terminal has no RS-485 mode";
}

struct SettingsRow {
  const char* name;
  SerialLineSettings settings;
};

// Field order of SerialLineSettings. Parity codes are 0 none, 1 odd, 2 even, 3 mark and 4 space.
// Stop codes follow the row names (0 is one stop bit, 1 is one and a half, 2 is two). The defaults
// 17 and 19 are the usual XON and XOFF characters.
SerialLineSettings Line(std::uint32_t baud, std::uint8_t bits, std::uint8_t parity,
                        std::uint8_t stop, bool hw = false, bool xout = false, bool xin = false,
                        std::uint8_t xon = 17, std::uint8_t xoff = 19) {
  return {baud, bits, parity, stop, hw, xout, xin, xon, xoff};
}

// Every concern on a termios record: what is written is read back.
class TermiosRecordTest : public ::testing::TestWithParam<SettingsRow> {};

// Works on a bare termios record, with no device. A rate the record cannot carry is copied back
// before comparing, so only the other fields are checked for such rates.
TEST_P(TermiosRecordTest, ReadBackAsWritten) {
  termios t{};
  SetRawMode(t);
  ASSERT_TRUE(ApplyLineSettings(t, GetParam().settings));
  SerialLineSettings back = ReadLineSettings(t);
  if (!StandardSpeed(GetParam().settings.baud)) back.baud = GetParam().settings.baud;
  EXPECT_EQ(back, GetParam().settings);
}

// Covers every parity code, 5 to 8 data bits, every stop code, hardware flow and XON/XOFF in
// either direction, including a non-default XOFF character (0x05).
const SettingsRow kRecordRows[] = {
    {"9600_8N2", Line(9600, 8, 0, 2)},
    {"19200_8N1", Line(19200, 8, 0, 0)},
    {"115200_7E1", Line(115200, 7, 2, 0)},
    {"300_7O2", Line(300, 7, 1, 2)},
    {"9600_8M1_mark", Line(9600, 8, 3, 0)},
    {"9600_8S1_space", Line(9600, 8, 4, 0)},
    {"1200_5N1_5", Line(1200, 5, 0, 1)},
    {"2400_6N1", Line(2400, 6, 0, 0)},
    {"rtscts", Line(9600, 8, 0, 0, true)},
    {"xonxoff_both", Line(9600, 8, 0, 0, false, true, true)},
    {"xonxoff_chars", Line(9600, 8, 0, 0, false, true, false, 0x11, 0x05)},
};

INSTANTIATE_TEST_SUITE_P(Lines, TermiosRecordTest, ::testing::ValuesIn(kRecordRows),
                         [](const ::testing::TestParamInfo<SettingsRow>& info) {
                           return std::string(info.param.name);
                         });

struct BitsRow {
  const char* name;
  int parity;
  tcflag_t expected;  // of PARENB | PARODD | CMSPAR
};

class ParityBitsTest : public ::testing::TestWithParam<BitsRow> {};

TEST_P(ParityBitsTest, SetsExactlyTheseBits) {
  termios t{};
  // Every parity bit is set beforehand, so a parity bit that should be clear shows up if SetParity
  // leaves it; CS8 checks that the data size survives.
  t.c_cflag = PARENB | PARODD | CMSPAR | CS8;  // whatever was there goes
  ASSERT_TRUE(SetParity(t, GetParam().parity));
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), GetParam().expected);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << "other bits untouched";
}

INSTANTIATE_TEST_SUITE_P(Parities, ParityBitsTest,
                         ::testing::Values(BitsRow{"none", 0, 0}, BitsRow{"odd", 1, PARENB | PARODD},
                                           BitsRow{"even", 2, PARENB},
                                           BitsRow{"mark", 3, PARENB | PARODD | CMSPAR},
                                           BitsRow{"space", 4, PARENB | CMSPAR}),
                         [](const ::testing::TestParamInfo<BitsRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(TermiosRecordRangeTest, OutOfRangeValuesLeaveTheRecordUntouched) {
  termios t{};
  SetRawMode(t);
  ASSERT_TRUE(ApplyLineSettings(t, Line(19200, 7, 2, 0)));
  const termios before = t;
  // 9 and 4 data bits, parity code 5 and stop code 3 are each refused with false, and the record
  // still reads back as 19200 7E1.
  for (const SerialLineSettings& bad : {Line(9600, 9, 0, 0), Line(9600, 4, 0, 0),
                                        Line(9600, 8, 5, 0), Line(9600, 8, 0, 3)}) {
    EXPECT_FALSE(ApplyLineSettings(t, bad));
    EXPECT_EQ(ReadLineSettings(t), ReadLineSettings(before));
  }
}

// On the device itself. A pseudo-terminal forces 8 data bits without parity
// (its driver rewrites them), so those are covered on the record above; the
// rate, the stop bits and the flow control reach the driver and come back.
class PtySettingsTest : public ::testing::TestWithParam<SettingsRow> {};

// Unlike the record test, custom rates such as 250000 and 31250 must come back exactly from the
// device. Every row here is 8 bits without parity.
TEST_P(PtySettingsTest, ReadBackAsWritten) {
  test::PtyPair pty;
  SerialDevice device;
  ASSERT_EQ(device.Open(pty.slavePath()), 0u);
  ASSERT_EQ(device.ApplySettings(GetParam().settings), 0u);
  auto back = device.ReadSettings();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PtySettingsTest,
    ::testing::Values(SettingsRow{"9600_8N2", Line(9600, 8, 0, 2)},
                      SettingsRow{"115200_8N1", Line(115200, 8, 0, 0)},
                      SettingsRow{"custom_250000", Line(250000, 8, 0, 0)},
                      SettingsRow{"custom_31250", Line(31250, 8, 0, 2)},
                      SettingsRow{"rtscts", Line(9600, 8, 0, 0, true)},
                      SettingsRow{"xonxoff_both", Line(9600, 8, 0, 0, false, true, true)},
                      SettingsRow{"xonxoff_chars", Line(9600, 8, 0, 0, false, true, false, 0x11, 0x05)}),
    [](const ::testing::TestParamInfo<SettingsRow>& info) { return std::string(info.param.name); });

TEST(PtySettingsRangeTest, OutOfRangeValuesLeaveTheDeviceAsItWas) {
  test::PtyPair pty;
  SerialDevice device;
  ASSERT_EQ(device.Open(pty.slavePath()), 0u);
  ASSERT_EQ(device.ApplySettings(Line(19200, 8, 0, 2, true)), 0u);
  for (const SerialLineSettings& bad : {Line(9600, 9, 0, 0), Line(9600, 8, 5, 0),
                                        Line(9600, 8, 0, 3)}) {
    // Each refusal must leave 19200 8N2 with RTS/CTS in place, which is checked after the loop.
    EXPECT_EQ(device.ApplySettings(bad), p::ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(device.ReadSettings(), Line(19200, 8, 0, 2, true));
}

TEST(PtySettingsRangeTest, CloseRestoresTheOriginalSettings) {
  test::PtyPair pty;
  termios before{};
  {
    // O_NOCTTY keeps the test process from taking the slave as its controlling terminal. The
    // settings read here are the ones before SerialDevice opens the port.
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ::tcgetattr(fd, &before);
    ::close(fd);
  }
  {
    SerialDevice device;
    ASSERT_EQ(device.Open(pty.slavePath()), 0u);
    ASSERT_EQ(device.ApplySettings(Line(300, 5, 4, 1, true, true, true)), 0u);
  }
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios after{};
  ::tcgetattr(fd, &after);
  ::close(fd);
  // Control flags, input flags and output speed must all match the state before the open, even
  // after 300 5S1.5 with all flow control was applied.
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

}  // namespace
}  // namespace vk
