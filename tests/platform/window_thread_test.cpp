// Messages between threads: blocking sends with and without a time-out, the
// order of sent and posted messages, windows and threads that go away while
// someone waits on them, and waits that combine events with the queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/syserror.h"
#include "platform/window.h"
#include "tests/platform/message_recorder.h"
#include "tests/support/thread_state.h"

namespace vk::platform {
namespace {

using test::ClearQueue;
using test::RecordingWindow;

constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;
constexpr DWORD kHangGuardMs = static_cast<DWORD>(test::kHangGuard.count());

// A thread that owns one recording window and pumps with GetMessage until it
// is told to quit. Stopped (and joined) on destruction, also when a test fails.
class PumpingThread {
 public:
  explicit PumpingThread(RecordingWindow::Handler handler = nullptr) {
    Event ready(true, false);
    thread_ = std::thread([&, handler] {
      RecordingWindow window(handler);
      window_ = &window;
      threadId_ = GetCurrentThreadId();
      ready.Set();
      MSG msg;
      while (GetMessage(&msg)) DispatchMessage(msg);
      window_ = nullptr;
    });
    WaitForSingleObject(ready, INFINITE);
    hwnd_ = window_.load()->hwnd();
  }
  ~PumpingThread() {
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }
  std::vector<UINT> UserMessages() const { return window_.load()->UserMessages(); }

 private:
  std::thread thread_;
  std::atomic<RecordingWindow*> window_{nullptr};
  DWORD threadId_ = 0;
  HWND hwnd_ = 0;
};

class WindowThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetQueueWakeHook({});
    ClearQueue();
  }
};

TEST_F(WindowThreadTest, CrossThreadSendRunsOnTheOwnerAndReturnsItsAnswer) {
  std::atomic<DWORD> ranOn{0};
  PumpingThread owner([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != kA) return 0;
    ranOn = GetCurrentThreadId();
    return static_cast<LRESULT>(w) * 2;
  });
  LRESULT result = 0;
  ASSERT_TRUE(SendMessageTimeout(owner.hwnd(), kA, 21, 0, kHangGuardMs, &result));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn.load(), owner.threadId());
  EXPECT_NE(ranOn.load(), GetCurrentThreadId());
  EXPECT_EQ(SendMessage(owner.hwnd(), kA, 50, 0), 100);
  EXPECT_EQ(GetWindowThreadId(owner.hwnd()), owner.threadId());
}

// Sends one after another to an owner that sleeps in GetMessage between
// them, the way the dispatch thread carries notifications: both sides go to
// sleep and are woken each round, and a lost wake-up on either side (the
// owner not told of the message, the sender not told of the answer) ends a
// send at the hang guard.
TEST_F(WindowThreadTest, SendPingPongLosesNoWakeUp) {
  std::atomic<int> calls{0};
  PumpingThread owner([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != kA) return 0;
    ++calls;
    return static_cast<LRESULT>(w);
  });
  constexpr int kRounds = 2000;
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    LRESULT r = -1;
    if (!SendMessageTimeout(owner.hwnd(), kA, static_cast<WPARAM>(i), 0, kHangGuardMs, &r) || r != i) break;
    ++answered;
  }
  EXPECT_EQ(answered, kRounds);
  EXPECT_EQ(calls.load(), kRounds);
}

TEST_F(WindowThreadTest, TimedOutSendFailsAndTheLateAnswerIsHarmless) {
  Event started(true, false), release(true, false);
  PumpingThread owner([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != kA) return 0;
    started.Set();
    WaitForSingleObject(release, kHangGuardMs);
    return 99;
  });
  std::atomic<bool> sent{true};
  LRESULT result = -7;
  std::atomic<DWORD> error{0};
  {
    std::jthread sender([&] {
      sent = SendMessageTimeout(owner.hwnd(), kA, 0, 0, 1000, &result);
      error = GetLastError();
    });
    ASSERT_EQ(WaitForSingleObject(started, kHangGuardMs), WAIT_OBJECT_0);
  }  // the sender gave up while the handler still runs
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(result, -7);
  EXPECT_EQ(error.load(), ERROR_TIMEOUT);
  release.Set();  // the handler now answers into a record nobody reads
  EXPECT_EQ(SendMessage(owner.hwnd(), kB, 0, 0), 0);  // the owner is fine afterwards
  EXPECT_EQ(owner.UserMessages(), (std::vector<UINT>{kA, kB}));
}

TEST_F(WindowThreadTest, MessageWithdrawnOnTimeOutIsNeverHandled) {
  Event windowReady(true, false), pump(true, false);
  std::atomic<HWND> hwnd{0};
  std::vector<UINT> handled;
  std::jthread owner([&] {
    RecordingWindow window;
    hwnd = window.hwnd();
    windowReady.Set();
    WaitForSingleObject(pump, kHangGuardMs);  // not pumping meanwhile
    ProcessPendingMessages();
    handled = window.UserMessages();
  });
  ASSERT_EQ(WaitForSingleObject(windowReady, kHangGuardMs), WAIT_OBJECT_0);
  EXPECT_FALSE(SendMessageTimeout(hwnd, kA, 0, 0, 30, nullptr));
  ASSERT_TRUE(PostMessage(hwnd, kB, 0, 0));
  pump.Set();
  owner.join();
  EXPECT_EQ(handled, (std::vector<UINT>{kB}));
}

// An owner thread that does not pump until told, and reports each message
// queued for it through its wake hook: the test knows what waits in its queue.
class HeldOwner {
 public:
  explicit HeldOwner(std::function<void(HWND)> whenReleased)
      : thread_([this, whenReleased] {
      RecordingWindow window;
      hwnd_ = window.hwnd();
      SetQueueWakeHook([this] { queued_.Set(); });
      ready_.Set();
      WaitForSingleObject(release_, kHangGuardMs);
      whenReleased(window.hwnd());
      SetQueueWakeHook({});
          log_ = window.UserMessages();
        }) {
    WaitForSingleObject(ready_, INFINITE);
  }
  HWND hwnd() const { return hwnd_; }
  // Waits until something was queued for the owner since the last call.
  bool WaitQueued() { return WaitForSingleObject(queued_, kHangGuardMs) == WAIT_OBJECT_0; }
  // Lets the owner run whenReleased, ends its thread and returns what its window got.
  std::vector<UINT> Finish() {
    release_.Set();
    thread_.join();
    return log_;
  }

 private:
  Event ready_{true, false}, release_{true, false}, queued_{false, false};
  std::atomic<HWND> hwnd_{0};
  std::vector<UINT> log_;
  std::jthread thread_;
};

TEST_F(WindowThreadTest, SentMessagesAreHandledBeforePostedOnes) {
  HeldOwner owner([](HWND) { EXPECT_EQ(PumpOneMessage(), PumpResult::kHandled); });
  ASSERT_TRUE(PostMessage(owner.hwnd(), kA, 0, 0));
  ASSERT_TRUE(owner.WaitQueued());
  LRESULT sendResult = -1;
  std::jthread sender([&] { SendMessageTimeout(owner.hwnd(), kB, 0, 0, kHangGuardMs, &sendResult); });
  ASSERT_TRUE(owner.WaitQueued());
  // One pump: the sent message first, then the one posted before it.
  EXPECT_EQ(owner.Finish(), (std::vector<UINT>{kB, kA}));
  sender.join();
  EXPECT_EQ(sendResult, 0);
}

TEST_F(WindowThreadTest, SenderWaitingOnADestroyedWindowGetsFailure) {
  HeldOwner owner([](HWND hwnd) { EXPECT_TRUE(DestroyWindow(hwnd)); });
  std::atomic<int> outcome{-1};
  std::atomic<DWORD> error{0};
  std::jthread sender([&] {
    outcome = SendMessageTimeout(owner.hwnd(), kA, 0, 0, kHangGuardMs, nullptr) ? 1 : 0;
    error = GetLastError();
  });
  ASSERT_TRUE(owner.WaitQueued());
  EXPECT_TRUE(owner.Finish().empty());  // destroyed without handling kA
  sender.join();
  EXPECT_EQ(outcome.load(), 0);
  EXPECT_EQ(error.load(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowThreadTest, SenderWaitingOnAThreadThatEndsGetsFailure) {
  Event ready(true, false), end(true, false);
  std::atomic<HWND> hwnd{0};
  Event queued(false, false);
  std::jthread owner([&] {
    hwnd = CreateWindow(DefWindowProc);  // never destroyed: it goes with the thread
    SetQueueWakeHook([&] { queued.Set(); });
    ready.Set();
    WaitForSingleObject(end, kHangGuardMs);
    SetQueueWakeHook({});
  });
  ASSERT_EQ(WaitForSingleObject(ready, kHangGuardMs), WAIT_OBJECT_0);
  std::atomic<LRESULT> answer{-1};
  std::jthread sender([&] { answer = SendMessage(hwnd, kA, 0, 0); });
  ASSERT_EQ(WaitForSingleObject(queued, kHangGuardMs), WAIT_OBJECT_0);
  end.Set();
  owner.join();
  sender.join();  // a plain SendMessage: it would hang here if the failure were lost
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, kA, 0, 0));
}

// A call carried to a window's thread runs there and not through the
// window's procedure; on the window's own thread it runs at once.
TEST_F(WindowThreadTest, ACarriedCallRunsOnTheWindowsThread) {
  PumpingThread owner;
  std::atomic<DWORD> ranOn{0};
  const auto note = [&] { ranOn = GetCurrentThreadId(); };
  EXPECT_TRUE(SendCallTimeout(owner.hwnd(), note, [] { return kHangGuardMs; }));
  EXPECT_EQ(ranOn.load(), owner.threadId());
  EXPECT_TRUE(owner.UserMessages().empty());

  RecordingWindow local;
  EXPECT_TRUE(SendCallTimeout(local.hwnd(), note, [] { return DWORD{0}; }));
  EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
  const HWND gone = local.hwnd();
  ASSERT_TRUE(DestroyWindow(gone));
  ranOn = 0;
  EXPECT_FALSE(SendCallTimeout(gone, note, [] { return kHangGuardMs; }));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(ranOn.load(), 0u);
}

// The caller waits as long as timeLeft says, asked again each time that time
// has passed: a call given more time is waited for to its end; one whose time
// ends before it started is withdrawn and never runs.
TEST_F(WindowThreadTest, ACarriedCallIsWaitedForAsLongAsItIsGivenTime) {
  Event release(true, false);
  PumpingThread owner;
  int asked = 0;
  std::atomic<bool> finished{false};
  EXPECT_TRUE(SendCallTimeout(
      owner.hwnd(),
      [&] {
        WaitForSingleObject(release, kHangGuardMs);
        finished = true;
      },
      [&]() -> DWORD {
        if (++asked < 3) return 1;
        release.Set();
        return kHangGuardMs;
      }));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(finished.load());

  std::atomic<bool> ran{false};
  HeldOwner held([](HWND) { ProcessPendingMessages(); });
  int asks = 0;
  EXPECT_FALSE(SendCallTimeout(held.hwnd(), [&] { ran = true; }, [&]() -> DWORD { return ++asks < 2 ? 1 : 0; }));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(asks, 2);
  held.Finish();
  EXPECT_FALSE(ran.load());
}

TEST_F(WindowThreadTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // This thread sends to the other; its handler sends back to us while we wait.
  RecordingWindow mine([](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    return m == kB ? static_cast<LRESULT>(w) + 1 : 0;
  });
  const HWND myWindow = mine.hwnd();
  PumpingThread other([myWindow](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != kA) return 0;
    LRESULT back = 0;
    if (!SendMessageTimeout(myWindow, kB, w, 0, kHangGuardMs, &back)) return -1;
    return back * 10;
  });
  LRESULT result = 0;
  ASSERT_TRUE(SendMessageTimeout(other.hwnd(), kA, 4, 0, kHangGuardMs, &result));
  EXPECT_EQ(result, 50);
  const auto log = mine.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, kB);
  EXPECT_EQ(log.back().thread, GetCurrentThreadId());  // handled on its owner thread
}

TEST_F(WindowThreadTest, AThreadKnowsWhoseSentMessageItIsHandling) {
  const DWORD me = GetCurrentThreadId();
  std::atomic<DWORD> otherId{0};
  // Each entry: whether the handler saw itself inside a message from me, and
  // from the other thread.
  std::vector<std::pair<bool, bool>> mineSaw;
  RecordingWindow mine([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == kB) mineSaw.emplace_back(InSendMessageFrom(me), InSendMessageFrom(otherId.load()));
    return 0;
  });
  const HWND myWindow = mine.hwnd();
  std::atomic<int> otherSaw{-1};
  PumpingThread other([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == kA) {
      otherSaw = (InSendMessageFrom(me) ? 1 : 0) + (InSendMessageFrom(otherId.load()) ? 2 : 0);
      SendMessageTimeout(myWindow, kB, 0, 0, kHangGuardMs, nullptr);  // nested: back to me
    } else if (m == kB) {
      otherSaw = InSendMessageFrom(me) ? 4 : 8;  // posted, not sent
    }
    return 0;
  });
  otherId = other.threadId();
  ASSERT_TRUE(SendMessageTimeout(other.hwnd(), kA, 0, 0, kHangGuardMs, nullptr));
  EXPECT_EQ(otherSaw.load(), 1) << "inside a message from me only";
  ASSERT_EQ(mineSaw.size(), 1u);
  EXPECT_EQ(mineSaw[0], std::make_pair(false, true)) << "the nested send came from the other thread";

  // A message to a window of one's own thread is a plain call; a posted one
  // is no sent message either.
  SendMessage(myWindow, kB, 0, 0);
  ASSERT_EQ(mineSaw.size(), 2u);
  EXPECT_EQ(mineSaw[1], std::make_pair(false, false));
  ASSERT_TRUE(PostMessage(other.hwnd(), kB, 0, 0));
  ASSERT_TRUE(test::WaitUntil([&] { return otherSaw.load() != 1; }));
  EXPECT_EQ(otherSaw.load(), 8);
  EXPECT_FALSE(InSendMessageFrom(otherId.load()));
}

TEST_F(WindowThreadTest, OnlyTheOwnerMayDestroyAWindow) {
  PumpingThread owner;
  std::atomic<bool> destroyed{true};
  std::atomic<DWORD> error{0};
  std::jthread([&] {
    destroyed = DestroyWindow(owner.hwnd());
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed.load());
  EXPECT_EQ(error.load(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(owner.hwnd()));
  EXPECT_NE(GetMainThreadId(), owner.threadId());
}

// Runs `act` on another thread once `sleeper` sleeps (in the wait the test
// is about): a message or a set that came first would be found by the wait
// without any wake-up. Joined on scope exit; sawAsleep() says whether the
// sleep was seen before acting.
class WhenAsleep {
 public:
  WhenAsleep(pid_t sleeper, std::function<void()> act)
      : thread_([this, sleeper, act = std::move(act)] {
          sawAsleep_ = test::WaitUntilAsleep(sleeper);
          act();
        }) {}
  bool sawAsleep() {
    if (thread_.joinable()) thread_.join();
    return sawAsleep_;
  }

 private:
  std::atomic<bool> sawAsleep_{false};
  std::jthread thread_;
};

// Waits whose own time-out outlasts the hang guard: one that ends within the
// guard was woken; a lost wake-up shows as a wait that ran to its time-out.
constexpr DWORD kOutlastsTheGuardMs = 3 * kHangGuardMs;

template <typename Wait>
auto TimedWait(Wait wait, std::chrono::steady_clock::duration& took) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = wait();
  took = std::chrono::steady_clock::now() - start;
  return result;
}

TEST_F(WindowThreadTest, PostFromAnotherThreadWakesAWaitingOwner) {
  RecordingWindow window;
  const HWND hwnd = window.hwnd();
  WhenAsleep poster(test::ThisThreadId(), [hwnd] { PostMessage(hwnd, kA, 1, 0); });
  std::chrono::steady_clock::duration took{};
  ASSERT_TRUE(TimedWait([] { return WaitForMessage(kOutlastsTheGuardMs); }, took));
  EXPECT_LT(took, test::kHangGuard) << "the post did not wake the owner; its time-out did";
  EXPECT_TRUE(poster.sawAsleep()) << "the owner never slept in its wait";
  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA}));
}

TEST_F(WindowThreadTest, MsgWaitReportsEventsFirstThenMessages) {
  RecordingWindow window;
  Event manual(true, false), automatic(false, false);
  Event* const events[] = {&manual, &automatic};
  EXPECT_EQ(MsgWaitForMultipleObjects(events, 0), WAIT_TIMEOUT);

  std::chrono::steady_clock::duration took{};
  {
    WhenAsleep poster(test::ThisThreadId(), [&] { PostMessage(window.hwnd(), kA, 0, 0); });
    EXPECT_EQ(TimedWait([&] { return MsgWaitForMultipleObjects(events, kOutlastsTheGuardMs); }, took),
              WAIT_OBJECT_0 + 2);
    EXPECT_LT(took, test::kHangGuard) << "the post did not wake the wait; its time-out did";
    EXPECT_TRUE(poster.sawAsleep()) << "a message came before the wait";
  }

  automatic.Set();
  EXPECT_EQ(MsgWaitForMultipleObjects(events, kHangGuardMs), WAIT_OBJECT_0 + 1);  // beats the message
  EXPECT_EQ(MsgWaitForMultipleObjects(events, 0), WAIT_OBJECT_0 + 2);             // consumed
  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_EQ(MsgWaitForMultipleObjects(events, 0), WAIT_TIMEOUT);

  {
    WhenAsleep setter(test::ThisThreadId(), [&] { manual.Set(); });
    EXPECT_EQ(TimedWait([&] { return MsgWaitForMultipleObjects(events, kOutlastsTheGuardMs); }, took),
              WAIT_OBJECT_0);
    EXPECT_LT(took, test::kHangGuard) << "the set did not wake the wait; its time-out did";
    EXPECT_TRUE(setter.sawAsleep()) << "the set came before the wait";
  }
  Event* const broken[] = {&manual, nullptr};
  EXPECT_EQ(MsgWaitForMultipleObjects(broken, 0), WAIT_FAILED);
}

TEST_F(WindowThreadTest, RemovingTheWakeHookWaitsForACallInProgress) {
  RecordingWindow window;
  Event inHook(true, false), release(true, false);
  std::atomic<bool> hookReturned{false};
  SetQueueWakeHook([&] {
    inHook.Set();
    WaitForSingleObject(release, kHangGuardMs);
    hookReturned = true;
  });
  std::jthread poster([&] { PostMessage(window.hwnd(), kA, 0, 0); });
  ASSERT_EQ(WaitForSingleObject(inHook, kHangGuardMs), WAIT_OBJECT_0);
  // The hook is released only once the removal below sleeps waiting for it;
  // a removal that returns at once finds the hook still running.
  WhenAsleep releaser(test::ThisThreadId(), [&] { release.Set(); });
  SetQueueWakeHook({});
  EXPECT_TRUE(hookReturned.load());
  EXPECT_TRUE(releaser.sawAsleep());
}

TEST_F(WindowThreadTest, ManySendersOnePumpingOwner) {
  std::atomic<int> calls{0};
  PumpingThread owner([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != kA) return 0;
    ++calls;
    return static_cast<LRESULT>(w) + l;
  });
  constexpr int kThreads = 4, kSends = 200;
  std::atomic<int> correct{0}, timedOut{0};
  {
    std::vector<std::jthread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < kSends; ++i) {
          LRESULT r = 0;
          // Every fourth send with a time-out of 0-1 ms: some give up while
          // the owner answers, which must stay harmless.
          const DWORD timeout = i % 4 == 0 ? static_cast<DWORD>((i / 4) % 2) : kHangGuardMs;
          if (SendMessageTimeout(owner.hwnd(), kA, static_cast<WPARAM>(i), t, timeout, &r)) {
            if (r == i + t) ++correct;
          } else {
            ++timedOut;
          }
        }
      });
    }
  }
  EXPECT_EQ(correct.load() + timedOut.load(), kThreads * kSends);
  EXPECT_LE(timedOut.load(), kThreads * kSends / 4);  // only the short ones may time out
  EXPECT_GE(calls.load(), correct.load());
}

}  // namespace
}  // namespace vk::platform
