// The Linux serial device over a played UART: modem-line changes, breaks and
// line errors as device events and readings, DTR and RTS, RS-485 through the
// driver, a custom rate the driver refuses, and the exclusive-use lock. The
// data runs over a real pseudo-terminal; the lines, counters and modes that
// a pseudo-terminal lacks come from a FakeUart behind the layer's ioctl door.

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "dispatcher/serial_device.h"
#include "platform/syserror.h"
#include "tests/support/fake_uart.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace vk {
namespace {

namespace p = vk::platform;
using test::FakeUart;

// A pseudo-terminal opened through a played UART, its events switched on.
class UartDevice : public ::testing::Test {
 protected:
  void Open() {
    ASSERT_EQ(device.Open(pty.slavePath()), 0u);
    device.SetEventMask(kDeviceEventMask);
  }
  // The events of one wait. The change is made before the wait, so the wait
  // returns at its first look (the lines are looked at every few ms); should
  // it not, a guard wakes it after the hang guard and the events read 0.
  std::uint32_t NextEvents() {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::jthread guard([&] {
      std::unique_lock lock(mutex);
      if (!cv.wait_for(lock, test::kHangGuard, [&] { return done; })) device.SetEventMask(0);
    });
    std::uint32_t mask = 0;
    EXPECT_TRUE(device.WaitEvents(mask));
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
    guard.join();
    return mask;
  }

  FakeUart uart;
  test::PtyPair pty;
  SerialDevice device{uart};
};

struct LineRow {
  const char* name;
  int before;                          // input lines at open
  std::function<void(FakeUart&)> change;
  std::uint32_t events;                // what one wait reports
  std::uint32_t lines;                 // ModemLines() afterwards
  friend void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }
};

class UartLineTest : public UartDevice, public ::testing::WithParamInterface<LineRow> {};

TEST_P(UartLineTest, ChangeIsAnEventAndTheLinesReadBack) {
  const LineRow& row = GetParam();
  uart.SetLines(row.before);
  Open();
  ASSERT_TRUE(device.ModemLinesSupported());
  row.change(uart);
  EXPECT_EQ(NextEvents(), row.events);
  EXPECT_EQ(device.ModemLines(), row.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UartLineTest,
    ::testing::Values(
        LineRow{"cts_rises", 0, [](FakeUart& u) { u.SetLines(TIOCM_CTS); }, evCts, msCts},
        LineRow{"dsr_rises", 0, [](FakeUart& u) { u.SetLines(TIOCM_DSR); }, evDsr, msDsr},
        LineRow{"dcd_rises", 0, [](FakeUart& u) { u.SetLines(TIOCM_CD); }, evRlsd, msDcd},
        LineRow{"dcd_falls_cts_stays", TIOCM_CD | TIOCM_CTS, [](FakeUart& u) { u.SetLines(TIOCM_CTS); },
                evRlsd, msCts},
        LineRow{"cts_and_dsr_at_once", 0, [](FakeUart& u) { u.SetLines(TIOCM_CTS | TIOCM_DSR); },
                evCts | evDsr, msCts | msDsr},
        // Gone and back between two looks: only the counters saw it.
        LineRow{"cts_pulse", TIOCM_CTS, [](FakeUart& u) { u.Pulse(TIOCM_CTS); }, evCts, msCts},
        LineRow{"dcd_pulse", 0, [](FakeUart& u) { u.Pulse(TIOCM_CD); }, evRlsd, 0},
        LineRow{"one_ring", 0, [](FakeUart& u) { u.Pulse(TIOCM_RI); }, evRing, 0},
        LineRow{"ri_while_ringing", 0, [](FakeUart& u) { u.SetLines(TIOCM_RI); }, evRing, msRing}),
    [](const ::testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });

struct ErrorRow {
  const char* name;
  FakeUart::Errors counted;
  std::uint32_t events;
  std::uint32_t bits;  // TakeLineErrors
  friend void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }
};

class UartErrorTest : public UartDevice, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(UartErrorTest, CountedErrorsAreAnEventAndTakenOnce) {
  const ErrorRow& row = GetParam();
  uart.Count({3, 1, 2, 1, 1});  // counted before the open: old news
  Open();
  uart.Count(row.counted);
  EXPECT_EQ(NextEvents(), row.events);
  EXPECT_EQ(device.TakeLineErrors(), row.bits);
  EXPECT_EQ(device.TakeLineErrors(), 0u) << "taken twice";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UartErrorTest,
    ::testing::Values(ErrorRow{"framing", {.frame = 1}, evErr, leFraming},
                      ErrorRow{"overrun", {.overrun = 2}, evErr, leOverrun},
                      ErrorRow{"parity", {.parity = 1}, evErr, leParity},
                      ErrorRow{"receive_buffer_overflow", {.bufOverrun = 1}, evErr, leRxOverflow},
                      ErrorRow{"break", {.brk = 1}, evBreak, leBreak},
                      ErrorRow{"break_with_framing", {.frame = 1, .brk = 1}, evBreak | evErr,
                               leBreak | leFraming},
                      ErrorRow{"everything", {1, 1, 1, 1, 1}, evBreak | evErr,
                               leFraming | leOverrun | leParity | leBreak | leRxOverflow}),
    [](const ::testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

TEST_F(UartDevice, OnlyTheEventsAskedForAreReported) {
  Open();
  device.SetEventMask(evRlsd | evBreak);
  uart.SetLines(TIOCM_CTS);
  uart.Count({.frame = 1});
  uart.SetLines(TIOCM_CTS | TIOCM_CD);
  uart.Count({.brk = 1});
  EXPECT_EQ(NextEvents(), evRlsd | evBreak);
}

TEST_F(UartDevice, WithoutCountersLineLevelsStillReport) {
  uart.SupportCounters(false);
  Open();
  uart.SetLines(TIOCM_DSR);
  EXPECT_EQ(NextEvents(), evDsr);
  uart.Count({.frame = 1, .brk = 1});
  EXPECT_EQ(device.TakeLineErrors(), 0u) << "no counters, no errors";
}

TEST_F(UartDevice, DtrAndRtsAreDrivenAndARefusalIsAnError) {
  Open();
  EXPECT_EQ(device.SetDtr(true), 0u);
  EXPECT_EQ(device.SetRts(true), 0u);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_DTR | TIOCM_RTS);
  EXPECT_EQ(device.SetRts(false), 0u);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_DTR);
  // The layer reads back what it drove together with the input lines.
  uart.SetLines(TIOCM_CTS);
  EXPECT_EQ(device.ModemLines(), msCts);

  uart.Fail(TIOCMBIC, EIO);
  EXPECT_NE(device.SetDtr(false), 0u);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_DTR);
}

TEST_F(UartDevice, WithoutModemLinesDrivingIsQuietlyNothing) {
  uart.SupportModemLines(false);
  Open();
  EXPECT_FALSE(device.ModemLinesSupported());
  EXPECT_EQ(device.SetDtr(true), 0u);
  EXPECT_EQ(uart.DrivenLines(), 0);
  uart.SetLines(TIOCM_CTS);
  EXPECT_EQ(device.ModemLines(), 0u);
}

TEST_F(UartDevice, Rs485ModeGoesToTheDriverAndKeepsItsOtherFlags) {
  Open();
  serial_rs485 preset{};
  preset.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
  preset.delay_rts_before_send = 5;
  ASSERT_EQ(uart.Ioctl(device.fd(), TIOCSRS485, &preset), 0);

  ASSERT_EQ(device.SetRs485(true), 0u);
  serial_rs485 rs = uart.Rs485();
  EXPECT_EQ(rs.flags, static_cast<__u32>(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RX_DURING_TX))
      << "RTS up while sending, down after";
  EXPECT_EQ(rs.delay_rts_before_send, 5u);

  ASSERT_EQ(device.SetRs485(false), 0u);
  EXPECT_EQ(uart.Rs485().flags & SER_RS485_ENABLED, 0u);

  uart.Fail(TIOCSRS485, EINVAL);
  EXPECT_EQ(device.SetRs485(true), p::SystemErrorFromErrno(EINVAL));
}

TEST_F(UartDevice, ACustomRateTheDriverRefusesLeavesTheSettingsAsTheyWere) {
  Open();
  SerialLineSettings before;
  before.baud = 19200;
  before.stopBits = kTwoStopBits;
  ASSERT_EQ(device.ApplySettings(before), 0u);
  uart.RefuseCustomRates(EINVAL);
  SerialLineSettings custom = before;
  custom.baud = 250000;
  custom.stopBits = kOneStopBit;
  EXPECT_EQ(device.ApplySettings(custom), p::SystemErrorFromErrno(EINVAL));
  EXPECT_EQ(device.ReadSettings(), before);
}

struct ExclusiveRow {
  const char* name;
  int err;               // TIOCEXCL's answer
  std::uint32_t result;  // Open's
  friend void PrintTo(const ExclusiveRow& row, std::ostream* os) { *os << row.name; }
};

class UartExclusiveTest : public ::testing::TestWithParam<ExclusiveRow> {};

TEST_P(UartExclusiveTest, OpenAndWhatItLeaves) {
  const ExclusiveRow& row = GetParam();
  FakeUart uart;
  uart.Fail(TIOCEXCL, row.err);
  test::PtyPair pty;
  SerialDevice device(uart);
  EXPECT_EQ(device.Open(pty.slavePath()), row.result);
  EXPECT_EQ(device.IsOpen(), row.result == 0);
  // A refused open keeps no lock behind: the next one gets the port.
  SerialDevice next;
  if (row.result != 0) {
    EXPECT_EQ(next.Open(pty.slavePath()), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UartExclusiveTest,
    ::testing::Values(ExclusiveRow{"not_supported_is_no_failure", ENOTTY, 0},
                      ExclusiveRow{"busy_is_in_use", EBUSY, p::ERROR_ACCESS_DENIED},
                      ExclusiveRow{"refused_is_no_permission", EPERM, kErrorDevicePermission}),
    [](const ::testing::TestParamInfo<ExclusiveRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk
