#pragma once
// Windows and message queues: the way the engine's threads reach the window
// thread, and the way the window thread's private windows talk to each other.
//
// Principles of operation
// - A window is a handle, a procedure and the thread that created it. Every
//   thread that creates a window, posts itself a quit or waits for messages has
//   a message queue; it goes away, with the thread's windows, when the thread
//   ends.
// - SendMessage to a window of the calling thread calls its procedure directly.
//   From another thread the message is queued as a "sent" message, the owner
//   thread is woken and runs the procedure the next time it pumps, and the
//   sender waits for the result. While it waits the sender handles sent
//   messages that reach its own queue, so two threads sending to each other do
//   not deadlock.
// - Sent messages are handled before posted ones; a due timer (WM_TIMER) comes
//   after every posted message and after a pending WM_QUIT.
// - A destroyed window's procedure is never called again: posted messages for
//   it are dropped and senders still waiting for it get failure. A sender whose
//   time ran out forgets its message; if the receiver was already running it,
//   the late answer lands in a record the sender no longer reads.
// - WM_QUIT (PostQuitMessage) is a flag of the queue, handed out after every
//   posted message. The pumps that only handle what is pending leave it posted
//   so that the main loop still sees it.
// - Everything here may be called from any thread. Procedures are called with
//   no lock of this layer held, so they may send, post, create and destroy.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/sync.h"
#include "platform/types.h"

namespace vk::platform {

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;    // lParam: CreateWindow's createParam; -1 refuses
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;      // wParam: the exit code
inline constexpr UINT WM_NCDESTROY = 0x0082; // the last message a window gets
inline constexpr UINT WM_TIMER = 0x0113;     // wParam: the timer id
inline constexpr UINT WM_USER = 0x0400;

// ---- Threads

// The calling thread's kernel id (never 0).
DWORD GetCurrentThreadId();
// The id of the process's main thread.
DWORD GetMainThreadId();

// ---- Windows

// Creates a window owned by the calling thread: the procedure first gets
// WM_CREATE (wParam 0, lParam createParam); when it answers -1 the window is
// destroyed again and 0 is returned.
HWND CreateWindow(WindowProc proc, LPARAM createParam = 0);

// Sends WM_DESTROY and WM_NCDESTROY, kills the window's timers, drops the
// messages queued for it and makes the handle invalid. Only the owner thread
// may destroy a window: from any other thread, or for an invalid handle, false
// and nothing happens.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);
// The owner thread's id, 0 for an invalid handle.
DWORD GetWindowThreadId(HWND hwnd);

// One pointer-sized value stored with the window (0 at creation). Setting
// returns the previous value; both answer 0 for an invalid handle.
LPARAM SetWindowData(HWND hwnd, LPARAM value);
LPARAM GetWindowData(HWND hwnd);

// The answer to every message a procedure does not handle: 0, no effect.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Sending and posting

// The procedure's result; 0 when the window is invalid or is destroyed (or its
// thread ends) before it handled the message. Waits without limit.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Like SendMessage, but a cross-thread sender waits at most timeoutMs. True
// with *result set (result may be null) when the procedure ran; false on
// time-out (the message is withdrawn if it had not started) or for a window
// that is or becomes invalid.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result);

// Runs `call` on the thread that owns hwnd, carried there the way a message
// sent to that window is (queued with its sent messages, run by that
// thread's pumps; at once when the caller owns the window); the window's
// procedure is not called. It lets work that must run on a window's thread
// (several of its windows' procedures in a row) make one round trip instead
// of one per message. The caller waits as long as timeLeft() says, in
// milliseconds (INFINITE: no limit): it is asked first and again each time
// that time has passed, so a call that makes progress can be given more; 0
// ends the wait. True when the call ran to its end; false for an invalid
// window, one destroyed before the call started, or when the wait ended first
// (a call not yet started is then withdrawn, a running one finishes unheard).
bool SendCallTimeout(HWND hwnd, const std::function<void()>& call, const std::function<DWORD()>& timeLeft);

// True while the calling thread runs a procedure (or a SendCallTimeout call),
// at any depth of nesting, for a message that thread `sender` sent it from
// its own thread (Win32's
// InSendMessage, narrowed to one sender).
bool InSendMessageFrom(DWORD sender);

// Queues the message for the window's thread and returns. hwnd 0 queues a
// thread message (dispatching it calls nothing) for the calling thread. False
// for an invalid window.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a thread message for another thread that has a queue; false if none.
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);

// Marks WM_QUIT (wParam = exitCode) pending on the calling thread's queue.
void PostQuitMessage(int exitCode);

// ---- Pumping (all act on the calling thread's queue)

// Handles the pending sent messages, then looks at the next posted message,
// pending WM_QUIT or due timer: copies it into *msg and, with remove, takes it
// out of the queue (a timer then starts its next period). False when there is
// none. With a filter only messages numbered filterMin..filterMax count
// (0, 0: all), e.g. (WM_QUIT, WM_QUIT) takes a pending quit past posted messages.
bool PeekMessage(MSG* msg, bool remove, UINT filterMin = 0, UINT filterMax = 0);

// Waits for the next posted message, WM_QUIT or timer (handling sent messages
// meanwhile) and removes it. False when it was WM_QUIT.
bool GetMessage(MSG* msg);

// Calls the procedure of msg.hwnd; 0 when it is no window (a thread message,
// or a window destroyed meanwhile).
LRESULT DispatchMessage(const MSG& msg);

enum class PumpResult {
  kIdle,     // nothing was pending
  kHandled,  // sent messages and/or one posted message or timer were handled
  kQuit,     // a WM_QUIT is pending; it stays posted
};

// The one-message pump: handles the pending sent messages, then at most one
// posted message or due timer. Meeting WM_QUIT it leaves it posted and says so.
PumpResult PumpOneMessage();

// Pumps until nothing is pending: every sent message, the posted messages and
// due timers that were there when it started (messages posted meanwhile wait
// for the next call, so a message that re-posts itself cannot hold it). Stops
// at a pending WM_QUIT, which stays posted. False when it stopped at WM_QUIT
// with no posted message left before it.
bool ProcessPendingMessages();

// Sleeps until a sent or posted message or a due timer waits in the calling
// thread's queue, or timeoutMs passes. A pending WM_QUIT does not count (the
// pumps above leave it posted). True when something waits.
bool WaitForMessage(DWORD timeoutMs);

// Waits on events and on the calling thread's queue at once:
// WAIT_OBJECT_0 + i for the first listed set event i (consumed as by
// WaitForMultipleObjects), WAIT_OBJECT_0 + events.size() when a message waits
// as for WaitForMessage, WAIT_TIMEOUT or WAIT_FAILED. Events come first.
DWORD MsgWaitForMultipleObjects(std::span<Event* const> events, DWORD timeoutMs);

// ---- Timers

// Starts (or restarts) timer id of the window: every ms milliseconds (at least
// 10) a WM_TIMER (wParam id, lParam 0) becomes due on the window's thread.
// Elapsed periods that were not picked up merge into one. Returns id, or 0 for
// an invalid window or id 0.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Milliseconds until the calling thread's next timer is due (0 when one is
// due now); nothing when the thread has no timers.
std::optional<DWORD> TimeUntilNextTimer();

// ---- Integration with another event loop

// Installs the calling thread's queue wake hook (an empty function removes
// it). The hook is called, from whichever thread queued it and with no lock of
// this layer held, whenever a sent or posted message, a quit or a timer change
// reaches the queue. It must be cheap and must not pump: it only tells the
// owner thread's loop to call ProcessPendingMessages. After the call that
// removes it returns, the old hook is no longer running or called.
void SetQueueWakeHook(std::function<void()> hook);

}  // namespace vk::platform
