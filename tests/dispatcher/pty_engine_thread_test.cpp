// The whole engine (dispatcher core with its three threads over the Linux
// device layer) on real pseudo-terminals: the test holds the master as the
// unit and reaches the slave as COM7 through a VOMBLIK7_PORTS_DIR folder.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>

#include "dispatcher/win32_dispatcher.h"
#include "tests/support/engine_port.h"
#include "tests/support/thread_state.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// A deterministic byte pattern that shows a lost, doubled or swapped byte.
std::string Pattern(std::size_t n, std::uint32_t seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(PtyEngineTest, BytesFromTheUnitReachTheHandlerInOrder) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(), 0);
  const std::string data = Pattern(200000);
  std::thread unit([&] { port.pty().Write(data); });
  bool all = test::PumpUntil([&] { return port.received().size() >= data.size(); }, 30s);
  unit.join();
  ASSERT_TRUE(all) << "only " << port.received().size() << " of " << data.size() << " arrived";
  EXPECT_TRUE(port.received() == data) << "bytes were lost, doubled or reordered";
}

// What is in place when the unit's first bytes arrive, before the handler
// binds (as the terminal does after the port opened).
struct EarlyBytesRow {
  const char* name;
  bool thresholdFirst;   // the port component set its threshold at open
  bool silentWindow;     // the port component's own window, wanting no events
  friend void PrintTo(const EarlyBytesRow& row, std::ostream* os) { *os << row.name; }
};

class EarlyBytesTest : public ::testing::TestWithParam<EarlyBytesRow> {};

TEST_P(EarlyBytesTest, AreAnnouncedOnceAHandlerBindsWithoutMoreArriving) {
  const EarlyBytesRow& row = GetParam();
  test::EnginePort port;
  ASSERT_EQ(port.OpenUnbound(), 0);
  TApdWin32Dispatcher& d = port.dispatcher();
  platform::HWND silent = platform::CreateWindow(
      [](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  struct WindowGuard {
    platform::HWND window;
    ~WindowGuard() { platform::DestroyWindow(window); }
  } guard{silent};
  if (row.silentWindow) d.RegisterWindowHandler(silent);
  if (row.thresholdFirst) d.SetAvailThreshold(1);

  const std::string banner = "Zev3 ready\r\n";
  ASSERT_TRUE(port.pty().Write(banner));
  ASSERT_TRUE(test::PumpUntil([&] { return d.InputUsed() == banner.size(); }))
      << "the banner did not reach the ring";
  // A few idle ticks pass with the bytes waiting and nobody told.
  test::PumpUntil([] { return false; }, 150ms);
  EXPECT_EQ(port.notifications(), 0);

  port.Bind();
  ASSERT_TRUE(test::PumpUntil([&] { return port.received() == banner; }))
      << "the waiting bytes were not announced; got \"" << port.received() << "\"";
  EXPECT_EQ(port.notifications(), 1);
  if (row.silentWindow) d.DeregisterWindowHandler(silent);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyBytesTest,
    ::testing::Values(EarlyBytesRow{"no_threshold_no_window", false, false},
                      EarlyBytesRow{"threshold_set_at_open", true, false},
                      EarlyBytesRow{"threshold_and_the_ports_own_window", true, true}),
    [](const ::testing::TestParamInfo<EarlyBytesRow>& info) { return std::string(info.param.name); });

TEST(PtyEngineTest, QueuedBytesReachTheUnit) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(), 0);
  const std::string data = Pattern(3000, 7);
  ASSERT_EQ(port.dispatcher().PutBlock(data.data(), static_cast<std::uint32_t>(data.size())), 0);
  EXPECT_TRUE(port.pty().ReadExactly(data.size()) == data);
}

TEST(PtyEngineTest, FlushWhileAWriteIsPendingAbandonsItAndLaterBlocksGoOut) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(60000), 0);
  // More than the pseudo-terminal holds: the writer's run blocks.
  const std::string big = Pattern(50000, 3);
  ASSERT_EQ(port.dispatcher().PutBlock(big.data(), static_cast<std::uint32_t>(big.size())), 0);
  // The device has taken the first part: the run is now pending.
  pollfd unitSide{port.pty().master(), POLLIN, 0};
  ASSERT_EQ(::poll(&unitSide, 1, 10000), 1) << "the writer did not start";
  ASSERT_EQ(port.dispatcher().OutputUsed(), big.size()) << "the run should still be pending";

  EXPECT_EQ(port.dispatcher().FlushOutBuffer(), 0);
  EXPECT_EQ(port.dispatcher().OutputUsed(), 0u);

  // Drain what the device had taken before the flush, then send normally.
  while (!port.pty().ReadExactly(1 << 16, 300ms).empty()) {
  }
  ASSERT_EQ(port.dispatcher().PutBlock("after", 5), 0);
  EXPECT_EQ(port.pty().ReadExactly(5), "after");
}

// The device layer with a writer that meets a fault in its first run.
class FaultyWriter final : public TApdWin32Dispatcher {
 public:
  FaultyWriter() : TApdWin32Dispatcher(nullptr) {}
  ~FaultyWriter() override { DestroyDispatcher(); }
  int WriteRun(const std::uint8_t*, std::uint32_t) override { throw std::runtime_error("write fault"); }
};

TEST(PtyEngineTest, AFlushAfterTheWriterEndedStillEmptiesTheRing) {
  test::PtyPort port;
  FaultyWriter d;
  ASSERT_EQ(d.OpenPort(port.deviceName().c_str(), 9600, true, true, 4096, 4096, 2, 8, 0), 0);
  ASSERT_EQ(d.PutBlock("abc", 3), 0);
  ASSERT_TRUE(test::PumpUntil([&] { return d.LiveThreads() == 2; })) << "the writer did not end";
  ASSERT_EQ(d.OutputUsed(), 3u);

  EXPECT_EQ(d.FlushOutBuffer(), 0);
  EXPECT_EQ(d.OutputUsed(), 0u);
  EXPECT_EQ(d.OutputFree(), 4096u);
}

TEST(PtyEngineTest, FullInputRingLeavesTheRestInTheDeviceUntilRead) {
  test::EnginePort port;
  port.SetReading(false);  // the handler lags: nothing is consumed
  ASSERT_EQ(port.Open(), 0);
  const std::string data = Pattern(12000, 5);  // 8192 for the ring, the rest stays in the device
  ASSERT_TRUE(port.pty().Write(data));
  ASSERT_TRUE(test::PumpUntil([&] { return port.dispatcher().InputUsed() == kInputBufferSize; }))
      << "the ring did not fill: " << port.dispatcher().InputUsed();
  EXPECT_TRUE(port.dispatcher().CharReady());

  // A consumer outside a notification takes everything, in order.
  std::string got;
  ASSERT_TRUE(test::PumpUntil([&] {
    std::uint8_t c;
    while (port.dispatcher().GetChar(c) == 0) got += static_cast<char>(c);
    return got.size() >= data.size();
  }, 20s)) << "only " << got.size() << " of " << data.size() << " bytes came out";
  EXPECT_TRUE(got == data) << "the surplus held in the device came out wrong";
  EXPECT_TRUE(test::WaitUntilOtherThreadsAsleep()) << "a thread spins after the ring was full";
}

// The CPU an idle port costs is measured by serial_bench idle; here: no
// thread keeps running.
TEST(PtyEngineTest, AnIdleOpenPortsThreadsAllSleep) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(), 0);
  EXPECT_TRUE(test::WaitUntilOtherThreadsAsleep()) << "a thread of an idle port spins";
}

TEST(PtyEngineTest, UnitGoingAwayIsReportedAndClosingStillCompletes) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(), 0);
  ASSERT_TRUE(port.pty().Write("bye"));
  ASSERT_TRUE(test::PumpUntil([&] { return port.received() == "bye"; }));
  port.pty().CloseMaster();

  ASSERT_TRUE(test::PumpUntil([&] { return port.dispatcher().IsDeviceGone(); }))
      << "the hang-up went unnoticed";
  EXPECT_TRUE(test::PumpUntil([&] { return port.goneNotices() == 1; }));
  EXPECT_TRUE(test::WaitUntilOtherThreadsAsleep()) << "a thread spins on the dead device";
  test::PumpUntil([] { return false; }, 100ms);  // a second notice would be handled here
  EXPECT_EQ(port.goneNotices(), 1) << "told more than once";

  // Output to a dead device is dropped, not queued forever.
  EXPECT_EQ(port.dispatcher().PutBlock("x", 1), 0);

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(port.dispatcher().ClosePort(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "closing hung";
  EXPECT_FALSE(port.dispatcher().ThreadsRunning());
  EXPECT_EQ(port.dispatcher().LiveThreads(), 0);
}

TEST(PtyEngineTest, ClosingAnIdlePortEndsTheThreadsAndFreesThePort) {
  test::EnginePort port;
  ASSERT_EQ(port.Open(), 0);
  EXPECT_TRUE(port.dispatcher().ThreadsRunning());
  EXPECT_EQ(port.dispatcher().ClosePort(), 0);
  EXPECT_FALSE(port.dispatcher().ThreadsRunning());
  EXPECT_EQ(port.dispatcher().LiveThreads(), 0);
  EXPECT_EQ(port.dispatcher().DeviceHandle(), -1);
  // The exclusive locks went with it: the port opens again.
  EXPECT_EQ(port.Open(), 0);
}

TEST(PtyEngineTest, AHandedOverDeviceStopsItsThreadsBeforeTheDispatcherIsTakenApart) {
  // The variant for a device opened elsewhere, destroyed while its threads
  // still wait on the device: they must end before any part of the object
  // goes (under ThreadSanitizer a race on the object's type shows otherwise).
  test::PtyPair pty;
  const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    TApdTAPI32Dispatcher d(nullptr, fd);
    ASSERT_EQ(d.OpenPort("\\\\.\\COM1", 9600, true, true, 4096, 4096, 2, 8, 0), 0);
    ASSERT_TRUE(d.ThreadsRunning());
    ASSERT_TRUE(pty.Write("x"));
    ASSERT_TRUE(test::PumpUntil([&] { return d.InputUsed() == 1; }));
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the handed-over descriptor outlived its dispatcher";
}

}  // namespace
}  // namespace vk
