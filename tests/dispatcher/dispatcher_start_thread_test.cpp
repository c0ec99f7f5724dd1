// The dispatcher when its event thread ends at once: the other two threads
// must still be counted, so that closing stops them instead of waiting for
// ever in the join. (Found by the dispatcher input fuzz target's harness.)
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dispatcher/dispatcher_threads.h"
#include "tests/support/fake_device.h"

namespace vk::test {
namespace {

// A device that goes away as the event thread sets up its event mask.
class GoneAtStartDevice : public FakeDevice {
 public:
  ~GoneAtStartDevice() override { DestroyDispatcher(); }

  void SetDeviceEventMask(std::uint32_t mask) override {
    if (mask != 0) throw std::runtime_error("the device went away");
    FakeDevice::SetDeviceEventMask(mask);
  }

  // Ends threads that the dispatcher no longer counts, so the test can close.
  void StopStrandedThreads() {
    StopThreads_ = true;
    Events->CommEventReady.Set();
    Events->OutputReady.Set();
    WaitUntil([this] { return LiveThreads() == 0; });
  }
};

TEST(DispatcherStart, ThreadsStillRunningAfterTheEventThreadEndedAtOnce) {
  ScopedThreadErrorHandler quiet([](const std::string&) {});
  GoneAtStartDevice device;
  ASSERT_EQ(device.Open(), 0);
  // No ASSERT before the rescue below: an early return would leave the close
  // in the destructor waiting for threads nobody stops.
  EXPECT_TRUE(WaitUntil([&] { return device.LiveThreads() == 2; }));
  EXPECT_TRUE(device.ThreadsRunning()) << "dispatch and writer threads run uncounted";
  // Without this the close below would never return.
  if (!device.ThreadsRunning()) device.StopStrandedThreads();
}

}  // namespace
}  // namespace vk::test
