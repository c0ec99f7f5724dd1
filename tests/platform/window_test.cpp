// Windows and the message queue on one thread: direct sends, ordering, the
// quit message and the pumps, destruction, timers, the wake hook.

#include "platform/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/syserror.h"
#include "tests/platform/message_recorder.h"
#include "tests/support/child_process.h"

namespace vk::platform {
namespace {

using test::ClearQueue;
using test::Received;
using test::RecordingWindow;

// Three private message numbers above WM_USER; the tests check ordering by which of them a window
// recorded.
constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;
constexpr UINT kC = WM_USER + 3;

class WindowTest : public ::testing::Test {
 protected:
  // Every test here runs on the same thread and so shares one message queue; ClearQueue runs after
  // each test so that posts, quits or timer messages a test leaves behind are not seen by the
  // next.
  void TearDown() override { ClearQueue(); }
};

TEST_F(WindowTest, SameThreadSendCallsTheProcedureAtOnce) {
  // Answers kA with w * 10 + l: a send of (4, 2) gives 42, and the timed send of (1, -5) gives 5
  // through its result pointer.
  RecordingWindow window([](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == kA ? static_cast<LRESULT>(w) * 10 + l : 0;
  });
  EXPECT_EQ(SendMessage(window.hwnd(), kA, 4, 2), 42);
  LRESULT result = 0;
  EXPECT_TRUE(SendMessageTimeout(window.hwnd(), kA, 1, -5, 3000, &result));
  EXPECT_EQ(result, 5);
  // Nothing went through the queue: it is empty and both calls were recorded.
  MSG msg;
  // A peek that does not remove, on an empty queue, shows that neither send was queued.
  EXPECT_FALSE(PeekMessage(&msg, false));
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kA}));
}

// Over its life a window receives WM_CREATE, then WM_DESTROY, then WM_NCDESTROY, each with zero
// parameters and on the thread that created it.
TEST_F(WindowTest, CreationAndDestructionMessagesFrameTheWindowsLife) {
  auto window = std::make_unique<RecordingWindow>();
  const HWND hwnd = window->hwnd();
  ASSERT_NE(hwnd, 0u);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowThreadId(hwnd), GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  // A destroyed handle reports thread id 0.
  EXPECT_EQ(GetWindowThreadId(hwnd), 0u);
  const DWORD me = GetCurrentThreadId();
  EXPECT_EQ(window->Log(), (std::vector<Received>{{WM_CREATE, 0, 0, me},
                                                  {WM_DESTROY, 0, 0, me},
                                                  {WM_NCDESTROY, 0, 0, me}}));
  // A second destroy and any message to the dead handle fail without a call.
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessage(hwnd, kA, 0, 0), 0);
  EXPECT_FALSE(PostMessage(hwnd, kA, 0, 0));
  // The log still has three entries, so neither the send nor the post reached the procedure.
  EXPECT_EQ(window->Log().size(), 3u);
}

TEST_F(WindowTest, CreateRefusedByTheProcedureYieldsNoWindow) {
  LPARAM seenParam = 0;
  int destroyed = 0;
  // The second argument to CreateWindow reaches WM_CREATE as its lParam. Answering -1 refuses
  // creation, so the call returns 0, yet WM_NCDESTROY still arrives exactly once.
  const HWND hwnd = CreateWindow(
      [&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) {
          seenParam = l;
          return -1;
        }
        if (m == WM_NCDESTROY) ++destroyed;
        return 0;
      },
      1234);
  EXPECT_EQ(hwnd, 0u);
  EXPECT_EQ(seenParam, 1234);
  EXPECT_EQ(destroyed, 1);
  // A null procedure also yields no window.
  EXPECT_EQ(CreateWindow(nullptr), 0u);
}

// A new window never gets a destroyed window's handle, so a stale handle stays invalid instead of
// reaching the newcomer.
TEST_F(WindowTest, HandlesAreNotReused) {
  const HWND first = CreateWindow(DefWindowProc);
  ASSERT_TRUE(DestroyWindow(first));
  const HWND second = CreateWindow(DefWindowProc);
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(DestroyWindow(second));
}

TEST_F(WindowTest, WindowDataIsKeptPerWindow) {
  RecordingWindow a, b;
  EXPECT_EQ(GetWindowData(a.hwnd()), 0);
  // SetWindowData returns the previous value, 0 at first and then 77; the other window keeps its
  // own 0.
  EXPECT_EQ(SetWindowData(a.hwnd(), 77), 0);
  EXPECT_EQ(SetWindowData(a.hwnd(), -3), 77);
  EXPECT_EQ(GetWindowData(a.hwnd()), -3);
  EXPECT_EQ(GetWindowData(b.hwnd()), 0);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderThroughGetMessage) {
  RecordingWindow window;
  ASSERT_TRUE(PostMessage(window.hwnd(), kA, 1, 0));
  ASSERT_TRUE(PostMessage(window.hwnd(), kB, 2, 0));
  ASSERT_TRUE(PostMessage(window.hwnd(), kC, 3, 0));
  PostQuitMessage(9);
  MSG msg;
  int handled = 0;
  // GetMessage returns false when it takes WM_QUIT, which leaves the loop after the three posts
  // with msg holding the quit and its exit code, 9.
  while (GetMessage(&msg)) {
    EXPECT_EQ(msg.hwnd, window.hwnd());
    DispatchMessage(msg);
    ++handled;
  }
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 9u);
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kB, kC}));
  EXPECT_FALSE(PeekMessage(&msg, false));  // GetMessage took the quit
}

TEST_F(WindowTest, PeekWithoutRemoveLeavesTheMessage) {
  RecordingWindow window;
  PostMessage(window.hwnd(), kA, 5, 6);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, false));
  EXPECT_EQ(msg.message, kA);
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(msg.lParam, 6);
  EXPECT_FALSE(PeekMessage(&msg, true));
  EXPECT_TRUE(window.UserMessages().empty());  // peeking dispatches nothing
}

// The filter is a min..max message range. Filtering on kB skips the earlier kA, and filtering on
// WM_QUIT finds the quit posted after both; kA is then the only message left.
TEST_F(WindowTest, FilterPicksMatchingMessagesAndTheQuitPastOthers) {
  RecordingWindow window;
  PostMessage(window.hwnd(), kA, 0, 0);
  PostMessage(window.hwnd(), kB, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, true, kB, kB));
  EXPECT_EQ(msg.message, kB);
  ASSERT_TRUE(PeekMessage(&msg, true, WM_QUIT, WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.message, kA);
  EXPECT_FALSE(PeekMessage(&msg, true));
}

TEST_F(WindowTest, ThreadMessagesReachTheQueueButNoProcedure) {
  RecordingWindow window;
  // A post to handle 0 and a thread post both land in the thread's queue; dispatching them calls
  // no procedure and answers 0.
  ASSERT_TRUE(PostMessage(0, kA, 1, 2));
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), kB, 3, 4));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.hwnd, 0u);
  EXPECT_EQ(msg.message, kA);
  EXPECT_EQ(DispatchMessage(msg), 0);
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.message, kB);
  EXPECT_TRUE(window.UserMessages().empty());
}

// PumpOneMessage dispatches at most one message per call and answers kIdle when the queue is
// empty.
TEST_F(WindowTest, OnePumpHandlesOnePostedMessage) {
  RecordingWindow window;
  EXPECT_EQ(PumpOneMessage(), PumpResult::kIdle);
  PostMessage(window.hwnd(), kA, 0, 0);
  PostMessage(window.hwnd(), kB, 0, 0);
  EXPECT_EQ(PumpOneMessage(), PumpResult::kHandled);
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA}));
  EXPECT_EQ(PumpOneMessage(), PumpResult::kHandled);
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kB}));
  EXPECT_EQ(PumpOneMessage(), PumpResult::kIdle);
}

// The pumps report the quit but never remove it: kQuit repeats and ProcessPendingMessages returns
// false, until GetMessage takes it; after that the queue is idle.
TEST_F(WindowTest, QuitMetByThePumpsStaysPostedForTheMainLoop) {
  RecordingWindow window;
  PostMessage(window.hwnd(), kA, 0, 0);
  PostQuitMessage(4);
  EXPECT_EQ(PumpOneMessage(), PumpResult::kHandled);  // the posted message comes first
  EXPECT_EQ(PumpOneMessage(), PumpResult::kQuit);
  EXPECT_EQ(PumpOneMessage(), PumpResult::kQuit);
  EXPECT_FALSE(ProcessPendingMessages());
  MSG msg;
  ASSERT_FALSE(GetMessage(&msg));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA}));
  EXPECT_EQ(PumpOneMessage(), PumpResult::kIdle);
}

// A pass handles only what was queued when it began. Pass one handles kA and kB while kA's repost
// waits; pass two handles that repost, which posts again, so reposts is 2. Both passes return true
// because no quit was met.
TEST_F(WindowTest, ProcessPendingHandlesWhatWasThereAndNotWhatRepostsItself) {
  int reposts = 0;
  RecordingWindow window([&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == kA && reposts < 1000) {
      ++reposts;
      PostMessage(h, kA, 0, 0);  // polls by posting itself again
    }
    return 0;
  });
  PostMessage(window.hwnd(), kA, 0, 0);
  PostMessage(window.hwnd(), kB, 0, 0);
  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kB}));
  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kB, kA}));
  EXPECT_EQ(reposts, 2);
}

// During the pass kA posts kB and then the quit, so the first pass stops at kA. The second handles
// kB, meets the quit and returns false, but leaves it queued; the final peek finds it with code 2.
TEST_F(WindowTest, QuitWaitsBehindMessagesPostedBeforeItDuringAPass) {
  RecordingWindow window([](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == kA) {
      PostMessage(h, kB, 0, 0);  // e.g. a deferred close the program must still see
      PostQuitMessage(2);
    }
    return 0;
  });
  PostMessage(window.hwnd(), kA, 0, 0);
  EXPECT_TRUE(ProcessPendingMessages());  // kB came after the pass began: next pass
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA}));
  EXPECT_FALSE(ProcessPendingMessages());
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{kA, kB}));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, true, WM_QUIT, WM_QUIT));
  EXPECT_EQ(msg.wParam, 2u);
}

// Destroying a window drops only its own queued kA and kC; the other window's kB is still
// dispatched.
TEST_F(WindowTest, DestroyDropsTheWindowsQueuedMessagesOnly) {
  RecordingWindow keep;
  auto doomed = std::make_unique<RecordingWindow>();
  PostMessage(doomed->hwnd(), kA, 0, 0);
  PostMessage(keep.hwnd(), kB, 0, 0);
  PostMessage(doomed->hwnd(), kC, 0, 0);
  ASSERT_TRUE(DestroyWindow(doomed->hwnd()));
  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_TRUE(doomed->UserMessages().empty());
  EXPECT_EQ(keep.UserMessages(), (std::vector<UINT>{kB}));
}

TEST_F(WindowTest, ProcedureFreedWithItsWindowIsNeverCalledAgain) {
  // The procedure owns heap state; ASan reports any call after it was freed.
  auto state = std::make_shared<std::vector<UINT>>();
  std::weak_ptr<std::vector<UINT>> watch = state;
  const HWND hwnd = CreateWindow([state](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    state->push_back(m);
    return 0;
  });
  // From here the lambda's captured copy is the only owner, so the vector lives exactly as long as
  // the procedure does.
  state.reset();
  PostMessage(hwnd, kA, 0, 0);
  ASSERT_TRUE(DestroyWindow(hwnd));
  // Destroying the window freed its procedure; the queued kA and the later dispatch to the dead
  // handle must not call it, and that dispatch answers 0.
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(ProcessPendingMessages());
  MSG msg{hwnd, kB, 0, 0};
  EXPECT_EQ(DispatchMessage(msg), 0);
}

TEST_F(WindowTest, DestroyFromItsOwnDestroyMessageIsHarmless) {
  int nc = 0;
  const HWND hwnd = CreateWindow([&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_DESTROY) {
      // The nested destroy succeeds, and the window still gets WM_NCDESTROY only once.
      EXPECT_TRUE(DestroyWindow(h));
    }
    if (m == WM_NCDESTROY) ++nc;
    return 0;
  });
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(nc, 1);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, ExpiredTimerBringsOneTimerMessageAfterPostedOnes) {
  RecordingWindow window;
  // SetTimer returns the timer id; the first expiry is due within one 200 ms period.
  ASSERT_EQ(SetTimer(window.hwnd(), 7, 200), 7u);
  ASSERT_TRUE(TimeUntilNextTimer().has_value());
  EXPECT_LE(*TimeUntilNextTimer(), 200u);
  PostMessage(window.hwnd(), kA, 0, 0);
  // Sleep through three periods: they merge into one WM_TIMER.
  Sleep(700);
  MSG msg;
  // A message posted before the timer expired is taken ahead of WM_TIMER. Sleeping 700 ms spans
  // three periods, which must merge into a single WM_TIMER carrying the id.
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.message, kA);
  const auto taken = std::chrono::steady_clock::now();
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, window.hwnd());
  EXPECT_EQ(msg.wParam, 7u);
  DispatchMessage(msg);
  // The next one comes a whole period after this one was taken, however
  // long this thread was held up since: one that is there sooner is a
  // missed period that did not merge.
  if (PeekMessage(&msg, false)) {
    EXPECT_GE(std::chrono::steady_clock::now() - taken, std::chrono::milliseconds(200))
        << "missed periods came as more than one WM_TIMER";
  }
  EXPECT_EQ(window.UserMessages(), (std::vector<UINT>{WM_TIMER}));
  // It keeps running until killed.
  ASSERT_TRUE(WaitForMessage(10000));
  ASSERT_TRUE(PeekMessage(&msg, true));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_TRUE(KillTimer(window.hwnd(), 7));
  // A second kill fails, and with no timer left TimeUntilNextTimer is empty.
  EXPECT_FALSE(KillTimer(window.hwnd(), 7));
  EXPECT_FALSE(TimeUntilNextTimer().has_value());
}

TEST_F(WindowTest, TimersEndWithTheirWindowAndNeedAValidTarget) {
  auto window = std::make_unique<RecordingWindow>();
  // Id 0 and handle 0 are both refused with 0. Once the window object is released, its timer with
  // id 1 is gone too.
  EXPECT_EQ(SetTimer(window->hwnd(), 0, 10), 0u);
  EXPECT_EQ(SetTimer(0, 1, 10), 0u);
  ASSERT_EQ(SetTimer(window->hwnd(), 1, 10), 1u);
  window.reset();
  EXPECT_FALSE(TimeUntilNextTimer().has_value());
}

TEST_F(WindowTest, WaitForMessageTimesOutOnAnEmptyQueueAndIgnoresAPendingQuit) {
  // With a timeout of 0 the call returns false at once on an empty queue. A pending quit does not
  // count as a message, but a thread post does.
  EXPECT_FALSE(WaitForMessage(0));
  EXPECT_FALSE(WaitForMessage(20));
  PostQuitMessage(0);
  EXPECT_FALSE(WaitForMessage(20));
  PostMessage(0, kA, 0, 0);
  EXPECT_TRUE(WaitForMessage(0));
}

TEST_F(WindowTest, WakeHookIsCalledForEachQueuedMessageUntilRemoved) {
  std::atomic<int> wakes{0};
  RecordingWindow window;
  // The hook runs once for each post, for the quit and for the timer set, 3 in all. A direct send
  // queues nothing, and an empty function removes the hook.
  SetQueueWakeHook([&] { ++wakes; });
  PostMessage(window.hwnd(), kA, 0, 0);
  PostQuitMessage(0);
  SetTimer(window.hwnd(), 1, 1000);
  EXPECT_EQ(wakes.load(), 3);
  SendMessage(window.hwnd(), kB, 0, 0);  // a direct call queues nothing
  EXPECT_EQ(wakes.load(), 3);
  SetQueueWakeHook({});
  PostMessage(window.hwnd(), kA, 0, 0);
  EXPECT_EQ(wakes.load(), 3);
}

// The id is kept per thread; a child made by fork() has an id of its own.
TEST_F(WindowTest, ThreadIdsAreTheKernelsAlsoInAForkedChild) {
  const DWORD parent = GetCurrentThreadId();
  // The id is the kernel's own thread id and differs between threads.
  EXPECT_EQ(parent, static_cast<DWORD>(::gettid()));
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, parent);
  // The child answers through its exit status: 0 when it has an id of its
  // own, the kernel's; 1 when it kept its parent's; 2 when it has another.
  vk::test::ChildProcess child([parent] {
    const DWORD own = GetCurrentThreadId();
    if (own == parent) return 1;
    return own == static_cast<DWORD>(::gettid()) ? 0 : 2;
  });
  // ASSERT stops the test here if Wait gives no status; the status codes are explained above.
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 1) << "the child kept its parent's thread id";
  EXPECT_EQ(*status, 0) << "the child's thread id is not the kernel's";
}

TEST_F(WindowTest, DefaultProcedureAnswersZero) {
  // DefWindowProc answers 0 for any message, even one sent to handle 0.
  EXPECT_EQ(DefWindowProc(0, kA, 1, 2), 0);
  EXPECT_NE(GetCurrentThreadId(), 0u);
  EXPECT_EQ(GetMainThreadId(), GetCurrentThreadId());  // gtest runs tests on the main thread
}

}  // namespace
}  // namespace vk::platform
