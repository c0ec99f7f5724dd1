// The whole engine over a played UART: modem-line changes, rings, breaks and
// line errors travel from the driver through the Linux device layer and the
// dispatcher's threads into the modem status, the line errors and the status
// triggers; DTR, RTS and RS-485 travel the other way. The data runs over a
// pseudo-terminal registered as COM7; FakeUart answers the ioctl requests a
// pseudo-terminal cannot.

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "dispatcher/win32_dispatcher.h"
#include "errors/error_codes.h"
#include "tests/support/engine_port.h"
#include "tests/support/fake_uart.h"
#include "tests/support/pty_pair.h"

namespace vk {
namespace {

using test::FakeUart;
using test::PumpUntil;

// A status notification handler on the dispatch thread.
class StatusCounter {
 public:
  TApdNotifyEvent Event() { return {&StatusCounter::Call, this}; }
  int Count() const { return count_.load(); }
  WPARAM LastHandle() const { return handle_.load(); }

 private:
  static void Call(void* self, UINT msg, WPARAM wParam, LPARAM) {
    auto* counter = static_cast<StatusCounter*>(self);
    if (msg != msgTriggerStatus) return;
    counter->handle_ = wParam;
    ++counter->count_;
  }
  std::atomic<int> count_{0};
  std::atomic<WPARAM> handle_{0};
};

class UartEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(d.OpenPort(port.deviceName().c_str(), 9600, true, true, 4096, 4096, 2, 8, 0), 0);
    d.RegisterEventHandler(status.Event(), false);
  }
  void TearDown() override { d.DeregisterEventHandler(status.Event()); }
  // Waits until the dispatcher's image has the bit (seen by a status trigger
  // watching it, so that no read of the lines here takes the change first).
  bool ImageGets(std::uint8_t bit) {
    const int before = status.Count();
    if (d.AddStatusTrigger(stModem, static_cast<std::uint16_t>(bit << 8)) <= 0) return false;
    return PumpUntil([&] { return status.Count() > before; });
  }

  FakeUart uart;
  test::PtyPort port;
  TApdWin32Dispatcher d{nullptr, uart};
  StatusCounter status;
};

TEST_F(UartEngine, LineChangesReachTheModemStatusWithTheirChangeBits) {
  uart.SetLines(TIOCM_CTS | TIOCM_CD);
  ASSERT_TRUE(ImageGets(msDeltaDcd));
  EXPECT_EQ(d.ReadModemStatus(0xF0), msCts | msDcd | msDeltaCts | msDeltaDcd);
  EXPECT_EQ(d.ReadModemStatus(0xFF), msCts | msDcd) << "a clearing read clears the change bits";

  uart.SetLines(TIOCM_CD | TIOCM_DSR);
  ASSERT_TRUE(ImageGets(msDeltaDsr));
  EXPECT_EQ(d.ReadModemStatus(0xF0), msDsr | msDcd | msDeltaDsr | msDeltaCts);

  // A whole ring between two looks at the lines: the driver counted it.
  uart.Pulse(TIOCM_RI);
  ASSERT_TRUE(ImageGets(msTrailingRi)) << "the ring was not seen";
  EXPECT_EQ(d.ReadModemStatus(0xF0), msDsr | msDcd | msTrailingRi);
  EXPECT_EQ(d.ReadModemStatus(0xFF), msDsr | msDcd);
}

TEST_F(UartEngine, AModemStatusTriggerFiresOnlyForTheWatchedLine) {
  // DSR watched (high byte), expected low (low byte): raising it fires.
  const int handle = d.AddStatusTrigger(stModem, static_cast<std::uint16_t>(msDsr << 8));
  ASSERT_GT(handle, 0);
  uart.SetLines(TIOCM_CTS);
  ASSERT_TRUE(ImageGets(msCts));
  EXPECT_EQ(status.Count(), 1) << "fired for a line it does not watch";
  uart.SetLines(TIOCM_CTS | TIOCM_DSR);
  ASSERT_TRUE(PumpUntil([&] { return status.Count() == 2; }));
  EXPECT_EQ(status.LastHandle(), static_cast<WPARAM>(handle));
}

TEST_F(UartEngine, BreaksAndLineErrorsReachGetLineErrorByPriority) {
  uart.Count({.overrun = 1, .brk = 1});
  int first = 0;
  ASSERT_TRUE(PumpUntil([&] { return (first = d.GetLineError()) != 0; }));
  EXPECT_EQ(first, 2) << "overrun before break";
  EXPECT_EQ(d.GetLineError(), 9) << "the break stays";
  EXPECT_TRUE(d.CheckLineBreak());
  EXPECT_EQ(d.GetLineError(), 0);

  uart.Count({.frame = 2, .parity = 1});
  ASSERT_TRUE(PumpUntil([&] { return (first = d.GetLineError()) != 0; }));
  EXPECT_EQ(first, 3) << "parity before framing";
  EXPECT_EQ(d.GetLineError(), 0) << "one read clears all four error bits";
  EXPECT_FALSE(d.CheckLineBreak());
}

TEST_F(UartEngine, ALineErrorTriggerFiresWithTheErrorsSeen) {
  const int handle = d.AddStatusTrigger(stLine, leFraming | leParity);
  uart.Count({.overrun = 1});  // not watched
  uart.Count({.frame = 1});
  ASSERT_TRUE(PumpUntil([&] { return status.Count() == 1; }));
  EXPECT_EQ(status.LastHandle(), static_cast<WPARAM>(handle));
  TTriggerSave saved;
  d.SaveTriggers(saved);
  // The trigger's value becomes the errors that were pending.
  EXPECT_NE(saved.StatusTriggers->at(0).Value & leFraming, 0);
  TApdBaseDispatcher::FreeSavedTriggers(saved);
}

TEST_F(UartEngine, DtrAndRtsFollowTheWantedLevels) {
  EXPECT_EQ(uart.DrivenLines(), TIOCM_DTR | TIOCM_RTS) << "raised by the open";
  EXPECT_EQ(d.DriveDTR(false), 0);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_RTS);
  // A settings write puts the wanted levels back.
  EXPECT_EQ(d.SetLine(19200, 5, 3, 9), 0);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_RTS);
  uart.Fail(TIOCMBIS, EIO);
  EXPECT_EQ(d.DriveDTR(true), errBadArgument);
  EXPECT_EQ(uart.DrivenLines(), TIOCM_RTS);
}

TEST_F(UartEngine, Rs485ModeIsTheDriversWhileOnAndBytesStillGoOut) {
  ASSERT_EQ(d.SwitchRS485(true), 0);
  ASSERT_EQ(d.SetHardwareFlow(100, 10, 0), 0);
  EXPECT_NE(uart.Rs485().flags & SER_RS485_ENABLED, 0u);
  EXPECT_NE(uart.Rs485().flags & SER_RS485_RTS_ON_SEND, 0u);
  ASSERT_EQ(d.PutBlock("485", 3), 0);
  EXPECT_EQ(port.pty().ReadExactly(3), "485");

  ASSERT_EQ(d.SwitchRS485(false), 0);
  ASSERT_EQ(d.SetHardwareFlow(100, 10, 0), 0);
  EXPECT_EQ(uart.Rs485().flags & SER_RS485_ENABLED, 0u);
}

}  // namespace
}  // namespace vk
