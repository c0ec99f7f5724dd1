// The dispatcher over a scripted device: open and close, line settings and
// flow control, the output and input rings, line errors and modem status,
// notifications, triggers, and a device that goes away.

#include "dispatcher/dispatcher.h"
#include "errors/error_codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "errors/exceptions.h"
#include "errors/serial_layer.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_dir.h"

namespace vk {
namespace {

using test::FakeDevice;
using test::MethodHandler;
using test::WaitUntil;
using test::WindowThread;
using namespace std::chrono_literals;

// One notification as a handler saw it.
struct Seen {
  // The message and both parameters are kept as the dispatch thread delivered them, so tests can
  // compare wParam with the announced byte count or a trigger handle, and the upper 16 bits of
  // lParam with the port's registry index.
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::string read;  // bytes the handler took with GetChar
};

// Collects notifications from the dispatch thread.
class Recorder {
 public:
  // Returns a copy taken under the lock, so the test thread can walk the result while handlers
  // keep appending.
  std::vector<Seen> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  // Tests poll this from WaitUntil while handlers add on another thread, so it takes the lock too.
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return notes_.size();
  }
  // Called from handler code on whichever thread delivers the notification; the lock orders it
  // against Notes and Count.
  void Add(Seen seen) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(seen));
  }

 private:
  // Guards notes_, which the test thread reads while the delivering thread writes.
  std::mutex mutex_;
  std::vector<Seen> notes_;
};

// A handler that reads up to `limit` announced bytes and records what it saw.
MethodHandler::Fn Reader(FakeDevice& port, Recorder& recorder, std::size_t limit) {
  // The lambda keeps references to port and recorder, so both must outlive every registration of
  // the returned handler.
  return [&port, &recorder, limit](UINT msg, WPARAM w, LPARAM l) {
    std::string read;
    std::uint8_t c = 0;
    // The message check comes first, so any notification other than an avail announcement is
    // recorded with an empty read and consumes nothing. Reading stops at limit, when CharReady
    // reports an empty ring, or when GetChar fails. With limit 0 the handler only records and
    // leaves the tail where it was.
    while (msg == msgTriggerAvail && read.size() < limit && port.CharReady() && port.GetChar(c) == 0) {
      read += static_cast<char>(c);
    }
    recorder.Add({msg, w, l, read});
  };
}

// Byte i is i*7 mod 251, so Pattern(n, from) equals the part of a longer pattern that starts at
// index from. For example, Pattern(2, 36) gives 252 mod 251 = 1 and 259 mod 251 = 8. Tests use the
// offset to describe one stream that is split over several arrivals or reads.
std::string Pattern(std::size_t n, std::size_t from = 0) {
  std::string bytes;
  for (std::size_t i = from; i < from + n; ++i) bytes += static_cast<char>(i * 7 % 251);
  return bytes;
}

// A window procedure that reads up to `limit` announced bytes and notes,
// under `mutex`, its name and what it read.
using WindowCalls = std::vector<std::pair<char, std::string>>;
// Unlike Reader, the loop does not ask CharReady first and stops only at limit or when GetChar
// fails. The mutex is taken only to record, after reading, so calls holds the windows in the order
// they finished.
WindowThread::Proc WindowReader(FakeDevice& port, std::mutex& mutex, WindowCalls& calls, char name,
                                std::size_t limit) {
  return [&port, &mutex, &calls, name, limit](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    // Every other message is answered with 0 and left out of calls, so only avail announcements
    // appear in the expectations.
    if (msg != msgTriggerAvail) return 0;
    std::string read;
    std::uint8_t c = 0;
    while (read.size() < limit && port.GetChar(c) == 0) read += static_cast<char>(c);
    std::lock_guard lock(mutex);
    calls.emplace_back(name, read);
    return 0;
  };
}

// A window procedure that does not answer its first notification until
// `release` is set (a hang guard ends it after 30 s).
WindowThread::Proc HangsInItsFirstNotification(std::atomic<bool>& release) {
  // The call counter lives in a shared_ptr, so every copy of the returned procedure counts into
  // the same number. Only the call that finds the count at 0 blocks; every later call returns at
  // once.
  auto calls = std::make_shared<std::atomic<int>>(0);
  return [&release, calls](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail && (*calls)++ == 0) WaitUntil([&] { return release.load(); }, 30s);
    return 0;
  };
}

// ---- Open and close

TEST(DispatcherOpen, AppliesTheLineAndStartsThreeThreads) {
  FakeDevice port;
  // Opened at 9600 with the default output ring; everything below reads the state of that open.
  ASSERT_EQ(port.Open(9600), 0);
  const TDeviceControlBlock block = port.DeviceBlock();
  EXPECT_EQ(block.BaudRate, 9600u);
  EXPECT_EQ(block.ByteSize, 8);
  EXPECT_EQ(block.Parity, 0);
  // Open asks for eight data bits, no parity and two stop bits.
  EXPECT_EQ(block.StopBits, kTwoStopBits);
  // dcbBinary and dcbTxContinueOnXoff must both be set, while dcbParityCheck, dcbDsrSensitivity
  // and dcbNull must all be clear.
  EXPECT_EQ(block.Flags & (dcbBinary | dcbTxContinueOnXoff), dcbBinary | dcbTxContinueOnXoff);
  EXPECT_EQ(block.Flags & (dcbParityCheck | dcbDsrSensitivity | dcbNull), 0u);
  // The rate must also have been handed to the device itself, not only written into the block.
  EXPECT_EQ(port.LastBaud, 9600u);
  // Open must have raised both DTR and RTS through escape functions. The escape log keeps every
  // escape in order, so find is enough whatever else was sent.
  const std::vector<int> escapes = port.Escapes();
  EXPECT_NE(std::find(escapes.begin(), escapes.end(), escSetDtr), escapes.end());
  EXPECT_NE(std::find(escapes.begin(), escapes.end(), escSetRts), escapes.end());
  EXPECT_TRUE(port.ThreadsRunning());
  // Three threads per open port: the event, dispatch and writer threads, all counted in
  // LiveThreads.
  EXPECT_EQ(port.LiveThreads(), 3);
  EXPECT_TRUE(port.BuffersAllocated());

  // ClosePort stops and joins every thread, frees both rings and resets the device handle to -1,
  // so a later Open starts from nothing.
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_FALSE(port.ThreadsRunning());
  EXPECT_EQ(port.LiveThreads(), 0);
  EXPECT_FALSE(port.BuffersAllocated());
  EXPECT_EQ(port.DeviceHandle(), -1);
}

TEST(DispatcherOpen, FailureGivesTheNegatedSystemErrorAndLeavesNothingRunning) {
  // Two different system error values, each tried on a fresh port. Open returns the error negated,
  // for instance -5 for 5, and starts no thread and allocates no ring.
  for (std::uint32_t error : {2u, 5u}) {
    FakeDevice port;
    port.FailOpenWith(error);
    EXPECT_EQ(port.Open(), -static_cast<int>(error));
    EXPECT_FALSE(port.ThreadsRunning());
    EXPECT_FALSE(port.BuffersAllocated());
  }
}

// Written accumulates across opens of the same fake device, so after round i it holds 2*(i+1)
// bytes: 2, then 4, then 6. Each round proves that the reopened writer thread really sends.
TEST(DispatcherOpen, ReopensAfterAClose) {
  FakeDevice port;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(port.Open(), 0);
    ASSERT_EQ(port.PutBlock("hi", 2), 0);
    ASSERT_TRUE(WaitUntil([&] { return port.Written().size() == 2u * (i + 1); }));
    ASSERT_EQ(port.ClosePort(), 0);
  }
}

// Each entry point of a port that was never opened answers with its own code and touches no ring.
// Closing such a port still succeeds.
TEST(DispatcherOpen, AClosedPortQueuesAndYieldsNothing) {
  FakeDevice port;
  std::uint8_t c = 0;
  EXPECT_EQ(port.PutChar('x'), errCommNotOpen);
  EXPECT_EQ(port.GetChar(c), errBufferIsEmpty);
  EXPECT_EQ(port.GetBlock(&c, 1), errGetBlockFail);
  EXPECT_FALSE(port.CharReady());
  EXPECT_EQ(port.InputUsed(), 0u);
  EXPECT_EQ(port.ClosePort(), 0);
}

// The second Open is refused with errAlreadyOpen and leaves the threads of the first one running.
TEST(DispatcherOpen, OpeningAnOpenPortIsRefused) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(port.Open(), errAlreadyOpen);
  EXPECT_TRUE(port.ThreadsRunning());
}

// Calling StartDispatcher on an open port raises EAPDException with exactly this message. The
// count stays at three, so no fourth thread was started.
TEST(DispatcherThreads, StartingAStartedDispatcherRaises) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  try {
    port.StartDispatcher();
    FAIL() << "no exception";
  } catch (const EAPDException& e) {
    EXPECT_STREQ(e.what(), "Dispatcher already started");
  }
  EXPECT_EQ(port.LiveThreads(), 3);
}

// The installed handler receives the message of the exception that ended the thread. The mutex
// guards told because the handler runs on the failing thread.
TEST(DispatcherThreads, AThreadEndedByAnExceptionStillReportsItsEnd) {
  std::mutex mutex;
  std::string told;
  test::ScopedThreadErrorHandler recorder([&](const std::string& message) {
    std::lock_guard lock(mutex);
    told = message;
  });
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  // Only the event thread ends: LiveThreads drops to 2 while ThreadsRunning stays true. ClosePort
  // must still stop and join the two threads that remain.
  port.ThrowInEventWait();
  ASSERT_TRUE(WaitUntil([&] { return port.LiveThreads() == 2; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, "event wait failed unexpectedly");
  }
  EXPECT_TRUE(port.ThreadsRunning());
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_EQ(port.LiveThreads(), 0);
  EXPECT_FALSE(port.ThreadsRunning());
}

TEST(DispatcherThreads, AThreadEndedByAnExceptionIsLoggedAndTheWindowsAreTold) {
  SerialLayerScope layer(DispatcherRegistrySteps());  // the log's names
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  // Logging is switched on before the fault so that the thread's exit entry can be found in the
  // dump below.
  ASSERT_EQ(port.InitLogging(10000), 0);
  std::atomic<int> notices{0};
  std::atomic<WPARAM> reason{0};
  std::atomic<LPARAM> lParam{0};
  // The window records the reason, lParam and number of msgDeviceGone notices. They are atomics
  // because the window thread writes them while the test thread reads them.
  WindowThread window([&](UINT msg, WPARAM w, LPARAM l) -> platform::LRESULT {
    if (msg == msgDeviceGone) {
      reason = w;
      lParam = l;
      ++notices;
    }
    return 0;
  });
  port.RegisterWindowHandler(window.Handle());
  // No error handler is installed: the default is to tell, not only to print.
  port.ThrowInEventWait();
  ASSERT_TRUE(WaitUntil([&] { return notices.load() == 1; })) << "the window never learnt it";
  EXPECT_EQ(reason.load(), dgThreadFault);
  // lParam carries the registry index in its upper 16 bits and zero below, so for index 1 it is
  // 0x10000.
  EXPECT_EQ(static_cast<std::uint32_t>(lParam.load()), static_cast<std::uint32_t>(port.RegistryIndex()) << 16);
  // The fault is told with msgDeviceGone and dgThreadFault, yet IsDeviceGone stays false because
  // only a thread ended.
  EXPECT_FALSE(port.IsDeviceGone()) << "the device itself is still there";

  test::TempDir dir;
  ASSERT_EQ(port.DumpLog(dir / "fault.log", false), 0);
  const std::string log = test::ReadFile(dir / "fault.log");
  // The second search starts at the exit entry, so the message must belong to that entry or follow
  // it; an earlier line would not count.
  const std::size_t entry = log.find("Thread    Exit");
  ASSERT_NE(entry, std::string::npos) << log;
  EXPECT_NE(log.find("event wait failed", entry), std::string::npos) << log;
  port.DeregisterWindowHandler(window.Handle());
  EXPECT_EQ(port.ClosePort(), 0);
  // Still only one notice after deregistering and closing: stopping the remaining threads told the
  // window nothing more.
  EXPECT_EQ(notices.load(), 1);
}

TEST(DispatcherRegistry, ReusesTheFirstEmptySlotAndDropsTrailingOnes) {
  // The registry is shared by every dispatcher in the process, so this test only holds when every
  // port of earlier tests has been destroyed.
  ASSERT_EQ(DispatcherRegistrySize(), 0);  // every earlier dispatcher is gone
  auto first = std::make_unique<FakeDevice>();
  auto second = std::make_unique<FakeDevice>();
  EXPECT_EQ(first->RegistryIndex(), 0);
  EXPECT_EQ(second->RegistryIndex(), 1);
  {
    // The registry lock is held while both slots are read, so no other dispatcher can change them
    // in between.
    platform::CriticalSectionLock hold(DispatcherRegistryLock());
    EXPECT_EQ(DispatcherAt(0), first.get());
    EXPECT_EQ(DispatcherAt(1), second.get());
  }
  // Freeing the first port empties slot 0, but the size stays 2 because the slot after it is still
  // taken.
  first.reset();
  EXPECT_EQ(DispatcherAt(0), nullptr);
  EXPECT_EQ(DispatcherRegistrySize(), 2);
  // A new dispatcher takes the first empty slot, 0, rather than a new slot 2.
  FakeDevice third;
  EXPECT_EQ(third.RegistryIndex(), 0);
  // With slot 1 freed and slot 0 held by third, the empty trailing slot is dropped and the size
  // shrinks to 1. An index past the end or below zero yields nullptr.
  second.reset();
  EXPECT_EQ(DispatcherRegistrySize(), 1);
  EXPECT_EQ(DispatcherAt(1), nullptr);
  EXPECT_EQ(DispatcherAt(-1), nullptr);
}

// ---- Line settings

class LineTest : public ::testing::Test {
 protected:
  // An ASSERT inside SetUp ends the test before its body runs if opening fails.
  void SetUp() override { ASSERT_EQ(port.Open(9600), 0); }
  FakeDevice port;
};

// SetLine is called once with exactly the values Open chose, and once with 0, 5, 3 and 9, which
// keep rate, parity, stop bits and data bits as they are. Neither call may write the settings to
// the device.
TEST_F(LineTest, CurrentValuesAndKeepCodesTouchNothing) {
  const int writes = port.SettingsWrites();
  EXPECT_EQ(port.SetLine(9600, 0, 2, 8), 0);
  EXPECT_EQ(port.SetLine(0, 5, 3, 9), 0);
  EXPECT_EQ(port.SettingsWrites(), writes);
}

// One row: the stop bits and data bits passed to SetLine, and the stop-bit and byte-size codes the
// device block must then hold.
struct StopRow {
  const char* name;
  std::uint32_t stopBits;
  std::uint32_t dataBits;
  std::uint8_t deviceStop;
  std::uint8_t deviceBits;
};

class StopBitsTest : public LineTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopBitsTest, DeviceStopBits) {
  const StopRow& row = GetParam();
  // Baud 0 and parity 5 keep the rate and parity, so each row changes only stop bits and data
  // bits.
  ASSERT_EQ(port.SetLine(0, 5, row.stopBits, row.dataBits), 0);
  EXPECT_EQ(port.DeviceBlock().StopBits, row.deviceStop);
  EXPECT_EQ(port.DeviceBlock().ByteSize, row.deviceBits);
}

// In these rows, 0 and 1 stop bits mean one stop bit and values above three mean two. 9 data bits
// keep the byte size at 8. With 5 data bits the device gets kOne5StopBits, both when 2 is asked
// and when the keep code 3 holds the two stop bits set at open.
INSTANTIATE_TEST_SUITE_P(Rows, StopBitsTest,
                         ::testing::Values(StopRow{"zero_is_one", 0, 9, kOneStopBit, 8},
                                           StopRow{"one", 1, 9, kOneStopBit, 8},
                                           StopRow{"above_three_is_two", 7, 9, kTwoStopBits, 8},
                                           StopRow{"five_bits_keep_stop", 3, 5, kOne5StopBits, 5},
                                           StopRow{"five_bits_two_stop", 2, 5, kOne5StopBits, 5},
                                           StopRow{"seven_bits_one_stop", 1, 7, kOneStopBit, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// Parity 2, 7 data bits and one stop bit must come back from GetLine as the same numbers, and the
// new rate must also reach the device itself.
TEST_F(LineTest, ChangesReachTheDeviceAndGetLineReadsThemBack) {
  ASSERT_EQ(port.SetLine(19200, 2, 1, 7), 0);
  std::uint32_t baud = 0, parity = 0, bits = 0, stop = 0;
  ASSERT_EQ(port.GetLine(baud, parity, bits, stop), 0);
  EXPECT_EQ(baud, 19200u);
  EXPECT_EQ(parity, 2u);
  EXPECT_EQ(bits, 7u);
  EXPECT_EQ(stop, 1u);
  EXPECT_EQ(port.LastBaud, 19200u);
}

// The device block is given a rate code instead of a rate. GetLine reports 9600 for it, and the
// stop bits still read as 2 from the open.
TEST_F(LineTest, GetLineTranslatesRateCodes) {
  TDeviceControlBlock block = port.DeviceBlock();
  block.BaudRate = 0xFF16;
  port.SetDeviceBlock(block);
  std::uint32_t baud = 0, parity = 0, bits = 0, stop = 0;
  ASSERT_EQ(port.GetLine(baud, parity, bits, stop), 0);
  EXPECT_EQ(baud, 9600u);
  EXPECT_EQ(stop, 2u);
}

// BaudFromCode maps the listed codes to rates. 0xFF19 and 0xFF28 are returned unchanged, as is any
// plain rate such as 57600.
TEST(BaudCodes, Table) {
  EXPECT_EQ(BaudFromCode(0xFEFF), 115200u);
  EXPECT_EQ(BaudFromCode(0xFF10), 110u);
  EXPECT_EQ(BaudFromCode(0xFF1B), 38400u);
  EXPECT_EQ(BaudFromCode(0xFF27), 256000u);
  EXPECT_EQ(BaudFromCode(0xFF19), 0xFF19u);  // a dash: the value is the rate
  EXPECT_EQ(BaudFromCode(0xFF28), 0xFF28u);
  EXPECT_EQ(BaudFromCode(57600), 57600u);
}

// ---- Flow control

TEST_F(LineTest, FlowLimitsAreChecked) {
  // Each of these calls returns errBadArgument before any settings write. One gives a first limit
  // below the second (100 against 200), one a first limit above 4096, and one the same reversed
  // order for software flow.
  const int writes = port.SettingsWrites();
  EXPECT_EQ(port.SetHardwareFlow(100, 200, hfUseRts), errBadArgument);
  EXPECT_EQ(port.SetHardwareFlow(4097, 0, hfUseRts), errBadArgument);
  EXPECT_EQ(port.SetSoftwareFlow(100, 200, sfReceiveFlow), errBadArgument);
  EXPECT_EQ(port.SettingsWrites(), writes);
}

TEST_F(LineTest, HardwareFlowSetsHandshakeAndLimits) {
  // The first limit is stored as the space left out of 4096: XoffLim = 4096 - 3686 = 410. The
  // second goes to XonLim as it is. hfUseRts selects the RTS handshake, hfRequireCts turns on CTS
  // output flow, and DTR stays enabled.
  ASSERT_EQ(port.SetHardwareFlow(3686, 409, hfUseRts | hfRequireCts), 0);
  const TDeviceControlBlock block = port.DeviceBlock();
  EXPECT_EQ(block.Flags & dcbRtsControlMask, dcbRtsHandshake);
  EXPECT_EQ(block.Flags & dcbDtrControlMask, dcbDtrEnable);
  EXPECT_NE(block.Flags & dcbOutxCtsFlow, 0u);
  EXPECT_EQ(block.XoffLim, 4096 - 3686);
  EXPECT_EQ(block.XonLim, 409);
  // RTS belongs to the handshake now.
  const std::size_t escapes = port.Escapes().size();
  // While the handshake owns RTS, DriveRTS returns 1 and sends no escape.
  EXPECT_EQ(port.DriveRTS(false), 1);
  EXPECT_EQ(port.Escapes().size(), escapes);
  std::uint32_t hw = 0, sw = 0;
  char xon = 0, xoff = 0;
  ASSERT_EQ(port.GetFlowOptions(hw, sw, xon, xoff), 0);
  EXPECT_EQ(hw, hfUseRts | hfRequireCts);
  EXPECT_EQ(sw, 0u);

  // Clearing hardware flow puts RTS back to plain enable. After that DriveRTS(false) works,
  // returns 0 and sends escClrRts.
  ASSERT_EQ(port.SetHardwareFlow(0, 0, 0), 0);
  EXPECT_EQ(port.DeviceBlock().Flags & dcbRtsControlMask, dcbRtsEnable);
  EXPECT_EQ(port.DriveRTS(false), 0);
  EXPECT_EQ(port.Escapes().back(), escClrRts);
}

TEST_F(LineTest, SoftwareFlowDirectionsAndCharacters) {
  // Receive and transmit flow are both turned on. GetFlowOptions reports the characters 17 and 19
  // when none were set, and XoffLim is 4096 - 3072 = 1024, as for hardware flow.
  ASSERT_EQ(port.SetSoftwareFlow(3072, 1024, sfReceiveFlow | sfTransmitFlow), 0);
  std::uint32_t hw = 0, sw = 0;
  char xon = 0, xoff = 0;
  ASSERT_EQ(port.GetFlowOptions(hw, sw, xon, xoff), 0);
  EXPECT_EQ(sw, sfReceiveFlow | sfTransmitFlow);
  EXPECT_EQ(xon, 17);
  EXPECT_EQ(xoff, 19);
  EXPECT_EQ(port.DeviceBlock().XoffLim, 4096 - 3072);
  // SetFlowChars overwrites both characters in the block; SoftwareFlowOff then clears both
  // software directions.
  ASSERT_EQ(port.SetFlowChars('A', 'B'), 0);
  EXPECT_EQ(port.DeviceBlock().XonChar, 'A');
  EXPECT_EQ(port.DeviceBlock().XoffChar, 'B');
  ASSERT_EQ(port.SoftwareFlowOff(), 0);
  ASSERT_EQ(port.GetFlowOptions(hw, sw, xon, xoff), 0);
  EXPECT_EQ(sw, 0u);
}

// ---- Line errors and modem status

struct LineErrorRow {
  // One row: the error bits placed on the port, and the codes returned by two GetLineError calls
  // in a row.
  const char* name;
  std::uint32_t bits;
  int first;
  int second;
};

class LineErrorTest : public ::testing::TestWithParam<LineErrorRow> {};

// The port is never opened, so GetLineError works on LineErrorBits alone.
TEST_P(LineErrorTest, FirstByPriorityThenTheBreak) {
  const LineErrorRow& row = GetParam();
  FakeDevice port;
  port.LineErrorBits = row.bits;
  EXPECT_EQ(port.GetLineError(), row.first);
  EXPECT_EQ(port.GetLineError(), row.second);
}

// The rows give this priority: overflow 1, overrun 2, parity 3, framing 4, break 9. After the
// first read the other error bits are gone; overflow_first reads 0 next although overrun and
// parity were set. A break stays and is reported by every later read.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineErrorTest,
    ::testing::Values(LineErrorRow{"overflow_first", leRxOverflow | leOverrun | leParity, 1, 0},
                      LineErrorRow{"overrun_then_break", leOverrun | leBreak, 2, 9},
                      LineErrorRow{"parity_over_framing", leParity | leFraming, 3, 0},
                      LineErrorRow{"framing", leFraming, 4, 0},
                      LineErrorRow{"break_stays", leBreak, 9, 9},
                      LineErrorRow{"none", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake device raises the errors while the port is open. Each must show in LineErrorBits before
// the next is raised, and the status refresh caused by PutChar must not clear them.
TEST(LineErrors, DeviceErrorsAccumulateUntilRead) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  port.RaiseLineErrors(leFraming);
  ASSERT_TRUE(WaitUntil([&] { return port.LineErrorBits.load() & leFraming; }));
  port.RaiseLineErrors(leBreak);
  ASSERT_TRUE(WaitUntil([&] { return port.LineErrorBits.load() & leBreak; }));
  // A later status refresh on the output path keeps what was accumulated.
  ASSERT_EQ(port.PutChar('x'), 0);
  // Framing wins over the break. CheckLineBreak then reports the break once and clears it, so the
  // next GetLineError finds nothing.
  EXPECT_EQ(port.GetLineError(), 4);
  EXPECT_TRUE(port.CheckLineBreak());
  EXPECT_FALSE(port.CheckLineBreak());
  EXPECT_EQ(port.GetLineError(), 0);
}

// Raising CTS and DCD sets both the line bits and their change bits. The status is read under
// StateLock because another thread writes it.
TEST(ModemStatus, ChangeBitsAccumulateUntilAClearingRead) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  port.SetModemLines(msCts | msDcd);
  ASSERT_TRUE(WaitUntil([&] {
    platform::CriticalSectionLock hold(port.StateLock);
    return port.ModemStatus == (msCts | msDcd | msDeltaCts | msDeltaDcd);
  }));
  // The first read returns the change bits as well. The second returns only the line states, so
  // the first read cleared the change bits.
  EXPECT_EQ(port.ReadModemStatus(0xF0), msCts | msDcd | msDeltaCts | msDeltaDcd);
  EXPECT_EQ(port.ReadModemStatus(0xFF), msCts | msDcd);
  // After the ring line is added, some later read must report msTrailingRi.
  port.SetModemLines(msCts | msDcd | msRing);
  ASSERT_TRUE(WaitUntil([&] { return (port.ReadModemStatus(0xFF) & msTrailingRi) != 0; }));
}

// ---- Output ring

TEST(OutputRing, ExactFitMarksItFullAndOneMoreByteIsRefused) {
  // A 16-byte output ring with device writes held, so queued bytes stay in the ring until they are
  // released.
  FakeDevice port;
  ASSERT_EQ(port.Open(9600, 16), 0);
  port.HoldWrites(true);
  const std::string ten = "0123456789";
  ASSERT_EQ(port.PutBlock(ten.data(), 10), 0);
  // Ten bytes are queued. Seven more would need 17 places, so the whole block is refused and
  // nothing is added. Six more then fill the ring exactly.
  EXPECT_EQ(port.PutBlock("abcdefg", 7), errOutputBufferTooSmall);
  EXPECT_EQ(port.OutputUsed(), 10u);
  ASSERT_EQ(port.PutBlock("abcdef", 6), 0);
  EXPECT_EQ(port.OutputUsed(), 16u);
  EXPECT_EQ(port.OutputFree(), 0u);
  {
    // OutFull is read under OutputLock, the lock that guards the output ring.
    platform::CriticalSectionLock hold(port.OutputLock);
    EXPECT_TRUE(port.OutFull);
  }
  // A full ring refuses even a single byte.
  EXPECT_EQ(port.PutChar('!'), errOutputBufferTooSmall);
  port.HoldWrites(false);
  // The device has the bytes before the writer moves the tail past them.
  ASSERT_TRUE(WaitUntil([&] { return port.OutputUsed() == 0; }));
  EXPECT_EQ(port.Written(), "0123456789abcdef");
}

// A ring of size 0 is still allocated and the port opens. Every byte is refused, while an empty
// block and a flush both succeed.
TEST(OutputRing, OfSizeZeroOpensAndRefusesEveryBlock) {
  FakeDevice port;
  ASSERT_EQ(port.Open(9600, 0), 0);
  EXPECT_TRUE(port.BuffersAllocated());
  EXPECT_EQ(port.PutChar('x'), errOutputBufferTooSmall);
  EXPECT_EQ(port.PutBlock("", 0), 0);
  EXPECT_EQ(port.OutputUsed(), 0u);
  EXPECT_EQ(port.OutputFree(), 0u);
  EXPECT_EQ(port.FlushOutBuffer(), 0);
  // Input is not affected.
  port.Arrive("in");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
  std::uint8_t c = 0;
  EXPECT_EQ(port.GetChar(c), 0);
  EXPECT_EQ(c, 'i');
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_FALSE(port.BuffersAllocated());
  // Written stays empty because no byte could pass through the zero-sized ring.
  EXPECT_TRUE(port.Written().empty());
}

TEST(OutputRing, AWrappedRingGoesOutAsOneLinearisedRun) {
  FakeDevice port;
  ASSERT_EQ(port.Open(9600, 16), 0);
  // Each release ends one entry in Runs. The first two releases end runs of four bytes, ABCD and
  // EFGH.
  port.HoldWrites(true);
  ASSERT_EQ(port.PutBlock("ABCDEFGHIJKL", 12), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.WritePending(); }));
  port.ReleaseRun(4);
  ASSERT_TRUE(WaitUntil([&] { return port.Runs().size() == 1 && port.WritePending(); }));
  // Tail 4, head 12: six more bytes wrap the head to 2.
  ASSERT_EQ(port.PutBlock("mnopqr", 6), 0);
  port.ReleaseRun(4);
  ASSERT_TRUE(WaitUntil([&] { return port.Runs().size() == 2 && port.WritePending(); }));
  // After EFGH the tail is at 8 and the head at 2. Places 8 to 15 hold IJKLmnop and places 0 to 1
  // hold qr, and the last run carries all ten bytes, in order, as one write.
  port.ReleaseRun(0);
  ASSERT_TRUE(WaitUntil([&] { return port.Runs().size() == 3; }));
  EXPECT_EQ(port.Runs(), (std::vector<std::string>{"ABCD", "EFGH", "IJKLmnopqr"}));
  port.HoldWrites(false);
}

// The flush empties the ring while the writer waits on its write, and counts one output purge. The
// writer must then be free again: the next block is written alone, and abc never reaches the
// device.
TEST(OutputRing, FlushWhileAWriteIsPendingReleasesTheWriter) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  port.HoldWrites(true);
  ASSERT_EQ(port.PutBlock("abc", 3), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.WritePending(); }));
  EXPECT_EQ(port.FlushOutBuffer(), 0);
  EXPECT_EQ(port.OutputUsed(), 0u);
  EXPECT_EQ(port.OutputPurges(), 1);
  port.HoldWrites(false);
  ASSERT_EQ(port.PutBlock("xyz", 3), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.Written() == "xyz"; }));
}

// While the device refuses writes, PutBlock reports errPutBlockFail and leaves the ring empty. An
// empty block still succeeds because nothing needs to be sent.
TEST(OutputRing, ARefusedBlockIsReportedAndNotQueued) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  port.RefuseWrites(true);
  EXPECT_EQ(port.PutBlock("abc", 3), errPutBlockFail);
  EXPECT_EQ(port.OutputUsed(), 0u);
  EXPECT_EQ(port.PutBlock("", 0), 0);
}

// Without the device's automatic RTS toggle, RS-485 mode needs the UART base address. Until the
// address is known, a block is refused and not queued.
TEST(OutputRing, Rs485WithoutAutomaticToggleNeedsTheBaseAddress) {
  FakeDevice port;
  port.SetAutoRtsToggle(false);
  ASSERT_EQ(port.Open(), 0);
  ASSERT_EQ(port.SwitchRS485(true), 0);
  EXPECT_EQ(port.PutBlock("a", 1), errBaseAddressNotSet);
  EXPECT_EQ(port.OutputUsed(), 0u);

  port.SetBaseAddress(0x3F8);
  port.ClearEscapes();  // opening the port drove RTS already
  // Switching again after the address is set asks the device for it with one escape and stores the
  // answer in UartBaseAddress.
  ASSERT_EQ(port.SwitchRS485(true), 0);
  EXPECT_EQ(port.UartBaseAddress, 0x3F8);
  EXPECT_EQ(port.Escapes(), std::vector<int>{escGetBaseAddress});

  // RTS goes up before the block reaches the device and down once it is sent.
  port.ClearEscapes();
  port.HoldWrites(true);
  ASSERT_EQ(port.PutBlock("a", 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.WritePending(); }));
  EXPECT_EQ(port.Escapes(), std::vector<int>{escSetRts}) << "RTS must be up while the block waits";
  EXPECT_EQ(port.Written(), "");
  port.ReleaseRun();
  ASSERT_TRUE(WaitUntil([&] { return port.Escapes().size() >= 2; }));
  EXPECT_EQ(port.Escapes(), (std::vector<int>{escSetRts, escClrRts}));
  EXPECT_EQ(port.Written(), "a");
}

// ---- Input ring and notifications

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port.Open(), 0); }
  FakeDevice port;
  Recorder recorder;
};

// The stream is 100 bytes longer than the input ring. Once the ring is full the device keeps the
// surplus, and later idle passes must not read it.
TEST_F(InputTest, AFullRingWaitsForAConsumerAndTheSurplusFollowsInOrder) {
  const std::string stream = Pattern(kInputBufferSize + 100);
  port.Arrive(stream);
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == kInputBufferSize; }));
  EXPECT_TRUE(port.CharReady());
  EXPECT_EQ(port.DeviceHolds(), 100u);
  // The check below follows a dispatcher pass that began after this mark.
  const auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(port.DeviceHolds(), 100u) << "idle ticks read more into a full ring";

  std::string read;
  std::uint8_t c = 0;
  // Taking 100 bytes frees 100 places. The device's 100 bytes are then read in, so the ring is
  // full again and the device holds none.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(port.GetChar(c), 0);
    read += static_cast<char>(c);
  }
  ASSERT_TRUE(WaitUntil([&] { return port.DeviceHolds() == 0 && port.InputUsed() == kInputBufferSize; }));
  while (port.GetChar(c) == 0) read += static_cast<char>(c);
  EXPECT_EQ(read, stream);
  EXPECT_EQ(port.GetChar(c), errBufferIsEmpty);
  EXPECT_FALSE(port.CharReady());
}

// 20000 bytes arrive before any handler or threshold exists, and they fill the ring.
TEST_F(InputTest, BytesThatFilledTheRingBeforeAThresholdWasSetAreAnnounced) {
  const std::string stream = Pattern(20000);
  port.Arrive(stream);
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == kInputBufferSize; }));
  std::mutex mutex;
  std::string read;
  // The handler reads at most wParam bytes per notification, the count that was announced, under
  // the mutex the test also uses.
  MethodHandler reader([&](UINT msg, WPARAM w, LPARAM) {
    std::uint8_t c = 0;
    std::lock_guard lock(mutex);
    for (WPARAM n = 0; msg == msgTriggerAvail && n < w && port.GetChar(c) == 0; ++n) {
      read += static_cast<char>(c);
    }
  });
  port.RegisterEventHandler(reader.Event(), false);
  // Setting the threshold after the ring filled must still announce those bytes. The device's
  // remaining bytes follow in later announcements until all 20000 have been read.
  port.SetAvailThreshold(1);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return read.size() == stream.size();
  }));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(read == stream);
}

// The lambda adds n bytes, waits until all are in the ring, then reads every one, so the tail ends
// equal to the head.
TEST_F(InputTest, TheRingsStartIsReadOnlyForBytesBeyondItsEnd) {
  const auto arriveAndTakeAll = [&](std::size_t n) {
    port.Arrive(Pattern(n));
    ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == n; }));
    std::uint8_t c = 0;
    while (port.GetChar(c) == 0) {
    }
  };
  // Head at 100 and nothing unread; then bytes exactly up to the ring's end:
  // one read. (The head is back at 0.)
  arriveAndTakeAll(100);
  arriveAndTakeAll(kInputBufferSize - 100);
  EXPECT_EQ(port.ReadRequests(), (std::vector<std::uint32_t>{kInputBufferSize, kInputBufferSize - 100}));
  // Head at 100 again; one byte more than fits before the end: a second read
  // at the ring's start, asked for the rest of the free space.
  arriveAndTakeAll(100);
  arriveAndTakeAll(kInputBufferSize - 100 + 1);
  EXPECT_EQ(port.ReadRequests(), (std::vector<std::uint32_t>{kInputBufferSize, kInputBufferSize - 100,
                                                              kInputBufferSize, kInputBufferSize - 100,
                                                              100}));
}

// PeekChar counts from 1: index 3 is the third byte, z. Index 0, and index 4 past the three unread
// bytes, give errBufferIsEmpty. Peeking consumes nothing; FlushInBuffer then discards all three
// bytes.
TEST_F(InputTest, PeekCharLooksWithoutConsuming) {
  port.Arrive("xyz");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 3; }));
  std::uint8_t c = 0;
  ASSERT_EQ(port.PeekChar(c, 3), 0);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(port.PeekChar(c, 4), errBufferIsEmpty);
  EXPECT_EQ(port.PeekChar(c, 0), errBufferIsEmpty);
  EXPECT_EQ(port.InputUsed(), 3u);
  EXPECT_EQ(port.FlushInBuffer(), 0);
  EXPECT_EQ(port.InputUsed(), 0u);
  EXPECT_FALSE(port.CharReady());
}

// GetBlock copies exactly n bytes or none. Asking for 7 of 6 is refused without moving anything,
// and 0 succeeds without change. After blocks of 4 and 2 the ring is empty, so asking for 1 more
// fails.
TEST_F(InputTest, GetBlockTakesTheWholeBlockOrNothing) {
  port.Arrive("abcdef");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 6; }));
  char block[8] = {};
  const auto get = [&](std::uint32_t n) { return port.GetBlock(reinterpret_cast<std::uint8_t*>(block), n); };
  EXPECT_EQ(get(7), errGetBlockFail);
  EXPECT_EQ(port.InputUsed(), 6u) << "a refused block must leave every byte unread";
  EXPECT_EQ(get(0), 0);
  EXPECT_EQ(port.InputUsed(), 6u);
  ASSERT_EQ(get(4), 0);
  EXPECT_EQ(std::string(block, 4), "abcd");
  EXPECT_EQ(port.InputUsed(), 2u);
  ASSERT_EQ(get(2), 0);
  EXPECT_EQ(std::string(block, 2), "ef");
  EXPECT_FALSE(port.CharReady());
  EXPECT_EQ(get(1), errGetBlockFail);
}

// take expects every GetBlock to succeed and returns the n bytes it copied.
TEST_F(InputTest, GetBlockAcrossTheRingsEndAndOfAFullRingKeepsTheOrder) {
  std::vector<std::uint8_t> block(kInputBufferSize);
  const auto take = [&](std::uint32_t n) {
    EXPECT_EQ(port.GetBlock(block.data(), n), 0);
    return std::string(block.begin(), block.begin() + n);
  };
  // The head ends 10 bytes before the ring's end; the next 30 bytes wrap.
  port.Arrive(Pattern(kInputBufferSize - 10));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == kInputBufferSize - 10; }));
  EXPECT_EQ(take(kInputBufferSize - 10), Pattern(kInputBufferSize - 10));
  // These 30 bytes land as 10 at the ring's end and 20 at its start; one GetBlock must return them
  // in arrival order.
  port.Arrive(Pattern(30, 1000));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 30; }));
  EXPECT_EQ(take(30), Pattern(30, 1000));
  // A full ring in one block; the device's surplus follows.
  port.Arrive(Pattern(kInputBufferSize + 5, 2000));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == kInputBufferSize; }));
  // One GetBlock takes the whole full ring. The 5 bytes the device held then arrive and continue
  // the pattern from index 2000 + kInputBufferSize.
  EXPECT_EQ(take(kInputBufferSize), Pattern(kInputBufferSize, 2000));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 5; }));
  EXPECT_EQ(take(5), Pattern(5, 2000 + kInputBufferSize));
  EXPECT_FALSE(port.CharReady());
}

TEST_F(InputTest, InAPassBlocksAndSingleBytesReadOnFromWhereTheHandlerIs) {
  // blockReader(true) mixes single bytes and blocks; blockReader(false) takes everything it sees
  // in one block.
  const auto blockReader = [&](bool startWithAChar) {
    return [&, startWithAChar](UINT msg, WPARAM w, LPARAM l) {
      std::string read;
      std::uint8_t block[16] = {};
      std::uint8_t c = 0;
      // The first handler reads a, then bc, then asks for one byte more than it has left (3 + 1)
      // and is refused, then reads d, giving abcd.
      if (startWithAChar && port.GetChar(c) == 0) read += static_cast<char>(c);
      if (startWithAChar && port.GetBlock(block, 2) == 0) read.append(block, block + 2);
      // More than is left is refused and moves nothing; the next byte follows.
      if (startWithAChar && port.GetBlock(block, port.InputUsed() + 1) == 0) read += "!";
      if (startWithAChar && port.GetChar(c) == 0) read += static_cast<char>(c);
      // Within a pass InputUsed counts from where this handler is, so the second handler still
      // sees all 6 bytes and takes abcdef.
      const std::uint32_t rest = port.InputUsed();
      if (!startWithAChar && port.GetBlock(block, rest) == 0) read.append(block, block + rest);
      recorder.Add({msg, w, l, read});
    };
  };
  MethodHandler first(blockReader(true));
  MethodHandler second(blockReader(false));
  port.RegisterEventHandler(first.Event(), false);
  port.RegisterEventHandler(second.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("abcdef");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
  EXPECT_EQ(recorder.Notes()[0].read, "abcd");
  EXPECT_EQ(recorder.Notes()[1].read, "abcdef") << "the second handler must see the bytes from the start";
  // After the pass the tail has moved by 6, the most any handler read, so the ring is empty.
  ASSERT_TRUE(WaitUntil([&] { return !port.Dispatching(); }));
  EXPECT_EQ(port.InputUsed(), 0u) << "the tail moves by the most any handler read";
}

TEST_F(InputTest, HandlersOfOnePassSeeTheSameBytesAndTheTailMovesByTheMostRead) {
  // With limits 2 and 4, both handlers are told of 6 bytes, and each reads from the tail, so the
  // second sees ab again before cd.
  MethodHandler first(Reader(port, recorder, 2));
  MethodHandler second(Reader(port, recorder, 4));
  port.RegisterEventHandler(first.Event(), false);
  port.RegisterEventHandler(second.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("abcdef");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
  const std::vector<Seen> notes = recorder.Notes();
  EXPECT_EQ(notes[0].msg, msgTriggerAvail);
  EXPECT_EQ(notes[0].wParam, 6u);
  EXPECT_EQ(notes[0].read, "ab");
  EXPECT_EQ(notes[1].wParam, 6u);
  EXPECT_EQ(notes[1].read, "abcd");
  EXPECT_EQ(static_cast<std::uint32_t>(notes[0].lParam) >> 16,
            static_cast<std::uint32_t>(port.RegistryIndex()));
  // The tail moves by the larger read, 4, which leaves ef, so the first unread byte is e.
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
  std::uint8_t c = 0;
  ASSERT_EQ(port.PeekChar(c, 1), 0);
  EXPECT_EQ(c, 'e');
}

TEST_F(InputTest, UnreadBytesAreAnnouncedAgainOnlyWhenMoreArrive) {
  // The reader takes 3 of the 5 announced bytes, which leaves 45 unread.
  MethodHandler reader(Reader(port, recorder, 3));
  port.RegisterEventHandler(reader.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("12345");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  EXPECT_EQ(recorder.Notes()[0].wParam, 5u);
  EXPECT_EQ(recorder.Notes()[0].read, "123");
  const auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(recorder.Count(), 1u) << "idle ticks announced the unread bytes again";
  // One new byte: the announcement counts the 2 unread bytes plus the 1 new one, giving 3, and the
  // reader takes 456.
  port.Arrive("6");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
  EXPECT_EQ(recorder.Notes()[1].wParam, 3u);
  EXPECT_EQ(recorder.Notes()[1].read, "456");
}

// No threshold is set. A handler is registered and bytes arrive, yet even after an idle pass
// nothing is announced.
TEST_F(InputTest, ThresholdZeroAnnouncesNothing) {
  MethodHandler reader(Reader(port, recorder, 100));
  port.RegisterEventHandler(reader.Event(), false);
  port.Arrive("abc");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 3; }));
  const auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(recorder.Count(), 0u);
}

// Windows behave like method handlers: each reads from the tail, ab and abcd, and the tail moves
// by 4.
TEST_F(InputTest, TwoWindowsGetTheSameAnnouncement) {
  std::mutex mutex;
  std::vector<std::string> reads;
  const auto windowReader = [&](std::size_t limit) {
    return [&, limit](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
      if (msg != msgTriggerAvail) return 0;
      std::string read;
      std::uint8_t c = 0;
      while (read.size() < limit && port.GetChar(c) == 0) read += static_cast<char>(c);
      std::lock_guard lock(mutex);
      reads.push_back(read);
      return 0;
    };
  };
  WindowThread a(windowReader(2));
  WindowThread b(windowReader(4));
  port.RegisterWindowHandler(a.Handle());
  port.RegisterWindowHandler(b.Handle());
  port.SetAvailThreshold(1);
  port.Arrive("abcdef");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return reads.size() == 2;
  }));
  EXPECT_EQ(reads, (std::vector<std::string>{"ab", "abcd"}));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
  port.DeregisterWindowHandler(a.Handle());
  port.DeregisterWindowHandler(b.Handle());
}

// The window thread holds several windows (the port component's and the
// terminal's). A pass calls every window in list order, whichever thread owns
// it, each reading the announced bytes from the tail.
TEST_F(InputTest, WindowsOfOneThreadAndOfAnotherAreCalledInListOrder) {
  std::mutex mutex;
  WindowCalls calls;
  WindowThread first(WindowReader(port, mutex, calls, 'a', 2));
  // b and d are extra windows on the first thread, and c is on a second thread. They are
  // registered as a, b, c, d, so the order of the list, not the threads, decides the order of the
  // calls.
  const platform::HWND b = first.AddWindow(WindowReader(port, mutex, calls, 'b', 4));
  WindowThread second(WindowReader(port, mutex, calls, 'c', 1));
  const platform::HWND d = first.AddWindow(WindowReader(port, mutex, calls, 'd', 3));
  const platform::HWND windows[] = {first.Handle(), b, second.Handle(), d};
  for (platform::HWND w : windows) port.RegisterWindowHandler(w);
  port.SetAvailThreshold(1);
  port.Arrive("abcdef");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return calls.size() == 4;
  }));
  // Each window starts at the tail and reads 2, 4, 1 and 3 bytes. The most read, 4, leaves 2
  // bytes.
  EXPECT_EQ(calls, (WindowCalls{{'a', "ab"}, {'b', "abcd"}, {'c', "a"}, {'d', "abc"}}));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; })) << "the tail moves by the most read";
  for (platform::HWND w : windows) port.DeregisterWindowHandler(w);
}

// A window that closes the port, or deregisters the next window, ends the
// pass for the windows after it, also for those of its own thread.
TEST_F(InputTest, AWindowThatClosesThePortEndsThePassForTheWindowsOfItsThread) {
  std::mutex mutex;
  WindowCalls calls;
  // Window a has limit 0, so it only records an empty read.
  WindowThread thread(WindowReader(port, mutex, calls, 'a', 0));
  // This second window closes the port from inside its notification.
  const platform::HWND closer = thread.AddWindow([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) port.ClosePort();
    return 0;
  });
  const platform::HWND after = thread.AddWindow(WindowReader(port, mutex, calls, 'c', 1));
  for (platform::HWND w : {thread.Handle(), closer, after}) port.RegisterWindowHandler(w);
  port.SetAvailThreshold(1);
  port.Arrive("bye");
  // The threads end although the close was asked for on a window thread during the pass.
  // ClosePending stays true and the rings are freed.
  ASSERT_TRUE(WaitUntil([&] { return !port.ThreadsRunning(); }));
  EXPECT_TRUE(port.ClosePending());
  EXPECT_FALSE(port.BuffersAllocated());
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, (WindowCalls{{'a', ""}})) << "the window after the closing one was called";
}

TEST_F(InputTest, AWindowDeregisteredByAnotherOfItsThreadIsNotCalledInThatPass) {
  std::mutex mutex;
  WindowCalls calls;
  // Four windows on one thread: a, b and c read one byte each, and the fourth deregisters c
  // whenever it is told of bytes.
  WindowThread thread(WindowReader(port, mutex, calls, 'a', 1));
  const platform::HWND second = thread.AddWindow(WindowReader(port, mutex, calls, 'b', 1));
  const platform::HWND third = thread.AddWindow(WindowReader(port, mutex, calls, 'c', 1));
  const platform::HWND remover = thread.AddWindow([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) port.DeregisterWindowHandler(third);
    return 0;
  });
  // c is registered after the remover, so in the first pass it is already deregistered when its
  // turn comes.
  for (platform::HWND w : {thread.Handle(), second, remover, third}) port.RegisterWindowHandler(w);
  port.SetAvailThreshold(1);
  // A pass counts as over once the given number of calls is recorded, no dispatch is running and
  // the single byte has been consumed.
  const auto passEnded = [&](std::size_t notes) {
    return WaitUntil([&] {
      std::lock_guard lock(mutex);
      return calls.size() >= notes && !port.Dispatching() && port.InputUsed() == 0;
    });
  };
  port.Arrive("x");
  ASSERT_TRUE(passEnded(2));
  port.Arrive("y");
  ASSERT_TRUE(passEnded(4));
  {
    std::lock_guard lock(mutex);
    // Two calls per pass, a and b, and never c.
    EXPECT_EQ(calls, (WindowCalls{{'a', "x"}, {'b', "x"}, {'a', "y"}, {'b', "y"}}));
  }
  for (platform::HWND w : {thread.Handle(), second, remover}) port.DeregisterWindowHandler(w);
}

// Every window has the time-out from its own start, as if it were sent to
// alone: one that overruns it is left running, the windows queued behind it
// on its thread time out in turn, and the pass goes on with the next thread.
TEST_F(InputTest, AWindowThatOverrunsTheTimeOutHoldsUpOnlyItsOwnThread) {
  // The first window of hungThread blocks in its first announcement. behind sits on the same
  // thread, and other on a thread of its own.
  std::atomic<bool> release{false};
  WindowThread hungThread(HangsInItsFirstNotification(release));
  std::mutex mutex;
  WindowCalls calls;
  const platform::HWND behind = hungThread.AddWindow(WindowReader(port, mutex, calls, 'b', 1));
  WindowThread other(WindowReader(port, mutex, calls, 'c', 3));
  for (platform::HWND w : {hungThread.Handle(), behind, other.Handle()}) port.RegisterWindowHandler(w);
  port.SetAvailThreshold(1);
  port.Arrive("abcd");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return !calls.empty();
  }, std::chrono::seconds(20)));
  ASSERT_TRUE(WaitUntil([&] { return !port.Dispatching(); }));
  // other read abc and the hung window read nothing, so the tail moved by 3 and d is left.
  EXPECT_EQ(port.InputUsed(), 1u);
  release = true;
  // The window queued behind the hung one had its time-out while waiting:
  // it is not called for that pass once its thread is free again.
  port.Arrive("e");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return calls.size() == 3;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, (WindowCalls{{'c', "abc"}, {'b', "d"}, {'c', "de"}}));
  for (platform::HWND w : {hungThread.Handle(), behind, other.Handle()}) port.DeregisterWindowHandler(w);
}

// A window is registered and the threshold is set, yet a byte that arrives is not announced until
// the port is enabled through the handler flags.
TEST_F(InputTest, ASingleWindowIsNotifiedOnlyWhenThePortWantsEvents) {
  std::atomic<int> calls{0};
  std::atomic<WPARAM> announced{0};
  WindowThread window([&](UINT msg, WPARAM w, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) {
      announced = w;
      ++calls;
    }
    return 0;
  });
  port.RegisterWindowHandler(window.Handle());
  port.SetAvailThreshold(1);
  port.Arrive("a");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 1; }));
  auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(calls.load(), 0);
  // Nobody heard of "a": once the window is notified, an idle tick tells it,
  // without another byte arriving.
  port.UpdateHandlerFlags(fuEnablePort);
  // After fuEnablePort the next idle tick announces the one waiting byte, and only once.
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  EXPECT_EQ(announced.load(), 1u);
  mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(calls.load(), 1) << "announced again without news";
  port.DeregisterWindowHandler(window.Handle());
}

// hung blocks on its first announcement. quick reads two bytes and counts an answer only when both
// reads succeed.
TEST_F(InputTest, AWindowThatNeverAnswersIsSkippedAfterTheTimeOut) {
  std::atomic<bool> release{false};
  WindowThread hung(HangsInItsFirstNotification(release));
  std::atomic<int> answered{0};
  WindowThread quick([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    std::uint8_t c = 0;
    if (msg == msgTriggerAvail && port.GetChar(c) == 0 && port.GetChar(c) == 0) ++answered;
    return 0;
  });
  port.RegisterWindowHandler(hung.Handle());
  port.RegisterWindowHandler(quick.Handle());
  port.SetAvailThreshold(1);
  port.Arrive("abcd");
  ASSERT_TRUE(WaitUntil([&] { return answered.load() == 1; }));
  // The tail moved by quick's 2 bytes, which leaves 2 of 4; the pass went on past hung after the
  // time-out.
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
  // release is set before deregistering so the hung window's thread can return.
  release = true;
  port.DeregisterWindowHandler(hung.Handle());
  port.DeregisterWindowHandler(quick.Handle());
}

TEST_F(InputTest, ASynchronisedMethodHandlerRunsOnTheThreadThatRegisteredIt) {
  // A private message number above WM_USER, used only to make the window thread register the
  // handler.
  constexpr UINT kRegister = platform::WM_USER + 10;
  std::atomic<platform::DWORD> ranOn{0};
  MethodHandler handler([&](UINT msg, WPARAM, LPARAM) {
    if (msg == msgTriggerAvail) ranOn = platform::GetCurrentThreadId();
  });
  std::atomic<platform::DWORD> windowThread{0};
  WindowThread window([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == kRegister) {
      windowThread = platform::GetCurrentThreadId();
      // Registered with true from the window thread, so the handler's notifications are delivered
      // on that thread.
      port.RegisterEventHandler(handler.Event(), true);
    }
    return 0;
  });
  // SendMessage waits until the window procedure has run, so the registration is complete before
  // the threshold is set.
  platform::SendMessage(window.Handle(), kRegister, 0, 0);
  port.SetAvailThreshold(1);
  port.Arrive("s");
  ASSERT_TRUE(WaitUntil([&] { return ranOn.load() != 0; }));
  EXPECT_EQ(ranOn.load(), windowThread.load());
  EXPECT_NE(ranOn.load(), platform::GetCurrentThreadId());
  port.DeregisterEventHandler(handler.Event());
}

TEST_F(InputTest, ADeregistrationInsideAHandlerTakesEffectAtTheEndOfThePass) {
  // a deregisters b on every call and records its own call; b would record into second.
  Recorder second;
  MethodHandler b(Reader(port, second, 0));
  MethodHandler a([&](UINT msg, WPARAM w, LPARAM l) {
    port.DeregisterEventHandler(b.Event());
    recorder.Add({msg, w, l, ""});
  });
  port.RegisterEventHandler(a.Event(), false);
  port.RegisterEventHandler(b.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("x");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  port.Arrive("y");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
  // After two passes b has never been called, not even in the pass in which a deregistered it.
  EXPECT_EQ(second.Count(), 0u);
}

TEST_F(InputTest, ClosingInsideAHandlerIsFinishedByTheDispatchThread) {
  Recorder later;
  // closer records its call, then closes the port from inside its notification; after is
  // registered behind it.
  MethodHandler closer([&](UINT msg, WPARAM w, LPARAM l) {
    recorder.Add({msg, w, l, ""});
    port.ClosePort();
  });
  MethodHandler after(Reader(port, later, 0));
  port.RegisterEventHandler(closer.Event(), false);
  port.RegisterEventHandler(after.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("bye");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  // The dispatch thread finishes the close: every thread ends, the rings are freed, ClosePending
  // is true, and after is never called.
  ASSERT_TRUE(WaitUntil([&] { return !port.ThreadsRunning(); }));
  EXPECT_TRUE(port.ClosePending());
  EXPECT_FALSE(port.BuffersAllocated());
  EXPECT_EQ(port.LiveThreads(), 0);
  EXPECT_EQ(later.Count(), 0u);
}

// ---- Data triggers

TEST_F(InputTest, ADataTriggerMatchesAcrossArrivals) {
  // No threshold is set, so only the data trigger can cause a notification, and the reader reads
  // nothing.
  MethodHandler handler(Reader(port, recorder, 0));
  port.RegisterEventHandler(handler.Event(), false);
  const int handle = port.AddDataTrigger("OK\r\n", false);
  ASSERT_GT(handle, 0);
  // The trigger text arrives split over three arrivals. The two partial arrivals raise nothing,
  // and the third completes the match.
  port.Arrive("xxO");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 3; }));
  port.Arrive("K\r");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 5; }));
  EXPECT_EQ(recorder.Count(), 0u);
  port.Arrive("\nyy");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  // A data notification carries the trigger handle in wParam; the low 16 bits of lParam must be 4
  // for this match.
  const Seen seen = recorder.Notes()[0];
  EXPECT_EQ(seen.msg, msgTriggerData);
  EXPECT_EQ(seen.wParam, static_cast<WPARAM>(handle));
  EXPECT_EQ(seen.lParam & 0xFFFF, 4);
}

TEST_F(InputTest, WithAThresholdTheBytesBeforeAMatchAreAnnouncedFirst) {
  MethodHandler handler(Reader(port, recorder, 0));
  port.RegisterEventHandler(handler.Event(), false);
  port.SetAvailThreshold(1);
  // With true as the second argument, the lower-case text matches the upper-case arrival.
  const int handle = port.AddDataTrigger("ok\r\n", true);
  port.Arrive("abOK\r\n");
  // The two bytes before the match are announced first, then the match, then all six bytes,
  // because none were read.
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 3; }));
  const std::vector<Seen> notes = recorder.Notes();
  EXPECT_EQ(notes[0].msg, msgTriggerAvail);
  EXPECT_EQ(notes[0].wParam, 2u);
  EXPECT_EQ(notes[1].msg, msgTriggerData);
  EXPECT_EQ(notes[1].wParam, static_cast<WPARAM>(handle));
  EXPECT_EQ(notes[2].msg, msgTriggerAvail);
  EXPECT_EQ(notes[2].wParam, 6u);
}

TEST_F(InputTest, AFlushInsideAHandlerDiscardsTheUnreadBytesAndTheirMatches) {
  std::atomic<int> flushes{0};
  // On each notification the handler reads one byte; on the first notification it then flushes the
  // input.
  MethodHandler flusher([&](UINT msg, WPARAM w, LPARAM l) {
    std::uint8_t c = 0;
    port.GetChar(c);
    if (flushes++ == 0) port.FlushInBuffer();
    recorder.Add({msg, w, l, std::string(1, static_cast<char>(c))});
  });
  port.RegisterEventHandler(flusher.Event(), false);
  const int handle = port.AddDataTrigger("OK", false);
  // The first OK fires. The flush also discards xxOK, so its match never fires.
  port.Arrive("OKxxOK");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 0; }));
  // Only bytes that arrive after the flush are matched and read.
  port.Arrive("zOK");
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 2; }));
  const std::vector<Seen> notes = recorder.Notes();
  EXPECT_EQ(notes[0].wParam, static_cast<WPARAM>(handle));
  EXPECT_EQ(notes[0].read, "O");
  EXPECT_EQ(notes[1].msg, msgTriggerData);
  EXPECT_EQ(notes[1].read, "z");
  // The handler took z, which leaves OK unread.
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
}

// Triggers are added to a port that was never opened. 22 bytes is the longest text accepted and an
// empty text is refused. A handle removed once is unknown the second time, and status kind 6 is
// refused.
TEST(DataTriggers, AddAndRemoveCheckTheirArguments) {
  FakeDevice port;
  EXPECT_EQ(port.AddDataTrigger(std::string(23, 'x'), false), errTriggerTooLong);
  EXPECT_EQ(port.AddDataTrigger("", false), errBadArgument);
  const int handle = port.AddDataTrigger(std::string(22, 'x'), false);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(port.RemoveTrigger(static_cast<std::uint32_t>(handle)), 0);
  EXPECT_EQ(port.RemoveTrigger(static_cast<std::uint32_t>(handle)), errBadTriggerHandle);
  EXPECT_EQ(port.AddStatusTrigger(6, 0), errBadArgument);
}

// ---- Status and timer triggers

struct StatusRow {
  // kind and value arm the trigger, cause provokes it on the open port, and count is what the low
  // 16 bits of lParam must hold.
  const char* name;
  std::uint32_t kind;
  std::uint16_t value;
  std::function<void(FakeDevice&)> cause;
  std::uint16_t count;
};

class StatusTriggerTest : public ::testing::TestWithParam<StatusRow> {};

TEST_P(StatusTriggerTest, FiresOnceWithItsHandle) {
  const StatusRow& row = GetParam();
  FakeDevice port;
  // An output ring of 4096 bytes, so the free-space row has a known size.
  ASSERT_EQ(port.Open(9600, 4096), 0);
  Recorder recorder;
  MethodHandler handler(Reader(port, recorder, 0));
  port.RegisterEventHandler(handler.Event(), false);
  const int handle = port.AddStatusTrigger(row.kind, row.value);
  ASSERT_GT(handle, 0);
  // The trigger's kind can be read back from its handle.
  EXPECT_EQ(StatusTriggerKind(static_cast<std::uint32_t>(handle)), row.kind);
  row.cause(port);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  const Seen seen = recorder.Notes()[0];
  EXPECT_EQ(seen.msg, msgTriggerStatus);
  EXPECT_EQ(seen.wParam, static_cast<WPARAM>(handle));
  EXPECT_EQ(seen.lParam & 0xFFFF, row.count);
  // Disarmed: the same cause again, and idle ticks, raise nothing more.
  row.cause(port);
  const auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(recorder.Count(), 1u);
}

// The outbuf rows need no cause: an empty 4096-byte ring already has at least 4000 free, reported
// as 4096, and 0 used. The line row watches overrun and framing and fires on overrun alone.
// output_sent fires after PutChar.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusTriggerTest,
    ::testing::Values(
        // CTS expected low, watched: raising it fires.
        StatusRow{"modem_cts_raised", stModem, static_cast<std::uint16_t>(msCts << 8),
                  [](FakeDevice& p) { p.SetModemLines(msCts); }, 0},
        StatusRow{"line_error_overrun", stLine, leOverrun | leFraming,
                  [](FakeDevice& p) { p.RaiseLineErrors(leOverrun); }, 0},
        StatusRow{"outbuf_free", stOutFree, 4000, [](FakeDevice&) {}, 4096},
        StatusRow{"outbuf_used", stOutUsed, 0, [](FakeDevice&) {}, 0},
        StatusRow{"output_sent", stOutSent, 0, [](FakeDevice& p) { p.PutChar('x'); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The time the fake clock reports; tests set it in multiples of kTimerTickMs.
std::atomic<platform::DWORD> fakeNow{0};
platform::DWORD FakeClock() { return FakeDevice::CountedClock(fakeNow.load()); }

class TimedDevice : public FakeDevice {
 public:
  // The clock source is set in the constructor, before Open starts the threads that read it.
  TimedDevice() { ClockSource = &FakeClock; }
  // The most-derived class stops the threads before any vtable changes.
  ~TimedDevice() override { DestroyDispatcher(); }
};

TEST(TimerTriggers, FireOnceAfterTheirTicks) {
  // The trigger is added at tick 1000 for 2 ticks. Tick 1002 is the expiry tick and must not fire;
  // tick 1003 must.
  fakeNow = 1000 * kTimerTickMs;
  TimedDevice port;
  ASSERT_EQ(port.Open(), 0);
  Recorder recorder;
  MethodHandler handler(Reader(port, recorder, 0));
  port.RegisterEventHandler(handler.Event(), false);
  const int handle = port.AddTimerTrigger(2);
  fakeNow = 1002 * kTimerTickMs;  // the expiry tick itself: not yet
  auto mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(recorder.Count(), 0u);
  fakeNow = 1003 * kTimerTickMs;
  ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }));
  EXPECT_EQ(recorder.Notes()[0].msg, msgTriggerTimer);
  EXPECT_EQ(recorder.Notes()[0].wParam, static_cast<WPARAM>(handle));
  mark = FakeDevice::PassMark();
  ASSERT_TRUE(WaitUntil([&] { return FakeDevice::PassedSince(mark); }));
  EXPECT_EQ(recorder.Count(), 1u) << "a timer trigger fired twice";
}

// Both triggers are added and the clock is moved under StateLock, so the dispatcher finds them due
// together.
TEST(TimerTriggers, AStatusDeliveryThatClosedThePortLeavesADueTimerArmed) {
  fakeNow = 1000 * kTimerTickMs;
  TimedDevice port;
  ASSERT_EQ(port.Open(), 0);
  MethodHandler closer([&](UINT msg, WPARAM, LPARAM) {
    if (msg == msgTriggerStatus) port.ClosePort();
  });
  port.RegisterEventHandler(closer.Event(), false);
  {
    // Both are due at the same idle check; the status trigger comes first.
    platform::CriticalSectionLock hold(port.StateLock);
    port.AddTimerTrigger(1);
    port.AddStatusTrigger(stOutUsed, 0);
    fakeNow = 1005 * kTimerTickMs;
  }
  // The status delivery closes the port. The timer that was due in the same check stays active,
  // while the status trigger is disarmed.
  ASSERT_TRUE(WaitUntil([&] { return port.ClosePending() && !port.ThreadsRunning(); }));
  // SaveTriggers fills optional lists that FreeSavedTriggers later empties; has_value is false
  // afterwards.
  TTriggerSave saved;
  port.SaveTriggers(saved);
  ASSERT_EQ(saved.TimerTriggers->size(), 1u);
  EXPECT_EQ(saved.TimerTriggers->at(0).Active, 1) << "disarmed for a delivery the closed port refused";
  EXPECT_EQ(saved.StatusTriggers->at(0).Armed, 0);
  TApdBaseDispatcher::FreeSavedTriggers(saved);
  port.DeregisterEventHandler(closer.Event());
}

// No handler is registered, yet the status trigger fires and is disarmed; the saved state is
// polled until Armed reads 0.
TEST(Triggers, WithoutHandlersTheyStillFireAndDisarm) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  port.AddStatusTrigger(stOutUsed, 0);
  ASSERT_TRUE(WaitUntil([&] {
    TTriggerSave saved;
    port.SaveTriggers(saved);
    return saved.StatusTriggers->at(0).Armed == 0;
  }));
}

TEST(Triggers, SaveAndRestoreAcrossAReopen) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  // A threshold of 7, a data trigger and a modem status trigger are saved before the close.
  port.SetAvailThreshold(7);
  const int data = port.AddDataTrigger("END", false);
  const int status = port.AddStatusTrigger(stModem, 0x1010);
  TTriggerSave saved;
  port.SaveTriggers(saved);
  ASSERT_EQ(port.ClosePort(), 0);
  ASSERT_EQ(port.Open(), 0);  // a new open starts with no triggers
  TTriggerSave empty;
  port.SaveTriggers(empty);
  EXPECT_EQ(empty.AvailThreshold, 0u);
  EXPECT_TRUE(empty.DataTriggers->empty());

  // Restoring brings back the threshold and the triggers with their old handles; the data trigger
  // fires for END with the saved handle.
  port.RestoreTriggers(saved);
  EXPECT_EQ(port.AvailThreshold(), 7u);
  Recorder recorder;
  MethodHandler handler(Reader(port, recorder, 0));
  port.RegisterEventHandler(handler.Event(), false);
  port.Arrive("the END");
  ASSERT_TRUE(WaitUntil([&] {
    for (const Seen& seen : recorder.Notes()) {
      if (seen.msg == msgTriggerData) return true;
    }
    return false;
  }));
  for (const Seen& seen : recorder.Notes()) {
    if (seen.msg == msgTriggerData) {
      EXPECT_EQ(seen.wParam, static_cast<WPARAM>(data));
    }
  }
  // New triggers do not reuse the restored handles.
  const int next = port.AddDataTrigger("X", false);
  EXPECT_NE(next, data);
  EXPECT_NE(next >> 3, status >> 3);
  TApdBaseDispatcher::FreeSavedTriggers(saved);
  EXPECT_FALSE(saved.DataTriggers.has_value());
}

// ---- A device that goes away

TEST(DeviceGone, IsExposedTheWindowsAreToldAndCloseCompletes) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  std::atomic<LPARAM> told{-1};
  WindowThread window([&](UINT msg, WPARAM, LPARAM l) -> platform::LRESULT {
    if (msg == msgDeviceGone) told = l;
    return 0;
  });
  port.RegisterWindowHandler(window.Handle());
  EXPECT_FALSE(port.IsDeviceGone());
  // Vanish removes the device. IsDeviceGone is true at once, and the window is told with the
  // registry index in the upper 16 bits of lParam.
  port.Vanish();
  EXPECT_TRUE(port.IsDeviceGone());
  ASSERT_TRUE(WaitUntil([&] { return told.load() != -1; }));
  EXPECT_EQ(static_cast<std::uint32_t>(told.load()) >> 16,
            static_cast<std::uint32_t>(port.RegistryIndex()));
  // The event thread ended; writes are dropped, not retried.
  ASSERT_TRUE(WaitUntil([&] { return port.LiveThreads() == 2; }));
  // PutBlock still accepts the block, and the ring empties although the bytes are not retried.
  EXPECT_EQ(port.PutBlock("lost", 4), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.OutputUsed() == 0; }));
  port.DeregisterWindowHandler(window.Handle());
  // Close still joins the two remaining threads.
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_EQ(port.LiveThreads(), 0);
}

}  // namespace
}  // namespace vk
