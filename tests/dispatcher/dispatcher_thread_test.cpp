// The dispatcher's threads under load (also run under ThreadSanitizer):
// opening and closing while data flows, closing from inside notification
// handlers, streams that must arrive whole and in order, and concurrent
// writers sharing the output ring.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "errors/error_codes.h"
#include "tests/support/fake_device.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vk {
namespace {

using test::FakeDevice;
using test::MethodHandler;
using test::WaitUntil;
using test::WindowThread;
using namespace std::chrono_literals;

// True once the thread whose kernel id `thread` holds (0 until it started)
// set `returned`, or was seen asleep in the kernel: a call that does not wait
// returns, one that waits blocks.
bool ReturnedOrBlocked(const std::atomic<bool>& returned, const std::atomic<pid_t>& thread) {
  int inARow = 0;
  return WaitUntil([&] {
    if (returned.load()) return true;
    const pid_t tid = thread.load();
    inARow = tid != 0 && test::ThreadAsleep(tid) ? inARow + 1 : 0;
    return inARow >= test::kAsleepLooks;
  });
}

std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Feeds bytes to the device until stopped.
class Feeder {
 public:
  explicit Feeder(FakeDevice& port)
      : thread_([this, &port] {
          while (!stop_) {
            port.Arrive("0123456789abcdef");
            std::this_thread::sleep_for(200us);
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(DispatcherThreads, OpenAndCloseHundredsOfTimesWhileDataFlows) {
  FakeDevice port;
  std::atomic<int> notes{0};
  std::atomic<int> pauses{0};
  // Reads what is announced, sometimes slowly, so closes meet running passes.
  MethodHandler reader([&](UINT msg, WPARAM, LPARAM) {
    std::uint8_t c = 0;
    while (msg == msgTriggerAvail && port.GetChar(c) == 0) {
    }
    if (++notes % 3 == 0) {
      ++pauses;
      std::this_thread::sleep_for(100us);
    }
  });
  port.RegisterEventHandler(reader.Event(), false);
  Feeder feeder(port);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(port.Open(), 0) << "round " << i;
    port.SetAvailThreshold(1);
    ASSERT_EQ(port.PutBlock("ping", 4), 0);
    if (i % 2 == 0) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(port.ClosePort(), 0);
    // A close that met a running pass is finished by the dispatch thread.
    ASSERT_TRUE(WaitUntil([&] { return !port.ThreadsRunning(); })) << "round " << i;
    ASSERT_EQ(port.LiveThreads(), 0);
    ASSERT_FALSE(port.BuffersAllocated());
  }
  EXPECT_GT(notes.load(), 0);
  port.DeregisterEventHandler(reader.Event());
}

TEST(DispatcherThreads, ClosingFromAWindowHandlerEndsThePassAndTheThreads) {
  FakeDevice port;
  std::atomic<int> secondCalls{0};
  WindowThread closer([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) port.ClosePort();
    return 0;
  });
  WindowThread second([&](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) ++secondCalls;
    return 0;
  });
  port.RegisterWindowHandler(closer.Handle());
  port.RegisterWindowHandler(second.Handle());
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(port.Open(), 0);
    port.SetAvailThreshold(1);
    port.Arrive("z");
    ASSERT_TRUE(WaitUntil([&] { return port.ClosePending() && !port.ThreadsRunning(); })) << i;
    EXPECT_FALSE(port.BuffersAllocated());
    EXPECT_EQ(port.LiveThreads(), 0);
  }
  EXPECT_EQ(secondCalls.load(), 0);
  port.DeregisterWindowHandler(closer.Handle());
  port.DeregisterWindowHandler(second.Handle());
}

// A consumer that reads every announced byte, as the terminal does.
struct Collector {
  std::mutex mutex;
  std::string received;
  std::size_t Size() {
    std::lock_guard lock(mutex);
    return received.size();
  }
};

void StreamThrough(FakeDevice& port, const std::string& stream, std::size_t maxChunk) {
  Collector collector;
  MethodHandler reader([&](UINT msg, WPARAM w, LPARAM) {
    if (msg != msgTriggerAvail) return;
    std::string got;
    std::uint8_t c = 0;
    for (WPARAM n = 0; n < w && port.GetChar(c) == 0; ++n) got += static_cast<char>(c);
    std::lock_guard lock(collector.mutex);
    collector.received += got;
  });
  port.RegisterEventHandler(reader.Event(), false);
  ASSERT_EQ(port.Open(), 0);
  port.SetAvailThreshold(1);
  std::thread producer([&] {
    std::mt19937 random(7);
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = std::min(stream.size() - at, 1 + random() % maxChunk);
      port.Arrive(std::string_view(stream).substr(at, n));
      at += n;
      if (random() % 4 == 0) std::this_thread::sleep_for(100us);
    }
  });
  producer.join();
  ASSERT_TRUE(WaitUntil([&] { return collector.Size() == stream.size(); }, 60s))
      << collector.Size() << " of " << stream.size();
  {
    std::lock_guard lock(collector.mutex);
    EXPECT_TRUE(collector.received == stream) << "the stream arrived damaged or reordered";
  }
  ASSERT_EQ(port.ClosePort(), 0);
  port.DeregisterEventHandler(reader.Event());
}

TEST(DispatcherThreads, SmallChunksArriveWholeAndInOrder) {
  FakeDevice port;
  StreamThrough(port, Pattern(200'000), 300);
}

TEST(DispatcherThreads, BurstsLargerThanTheInputRingArriveWholeAndInOrder) {
  FakeDevice port;
  StreamThrough(port, Pattern(400'000), 20'000);
}

TEST(DispatcherThreads, WindowsThatGoAwayStillRegisteredLeaveTheOtherHandlersReceiving) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  constexpr UINT kDestroyYourself = platform::WM_USER + 50;
  // Each reader takes every announced byte, in peek mode: all see the stream.
  const auto read = [&port](WPARAM announced, Collector& into) {
    std::string got;
    std::uint8_t c = 0;
    for (WPARAM n = 0; n < announced && port.GetChar(c) == 0; ++n) got += static_cast<char>(c);
    std::lock_guard lock(into.mutex);
    into.received += got;
  };
  Collector byMethod;
  Collector byWindow;
  MethodHandler method([&](UINT msg, WPARAM w, LPARAM) {
    if (msg == msgTriggerAvail) read(w, byMethod);
  });
  WindowThread staying([&](UINT msg, WPARAM w, LPARAM) -> platform::LRESULT {
    if (msg == msgTriggerAvail) read(w, byWindow);
    return 0;
  });
  platform::HWND selfDestroying = 0;
  WindowThread destroysItsWindow([&](UINT msg, WPARAM w, LPARAM) -> platform::LRESULT {
    if (msg == kDestroyYourself) platform::DestroyWindow(selfDestroying);
    if (msg == msgTriggerAvail) return static_cast<platform::LRESULT>(w);
    return 0;
  });
  selfDestroying = destroysItsWindow.Handle();
  auto ending = std::make_unique<WindowThread>([](UINT, WPARAM, LPARAM) -> platform::LRESULT { return 0; });
  port.RegisterEventHandler(method.Event(), false);
  port.RegisterWindowHandler(staying.Handle());
  port.RegisterWindowHandler(selfDestroying);
  port.RegisterWindowHandler(ending->Handle());
  port.SetAvailThreshold(1);

  const std::string stream = Pattern(60'000);
  std::thread producer([&] {
    for (std::size_t at = 0; at < stream.size(); at += 500) {
      port.Arrive(std::string_view(stream).substr(at, 500));
      if (at == 10'000) platform::SendMessage(selfDestroying, kDestroyYourself, 0, 0);
      if (at == 20'000) ending.reset();  // its thread ends, its window with it
      std::this_thread::sleep_for(100us);
    }
  });
  producer.join();
  EXPECT_FALSE(platform::IsWindow(selfDestroying));
  ASSERT_TRUE(WaitUntil([&] { return byMethod.Size() == stream.size() && byWindow.Size() == stream.size(); }, 60s))
      << byMethod.Size() << " and " << byWindow.Size() << " of " << stream.size();
  {
    std::lock_guard lockMethod(byMethod.mutex);
    std::lock_guard lockWindow(byWindow.mutex);
    EXPECT_TRUE(byMethod.received == stream) << "the method handler's stream is damaged";
    EXPECT_TRUE(byWindow.received == stream) << "the remaining window's stream is damaged";
  }
  EXPECT_EQ(port.ClosePort(), 0);
  // A close that met a pass still running is finished by the dispatch thread.
  EXPECT_TRUE(WaitUntil([&] { return port.LiveThreads() == 0; }));
  port.DeregisterEventHandler(method.Event());
}

TEST(DispatcherThreads, ConcurrentWritersShareASmallOutputRing) {
  FakeDevice port;
  ASSERT_EQ(port.Open(9600, 64), 0);
  constexpr int kBlocks = 400;
  const auto writer = [&](char tag) {
    for (int i = 0; i < kBlocks; ++i) {
      const std::string block = std::string(1, tag) + std::to_string(i % 10) + "..";
      while (port.PutBlock(block.data(), static_cast<std::uint32_t>(block.size())) == errOutputBufferTooSmall) {
        std::this_thread::yield();
      }
    }
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();
  ASSERT_TRUE(WaitUntil([&] { return port.Written().size() == 2u * kBlocks * 4; }));
  // Blocks stay whole, and each writer's blocks keep their order.
  const std::string written = port.Written();
  int next[2] = {0, 0};
  for (std::size_t at = 0; at < written.size(); at += 4) {
    const int who = written[at] == 'A' ? 0 : 1;
    ASSERT_TRUE(written[at] == 'A' || written[at] == 'B') << at;
    EXPECT_EQ(written.substr(at + 1, 3), std::to_string(next[who]++ % 10) + "..") << at;
  }
  EXPECT_EQ(next[0], kBlocks);
  EXPECT_EQ(next[1], kBlocks);
}

TEST(DispatcherThreads, ADeviceThatGoesAwayUnderTrafficIsSeenGoneAndCloses) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  {
    Feeder feeder(port);
    ASSERT_TRUE(WaitUntil([&] { return port.ReadRequests().size() >= 3; })) << "no traffic";
    port.Vanish();
    for (int i = 0; i < 20; ++i) port.PutBlock("tick", 4);
  }
  EXPECT_TRUE(port.IsDeviceGone());
  EXPECT_EQ(port.ClosePort(), 0);
  EXPECT_EQ(port.LiveThreads(), 0);
}

TEST(DispatcherThreads, AFlushWaitsUntilTheWriterHasLeftItsRun) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  // An acknowledgement nobody waits for: a failed event wait ends the event
  // thread, which acknowledges as it goes.
  port.FailEventWaits();
  ASSERT_TRUE(WaitUntil([&] { return port.LiveThreads() == 2; }));
  // The writer is inside a write the device has taken and will finish.
  port.HoldWrites(true);
  port.SlowWrites(true);
  ASSERT_EQ(port.PutBlock("abc", 3), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.WritePending(); }));

  std::atomic<bool> flushed{false};
  std::atomic<pid_t> flusherId{0};
  std::jthread flusher([&] {
    flusherId = test::ThisThreadId();
    port.FlushOutBuffer();
    flushed = true;
  });
  const bool abandoned = WaitUntil([&] { return port.Abandons() == 1; });
  // A flush that does not wait for the writer returns now and empties the
  // ring under the run; one that waits blocks until the run ends.
  EXPECT_TRUE(ReturnedOrBlocked(flushed, flusherId));
  port.ReleaseRun();
  flusher.join();
  ASSERT_TRUE(abandoned) << "the flush did not abandon the run";
  EXPECT_EQ(port.OutputUsed(), 0u) << "the writer's late tail update left phantom bytes";

  port.SlowWrites(false);
  port.HoldWrites(false);
  ASSERT_EQ(port.PutBlock("xyz", 3), 0);
  ASSERT_TRUE(WaitUntil([&] { return port.Written().size() >= 6; }));
  const std::string written = port.Written();
  EXPECT_TRUE(written == "abcxyz") << "old ring contents went out on the line: " << written.size()
                                   << " bytes instead of 6";
  EXPECT_EQ(port.OutputUsed(), 0u);
}

TEST(DispatcherThreads, AnErrorThatArrivesWhileTheLineErrorIsReadIsNotLost) {
  FakeDevice port;
  // The break stays pending (only CheckLineBreak takes it), so every read
  // answers 9 or the framing error: a read that answers 9 saw no error it
  // could clear.
  port.LineErrorBits |= leBreak;
  std::atomic<bool> stop{false};
  std::atomic<int> framing{0};
  std::atomic<int> unexpected{0};
  std::thread reader([&] {
    while (!stop) {
      const int code = port.GetLineError();
      if (code == 4) {
        ++framing;
      } else if (code != 9) {
        ++unexpected;
      }
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int added = 0;
  for (; added < 1000 && std::chrono::steady_clock::now() < deadline; ++added) {
    port.LineErrorBits |= leFraming;  // what a status refresh adds
    while ((port.LineErrorBits.load() & leFraming) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(framing.load(), added) << "framing errors were cleared without being reported";
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_TRUE(port.CheckLineBreak());
}

TEST(DispatcherThreads, AModemEventDuringAReadOfTheLinesIsNotUndone) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  // A clearing read whose device call takes its time, and a CTS change the
  // dispatch thread handles meanwhile.
  port.PauseNextModemRead();
  std::atomic<int> read{-1};
  std::jthread window([&] { read = port.ReadModemStatus(0xF0); });
  const bool paused = WaitUntil([&] { return port.ModemReadPaused(); });
  if (paused) {
    port.SetModemLines(msCts);
    // A refresh that does not wait for the read in progress reads the lines
    // now and sleeps again; one that waits blocks until the read is
    // released. Either way every other thread settles asleep.
    EXPECT_TRUE(test::WaitUntilOtherThreadsAsleep());
  }
  port.ResumeModemRead();
  window.join();
  ASSERT_TRUE(paused) << "the read of the lines never reached the device";
  EXPECT_EQ(read.load(), 0) << "the read took the lines before CTS rose";
  const auto image = [&] {
    platform::CriticalSectionLock hold(port.StateLock);
    return port.ModemStatus;
  };
  ASSERT_TRUE(WaitUntil([&] { return image() == (msCts | msDeltaCts); }))
      << "the modem status image is " << image() << ": the change was undone or lost";
  EXPECT_EQ(port.ReadModemStatus(0xF0), msCts | msDeltaCts);
}

TEST(DispatcherThreads, Rs485SwitchesWhileBlocksGoOut) {
  FakeDevice port;
  port.SetAutoRtsToggle(false);
  port.SetBaseAddress(0x3F8);
  ASSERT_EQ(port.Open(9600, 64), 0);
  // Stopped and joined when it goes, also when an assertion returned early.
  std::jthread switcher([&](std::stop_token stop) {
    for (bool on = true; !stop.stop_requested(); on = !on) port.SwitchRS485(on);
  });
  std::size_t queued = 0;
  for (int i = 0; i < 2000; ++i) {
    const int r = port.PutBlock("x", 1);
    if (r == 0) ++queued;
    ASSERT_TRUE(r == 0 || r == errOutputBufferTooSmall) << r;
  }
  switcher.request_stop();
  switcher.join();
  ASSERT_EQ(port.SwitchRS485(false), 0);
  EXPECT_TRUE(WaitUntil([&] { return port.Written().size() == queued; }))
      << port.Written().size() << " of " << queued << " bytes went out";
}

// A handler that holds the pass inside it until released.
class Latch {
 public:
  void Enter() {
    entered_ = true;
    std::unique_lock lock(mutex_);
    // Outlasts the waits of the test that holds it.
    cv_.wait_for(lock, 2 * test::kHangGuard, [this] { return released_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool Entered() const { return entered_.load(); }

 private:
  std::atomic<bool> entered_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Runs `call` on another thread while a handler is held at `latch`, sets
// `returned` when it returns, and releases the handler once the call returned
// without waiting for it, or blocked. False when it did neither.
bool CallWhileHeld(Latch& latch, std::atomic<bool>& returned, const std::function<void()>& call) {
  std::atomic<pid_t> callerId{0};
  std::jthread other([&] {
    callerId = test::ThisThreadId();
    call();
    returned = true;
  });
  const bool settled = ReturnedOrBlocked(returned, callerId);
  latch.Release();
  other.join();
  return settled;
}

TEST(DispatcherThreads, AHandlerSynchronisedToTheClosingThreadRunsBeforeTheCloseReturnsOrNever) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  bool closeReturned = false;
  int callsAfterTheClose = 0;
  MethodHandler handler([&](UINT, WPARAM, LPARAM) {
    if (closeReturned) ++callsAfterTheClose;
  });
  port.RegisterEventHandler(handler.Event(), true);  // runs on this thread
  port.SetAvailThreshold(1);
  port.Arrive("x");
  // The pass has sent this thread the call; it waits in the queue.
  ASSERT_TRUE(platform::WaitForMessage(10000));
  ASSERT_EQ(port.ClosePort(), 0);
  closeReturned = true;
  ASSERT_TRUE(test::PumpUntil([&] { return !port.ThreadsRunning(); }));
  EXPECT_EQ(callsAfterTheClose, 0) << "a handler ran after ClosePort returned";
  port.DeregisterEventHandler(handler.Event());
}

TEST(DispatcherThreads, ASynchronisedHandlerMayDeregisterItselfAndCloseThePort) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  int calls = 0;
  MethodHandler* self = nullptr;
  MethodHandler handler([&](UINT, WPARAM, LPARAM) {
    ++calls;
    // Inside the pass: none may wait for the call this very thread runs
    // (the second deregistration finds the handler marked already).
    port.DeregisterEventHandler(self->Event());
    port.DeregisterEventHandler(self->Event());
    port.ClosePort();
  });
  self = &handler;
  port.RegisterEventHandler(handler.Event(), true);
  port.SetAvailThreshold(1);
  port.Arrive("x");
  ASSERT_TRUE(test::PumpUntil([&] { return calls == 1 && !port.ThreadsRunning(); }));
  EXPECT_TRUE(port.ClosePending());
  EXPECT_FALSE(port.BuffersAllocated());
}

// Registers two handlers of one kind, each calling its function on a
// notification; returns what deregisters them.
using RegisterTwo = std::function<std::function<void()>(FakeDevice& port, std::function<void()> first,
                                                        std::function<void()> second)>;

TEST(DispatcherThreads, ACloseFromAnotherThreadWaitsForTheHandlerAndEndsThePass) {
  const struct {
    const char* kind;
    RegisterTwo registerTwo;
  } cases[] = {
      {"methods, called on the dispatch thread",
       [](FakeDevice& port, std::function<void()> first, std::function<void()> second) {
         auto one = std::make_shared<MethodHandler>([first](UINT, WPARAM, LPARAM) { first(); });
         auto two = std::make_shared<MethodHandler>([second](UINT, WPARAM, LPARAM) { second(); });
         port.RegisterEventHandler(one->Event(), false);
         port.RegisterEventHandler(two->Event(), false);
         return std::function<void()>([&port, one, two] {
           port.DeregisterEventHandler(one->Event());
           port.DeregisterEventHandler(two->Event());
         });
       }},
      // The pass hands both to their thread in one call, which checks each
      // against the close there.
      {"two windows of one thread",
       [](FakeDevice& port, std::function<void()> first, std::function<void()> second) {
         auto windows = std::make_shared<WindowThread>([first](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
           if (msg == msgTriggerAvail) first();
           return 0;
         });
         const platform::HWND other = windows->AddWindow([second](UINT msg, WPARAM, LPARAM) -> platform::LRESULT {
           if (msg == msgTriggerAvail) second();
           return 0;
         });
         port.RegisterWindowHandler(windows->Handle());
         port.RegisterWindowHandler(other);
         return std::function<void()>([&port, windows, other] {
           port.DeregisterWindowHandler(windows->Handle());
           port.DeregisterWindowHandler(other);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    FakeDevice port;
    ASSERT_EQ(port.Open(), 0);
    Latch latch;
    std::atomic<bool> closeReturned{false};
    std::atomic<bool> ranPastTheClose{false};
    std::atomic<int> secondCalls{0};
    const auto deregister = c.registerTwo(
        port,
        [&] {
          latch.Enter();
          if (closeReturned) ranPastTheClose = true;
        },
        [&] { ++secondCalls; });
    port.SetAvailThreshold(1);
    port.Arrive("x");
    ASSERT_TRUE(WaitUntil([&] { return latch.Entered(); }));
    EXPECT_TRUE(CallWhileHeld(latch, closeReturned, [&] { port.ClosePort(); }));
    ASSERT_TRUE(WaitUntil([&] { return !port.ThreadsRunning(); }));
    EXPECT_FALSE(ranPastTheClose.load()) << "ClosePort returned while a handler still ran";
    EXPECT_EQ(secondCalls.load(), 0) << "a handler was called after the close";
    deregister();
  }
}

TEST(DispatcherThreads, DeregisteringFromAnotherThreadWaitsForTheHandlerToReturn) {
  FakeDevice port;
  ASSERT_EQ(port.Open(), 0);
  Latch latch;
  std::atomic<bool> deregistered{false};
  std::atomic<bool> ranPastTheDeregistration{false};
  std::atomic<int> calls{0};
  MethodHandler handler([&](UINT, WPARAM, LPARAM) {
    if (++calls > 1) return;
    latch.Enter();
    if (deregistered) ranPastTheDeregistration = true;
  });
  port.RegisterEventHandler(handler.Event(), false);
  port.SetAvailThreshold(1);
  port.Arrive("x");
  ASSERT_TRUE(WaitUntil([&] { return latch.Entered(); }));
  EXPECT_TRUE(CallWhileHeld(latch, deregistered, [&] { port.DeregisterEventHandler(handler.Event()); }));
  EXPECT_FALSE(ranPastTheDeregistration.load()) << "the handler ran on after its deregistration returned";
  port.Arrive("y");
  ASSERT_TRUE(WaitUntil([&] { return port.InputUsed() == 2; }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(port.ClosePort(), 0);
}

}  // namespace
}  // namespace vk
