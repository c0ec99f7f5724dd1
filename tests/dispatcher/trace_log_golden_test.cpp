// The trace file and the dispatch log written by a dispatcher after a short
// scripted session, compared with golden files. Only the values of the
// "Compiler : " and "Operating System : " lines differ between machines; they
// are replaced by "*" before the comparison.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dispatcher/dispatcher.h"
#include "errors/error_codes.h"
#include "errors/serial_layer.h"
#include "tests/support/fake_device.h"
#include "tests/support/temp_dir.h"

namespace vk {
namespace {

using test::FakeDevice;
using test::MethodHandler;
using test::ReadFile;
using test::TempDir;
using test::WaitUntil;

std::atomic<platform::DWORD> clockMs{0};
platform::DWORD SessionClock() { return clockMs.load(); }

class ClockedDevice : public FakeDevice {
 public:
  ClockedDevice() { ClockSource = &SessionClock; }
  ~ClockedDevice() override { DestroyDispatcher(); }
};

std::string Golden(const char* name) {
  return ReadFile(std::string(VK_SOURCE_DIR) + "/tests/dispatcher/golden/" + name);
}

// Replaces the machine-dependent values of the log heading by "*".
std::string Normalised(std::string text) {
  for (const std::string key : {"Compiler : ", "Operating System : "}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      if (at != 0 && text[at - 1] != '\n') continue;
      const std::size_t start = at + key.size();
      const std::size_t end = text.find('\n', start);
      EXPECT_GT(end, start) << key << "has no value";
      text.replace(start, end - start, "*");
    }
  }
  return text;
}

class GoldenTest : public ::testing::Test {
 protected:
  std::string File(const char* name) const { return folder_ / name; }

  // Opens a port at clock 5000 and runs the traced session: "AT\r" out,
  // "OK \r\n" in and read by a consumer (byte by byte, or in blocks of two
  // and one), "!" out.
  void TraceSession(ClockedDevice& port, bool blocks = false) {
    ASSERT_EQ(port.Open(), 0);
    ASSERT_EQ(port.InitTracing(100), 0);
    ASSERT_EQ(port.PutBlock("AT\r", 3), 0);
    port.Arrive("OK \r\n");
    ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 5; }));
    std::uint8_t c = 0;
    if (blocks) {
      std::uint8_t two[2];
      ASSERT_EQ(port.GetBlock(two, 2), 0);
      ASSERT_EQ(port.GetBlock(two, 2), 0);
      ASSERT_EQ(port.GetBlock(two, 2), errGetBlockFail);  // one byte left: nothing read, nothing traced
      ASSERT_EQ(port.GetBlock(&c, 1), 0);
    }
    while (port.GetChar(c) == 0) {
    }
    ASSERT_EQ(port.PutChar('!'), 0);
  }

  // The logged session: a write at 10 ms, a threshold change and a window
  // registration at 1.234 s, "OK\r\n" arriving at 2 s with a data trigger
  // for "OK", CTS rising at 3 s with a modem status trigger watching it.
  void LogSession(ClockedDevice& port) {
    clockMs = 5000;
    ASSERT_EQ(port.Open(), 0);
    ASSERT_EQ(port.InitLogging(10000), 0);
    clockMs = 5010;
    ASSERT_EQ(port.PutBlock("AT\r", 3), 0);
    clockMs = 6234;
    port.SetAvailThreshold(1);
    port.RegisterWindowHandler(0x1234);
    port.DeregisterWindowHandler(0x1234);
    std::atomic<int> avail{0};
    std::atomic<int> status{0};
    MethodHandler handler([&](UINT msg, WPARAM, LPARAM) {
      if (msg == msgTriggerAvail) ++avail;
      if (msg == msgTriggerStatus) ++status;
    });
    port.RegisterEventHandler(handler.Event(), false);
    ASSERT_EQ(port.AddDataTrigger("OK", false), 8);
    ASSERT_EQ(port.AddStatusTrigger(stModem, msCts << 8), 0x11);
    clockMs = 7000;
    port.Arrive("OK\r\n");
    ASSERT_TRUE(WaitUntil([&] { return avail.load() == 1; }));
    clockMs = 8000;
    port.SetModemLines(msCts);
    ASSERT_TRUE(WaitUntil([&] { return status.load() == 1; }));
    port.DeregisterEventHandler(handler.Event());
  }

  SerialLayerScope layer_{DispatcherRegistrySteps()};
  TempDir folder_;
};

TEST_F(GoldenTest, TraceDumpHexAndDecimal) {
  for (const auto& [hex, golden] : {std::pair{true, "trace_hex.txt"}, std::pair{false, "trace_decimal.txt"}}) {
    ClockedDevice port;
    TraceSession(port);
    ASSERT_EQ(port.DumpTrace(File(golden), hex), 0);
    EXPECT_EQ(ReadFile(File(golden)), Golden(golden)) << golden;
    // The dump ended the trace: nothing is left to write.
    ASSERT_EQ(port.DumpTrace(File("again.trc"), hex), 0);
    EXPECT_FALSE(std::filesystem::exists(File("again.trc")));
  }
}

TEST_F(GoldenTest, BlockReadsAreTracedByteByByteLikeSingleReads) {
  ClockedDevice port;
  TraceSession(port, true);
  ASSERT_EQ(port.DumpTrace(File("blocks.trc"), true), 0);
  EXPECT_EQ(ReadFile(File("blocks.trc")), Golden("trace_hex.txt"));
}

TEST_F(GoldenTest, TraceAppendAddsToTheFile) {
  for (bool append : {false, true}) {
    ClockedDevice port;
    TraceSession(port);
    ASSERT_EQ(append ? port.AppendTrace(File("t.trc"), true) : port.DumpTrace(File("t.trc"), true), 0);
  }
  EXPECT_EQ(ReadFile(File("t.trc")), Golden("trace_hex.txt") + Golden("trace_hex.txt"));
}

TEST_F(GoldenTest, EmptyTraceAndLogWriteNoFile) {
  ClockedDevice port;
  ASSERT_EQ(port.Open(), 0);
  ASSERT_EQ(port.InitTracing(10), 0);
  ASSERT_EQ(port.InitLogging(1000), 0);
  EXPECT_EQ(port.DumpTrace(File("empty.trc"), true), 0);
  EXPECT_EQ(port.DumpLog(File("empty.log"), true), 0);
  EXPECT_FALSE(std::filesystem::exists(File("empty.trc")));
  EXPECT_FALSE(std::filesystem::exists(File("empty.log")));
}

TEST_F(GoldenTest, LogDumpHexAndDecimal) {
  for (const auto& [hex, golden] : {std::pair{true, "log_hex.txt"}, std::pair{false, "log_decimal.txt"}}) {
    ClockedDevice port;
    LogSession(port);
    ASSERT_EQ(port.DumpLog(File(golden), hex), 0);
    EXPECT_EQ(Normalised(ReadFile(File(golden))), Golden(golden)) << golden;
  }
}

TEST_F(GoldenTest, LogAppendAddsASecondHeading) {
  for (bool append : {false, true}) {
    ClockedDevice port;
    LogSession(port);
    ASSERT_EQ(append ? port.AppendLog(File("d.log"), true) : port.DumpLog(File("d.log"), true), 0);
  }
  EXPECT_EQ(Normalised(ReadFile(File("d.log"))), Golden("log_hex.txt") + Golden("log_hex.txt"));
}

TEST_F(GoldenTest, AFailedLogOpenKeepsTheLogAFailedTraceOpenDropsTheTrace) {
  ClockedDevice port;
  LogSession(port);
  EXPECT_EQ(port.DumpLog(File("missing/dir.log"), true), errFileNotFound);
  ASSERT_EQ(port.DumpLog(File("kept.log"), true), 0);
  EXPECT_EQ(Normalised(ReadFile(File("kept.log"))), Golden("log_hex.txt"));

  ClockedDevice traced;
  TraceSession(traced);
  EXPECT_EQ(traced.DumpTrace(File("missing/dir.trc"), true), errFileNotFound);
  ASSERT_EQ(traced.DumpTrace(File("dropped.trc"), true), 0);
  EXPECT_FALSE(std::filesystem::exists(File("dropped.trc")));
}

TEST_F(GoldenTest, PausedTraceCollectsNothingAndResumes) {
  ClockedDevice port;
  ASSERT_EQ(port.Open(), 0);
  ASSERT_EQ(port.InitTracing(100), 0);
  ASSERT_EQ(port.PutChar('a'), 0);
  port.StopTracing();
  ASSERT_EQ(port.PutChar('b'), 0);
  port.StartTracing();
  ASSERT_EQ(port.PutChar('c'), 0);
  ASSERT_EQ(port.DumpTrace(File("p.trc"), true), 0);
  EXPECT_EQ(ReadFile(File("p.trc")), "Transmit: ac");
  EXPECT_EQ(port.InitTracing(kMaxTraceSize + 1), errBadArgument);
}

}  // namespace
}  // namespace vk
