// The Linux serial device's blocking calls across threads, on real
// pseudo-terminals: the event wait and its wake-up, a write stuck on a full
// device and its abandonment, a device that hangs up. Every wait has a hang
// guard and every thread is released and joined on every path.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "dispatcher/serial_device.h"
#include "tests/support/pty_pair.h"
#include "tests/support/thread_state.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using test::kHangGuard;

// Runs WaitEvents on its own thread, as the event thread does.
class Waiter {
 public:
  explicit Waiter(SerialDevice& device) : device_(device) {
    thread_ = std::thread([this] {
      tid_ = test::ThisThreadId();
      std::uint32_t mask = 0;
      bool ok = device_.WaitEvents(mask);
      promise_.set_value({ok, mask});
    });
    result_ = promise_.get_future();
  }
  ~Waiter() {
    if (thread_.joinable()) {
      device_.SetEventMask(0);  // releases a wait that is still blocked
      thread_.join();
    }
  }
  // {ok, mask}, or nothing when it did not finish within the hang guard.
  std::optional<std::pair<bool, std::uint32_t>> Result() {
    if (result_.wait_for(kHangGuard) != std::future_status::ready) return std::nullopt;
    thread_.join();
    return result_.get();
  }
  bool Finished() { return result_.wait_for(0s) == std::future_status::ready; }
  // True once the wait sleeps in the kernel (it never does while it spins).
  bool Blocked() { return test::WaitUntil([&] { return tid_.load() != 0; }) && test::WaitUntilAsleep(tid_); }

 private:
  SerialDevice& device_;
  std::atomic<pid_t> tid_{0};
  std::promise<std::pair<bool, std::uint32_t>> promise_;
  std::future<std::pair<bool, std::uint32_t>> result_;
  std::thread thread_;
};

class PtyDeviceThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.Open(pty_.slavePath()), 0u);
    device_.SetEventMask(kDeviceEventMask);
  }
  // True once the device took the first part of a write (the unit side has
  // bytes to read) and the writing thread sleeps waiting for room.
  bool WriterBlocked(const std::atomic<pid_t>& writer) {
    pollfd unitSide{pty_.master(), POLLIN, 0};
    return ::poll(&unitSide, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) == 1 &&
           test::WaitUntil([&] { return writer.load() != 0; }) && test::WaitUntilAsleep(writer.load());
  }
  test::PtyPair pty_;
  SerialDevice device_;
};

TEST_F(PtyDeviceThreadTest, ArrivingBytesEndTheWait) {
  Waiter waiter(device_);
  EXPECT_TRUE(waiter.Blocked()) << "the wait never blocked";  // the byte must wake it
  ASSERT_TRUE(pty_.Write("Z"));
  auto r = waiter.Result();
  ASSERT_TRUE(r.has_value()) << "the wait did not see the byte";
  EXPECT_TRUE(r->first);
  EXPECT_EQ(r->second, evRxChar);
}

TEST_F(PtyDeviceThreadTest, ClearingTheMaskWakesABlockedWait) {
  Waiter waiter(device_);
  // Cleared only once the wait blocks: a mask cleared before it began would
  // end it at once without any wake-up.
  EXPECT_TRUE(waiter.Blocked()) << "the wait never blocked";
  device_.SetEventMask(0);
  auto r = waiter.Result();
  ASSERT_TRUE(r.has_value()) << "the wait was not woken";
  EXPECT_TRUE(r->first);
  EXPECT_EQ(r->second, 0u);
}

TEST_F(PtyDeviceThreadTest, UnreadBytesAreReportedOnceAndNewOnesAgain) {
  ASSERT_TRUE(pty_.Write("abc"));
  {
    Waiter first(device_);
    auto r = first.Result();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second, evRxChar);
  }
  // Nobody reads (a full input ring): the old bytes raise no new event and
  // the waiting thread sleeps instead of chasing them.
  Waiter second(device_);
  EXPECT_TRUE(second.Blocked()) << "the wait spins on bytes it already reported";
  EXPECT_FALSE(second.Finished()) << "old bytes were reported again";
  ASSERT_TRUE(pty_.Write("d"));
  auto r = second.Result();
  ASSERT_TRUE(r.has_value()) << "a new byte behind unread ones was not reported";
  EXPECT_EQ(r->second, evRxChar);

  // After a read the rest counts as unreported again.
  std::uint8_t b;
  ASSERT_EQ(device_.Read(&b, 1), 1u);
  Waiter third(device_);
  auto r3 = third.Result();
  ASSERT_TRUE(r3.has_value());
  EXPECT_EQ(r3->second, evRxChar);
}

TEST_F(PtyDeviceThreadTest, WriteToAFullDeviceIsAbandonedByCancel) {
  // A pseudo-terminal holds a few kilobytes; the master reads nothing.
  std::string big(1 << 20, 'x');
  std::promise<int> done;
  auto result = done.get_future();
  std::atomic<pid_t> writerId{0};
  std::thread writer([&] {
    writerId = test::ThisThreadId();
    done.set_value(device_.Write(reinterpret_cast<const std::uint8_t*>(big.data()),
                                 static_cast<std::uint32_t>(big.size())));
  });
  // Cancelled only once the write filled the device and sleeps waiting for
  // room: a cancel that came first would refuse the write at its start.
  EXPECT_TRUE(WriterBlocked(writerId)) << "the write never blocked";
  device_.CancelWrites();
  bool finished = result.wait_for(kHangGuard) == std::future_status::ready;
  if (!finished) pty_.CloseMaster();  // release it so the thread can be joined
  writer.join();
  ASSERT_TRUE(finished) << "the pending write was not abandoned";
  EXPECT_EQ(result.get(), kWriteAbandoned);

  // Abandoned until resumed; then writes go through again.
  std::uint8_t b = 'y';
  EXPECT_EQ(device_.Write(&b, 1), kWriteAbandoned);
  device_.ResumeWrites();
  EXPECT_EQ(device_.Purge(false, true), 0u);
  while (!pty_.ReadExactly(4096, 200ms).empty()) {
  }
  EXPECT_EQ(device_.Write(&b, 1), 1);
  EXPECT_EQ(pty_.ReadExactly(1), "y");
}

TEST_F(PtyDeviceThreadTest, HangUpIsNoticedAndNothingSpins) {
  // The event loop as the event and dispatch threads run it together.
  std::atomic<int> rounds{0};
  std::promise<void> ended;
  auto endedFuture = ended.get_future();
  std::thread loop([&] {
    std::uint32_t mask = 0;
    std::uint8_t buffer[256];
    while (device_.WaitEvents(mask)) {
      ++rounds;
      if (mask & evRxChar) device_.Read(buffer, sizeof buffer);
    }
    ended.set_value();
  });
  ASSERT_TRUE(pty_.Write("hi"));
  pty_.CloseMaster();  // the unit vanishes

  bool loopEnded = endedFuture.wait_for(kHangGuard) == std::future_status::ready;
  if (!loopEnded) device_.SetEventMask(0);
  loop.join();
  ASSERT_TRUE(loopEnded) << "the wait kept going on a hung-up device";
  EXPECT_TRUE(device_.IsGone());
  EXPECT_LT(rounds.load(), 10) << "the loop went round on a dead device";

  // Every later call fails at once, none blocks or loops.
  std::uint32_t mask = 0;
  EXPECT_FALSE(device_.WaitEvents(mask));
  std::uint8_t b = 'x';
  EXPECT_EQ(device_.Read(&b, 1), 0u);
  EXPECT_LT(device_.Write(&b, 1), 0);
  device_.Close();  // returns (its result on a dead pseudo-terminal is the driver's)
  EXPECT_FALSE(device_.IsOpen());
}

TEST_F(PtyDeviceThreadTest, WriterOnAHungUpDeviceFailsInsteadOfWaiting) {
  std::string big(1 << 20, 'x');
  std::promise<int> done;
  auto result = done.get_future();
  std::atomic<pid_t> writerId{0};
  std::thread writer([&] {
    writerId = test::ThisThreadId();
    done.set_value(device_.Write(reinterpret_cast<const std::uint8_t*>(big.data()),
                                 static_cast<std::uint32_t>(big.size())));
  });
  // The hang-up comes while the write sleeps waiting for room.
  EXPECT_TRUE(WriterBlocked(writerId)) << "the write never blocked";
  pty_.CloseMaster();
  bool finished = result.wait_for(kHangGuard) == std::future_status::ready;
  if (!finished) device_.CancelWrites();
  writer.join();
  ASSERT_TRUE(finished) << "the write kept waiting for a device that is gone";
  int r = result.get();
  EXPECT_LT(r, 0);
  EXPECT_NE(r, kWriteAbandoned);
  EXPECT_TRUE(device_.IsGone());
}

}  // namespace
}  // namespace vk
