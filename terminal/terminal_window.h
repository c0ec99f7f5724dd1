#pragma once
// The terminal window: the window class "awTerminal" (and "dcTerminal", the
// same procedure) whose procedure drives one TTerminal per window.
//
// Principles of operation
// - TTerminal owns the screen buffer and does everything that needs the
//   window: it paints the cells, keeps the caret on the cursor, blinks
//   blinking text, scrolls the view, marks and copies text, pulls received
//   bytes from the dispatcher and sends typed keys to it.
// - The terminal component controls the window only through the private
//   terminal messages below and hears back through three reports (status,
//   error, cursor position report) that arrive at the window's procedure; the
//   component's own procedure sees them first (CreateTerminalWindow's
//   `procedure`) and passes the rest on to TerminalWindowProc.
// - Received data: every dispatcher notification (msgTriggerAvail) is one
//   batch: the announced bytes come out of the input ring with one GetBlock,
//   go through ProcessChar each, and one UpdateDisplay repaints and scrolls.
//   In scrollback mode the bytes stay in the dispatcher until it ends.
// - The toolkit is behind TTerminalHost (terminal_host.h); timers are the
//   platform's WM_TIMER: 1 the mark auto-scroll (50 ms), 2 the blink.
// - Everything runs on the thread that owns the window; the window holds no
//   locks of its own (GetBlock and PutBlock take the dispatcher's).
// - Failure: requests answer error codes; nothing raises, except creation,
//   which refuses the window (-1 to WM_CREATE) when the buffer cannot be made.
//
// View scrolling and marking are in terminal_view.cpp, the state block that
// carries a window's content into its re-created successor in
// terminal_state.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/buffer.h"
#include "terminal/dispatcher_reply_sink.h"
#include "terminal/keyboard_result.h"
#include "terminal/terminal_host.h"

namespace vk {

class TApdBaseDispatcher;
struct TTerminalState;

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// ---- Requests from the terminal component (reports: buffer_window.h)

inline constexpr UINT twStart = 32316;
inline constexpr UINT twStop = 32317;
inline constexpr UINT twSetDispatcher = 32318;      // wParam: registry index
inline constexpr UINT twReleaseDispatcher = 32319;
inline constexpr UINT twSetEmuData = 32320;         // lParam
inline constexpr UINT twSetEmuProc = 32321;         // lParam: TProcessCharProc
inline constexpr UINT twClear = 32322;              // wParam 0 page, 1 all
inline constexpr UINT twSetBufferSize = 32323;      // wParam page height; lParam rows + 65536 * columns
inline constexpr UINT twSetColors = 32324;          // wParam fore, lParam back
inline constexpr UINT twToggleScrollback = 32325;
inline constexpr UINT twCapture = 32326;            // wParam low byte on, high byte append; lParam name
inline constexpr UINT twWriteText = 32327;          // wParam length, lParam text
inline constexpr UINT twUpdate = 32328;
inline constexpr UINT twSetDefProc = 32329;         // wParam 1 MDI child; lParam procedure or 0
inline constexpr UINT twSetMarkColors = 32330;      // wParam fore, lParam back
inline constexpr UINT twSaveRestore = 32331;        // wParam 0 save (answers the block), 1 restore lParam
inline constexpr UINT twPalette = 32332;            // wParam 0 take lParam, 1 copy to lParam, 2 colours
inline constexpr UINT twSetDisplaySize = 32333;     // wParam columns, lParam rows
inline constexpr UINT twGetCellSize = 32334;
inline constexpr UINT twStatus = TBufferWindow::twStatus;
inline constexpr UINT twError = TBufferWindow::twError;
inline constexpr UINT twCursorPosReport = TBufferWindow::twCursorPosReport;
inline constexpr UINT twSetBlinkTime = 32386;       // wParam milliseconds
inline constexpr UINT twSetPersistentMark = 32387;  // wParam
inline constexpr UINT twSetKeyEmuData = 32388;      // lParam
inline constexpr UINT twSetKeyEmuProc = 32389;      // lParam: TKeyEmuProc
inline constexpr UINT twSetHalfDuplex = 32390;      // wParam
inline constexpr UINT twGetGrids = 32391;           // lParam: TGridRefs*
inline constexpr UINT twGetViewTop = 32392;

inline constexpr platform::UINT_PTR kMarkTimerId = 1;
inline constexpr platform::UINT_PTR kBlinkTimerId = 2;
inline constexpr platform::UINT kDefaultBlinkMs = 550;
inline constexpr platform::UINT kMarkTimerMs = 50;
// Bytes a window pulls when scrollback mode ends with data waiting.
inline constexpr WPARAM kPendingPull = 8192;

// The grids as twGetGrids hands them out: the addresses of the buffer's grid
// fields, which stay valid while the grids themselves move after scrolls.
struct TGridRefs {
  std::uint8_t* const* Chars = nullptr;
  std::uint8_t* const* Colors = nullptr;
  std::uint8_t* const* Attrs = nullptr;
};

using TWindowProcPtr = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

class TTerminal final : private TBufferWindow {
 public:
  // The buffer (80 x 200, page 25) and the blink timer. Throws when the
  // buffer cannot be made.
  TTerminal(HWND window, TTerminalHost& host);
  // Once the window holds it: the client size, the default font and the
  // scroll ranges of the auto-scroll styles.
  void InitialiseSize();
  // Stops the blink, leaves the dispatcher, closes a capture.
  ~TTerminal() override;
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  // The window procedure's work for a window that has its TTerminal.
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  // ---- Fields (read by the component's tests and the view)
  HWND Window;
  TTerminalHost& Host;
  TBuffer Buffer;
  HFONT Font = 0;
  TApdBaseDispatcher* Dispatcher = nullptr;
  std::int16_t FontHeight = 0;
  std::int16_t FontWidth = 0;
  bool ScrollbackMode = false;
  bool DataPending = false;
  bool VertRangeOn = false;
  bool HorzRangeOn = false;
  bool HasFocus = false;
  bool Minimized = false;
  bool PersistentMark = false;
  bool HalfDuplex = false;
  TWindowProcPtr DefaultProc = &platform::DefWindowProc;
  bool HadVertBar = false;
  std::int32_t SavedVertMin = 0;
  std::int32_t SavedVertMax = 0;
  bool Registered = false;
  void* KeyEmuData = nullptr;
  TKeyEmuProc KeyEmuProc = nullptr;
  TKeyEmuResult KeyResult{};

  // ---- Received data, keys, focus, painting, blinking, font

  void ReceiveData(WPARAM announced);
  void KeyDown(std::uint16_t key);
  void Character(std::uint8_t ch);
  void FocusOn();
  void FocusOff();
  void Paint(const TPaintRequest& request);
  void BlinkStep();
  // The font handle that was in use, or 0 when `font` is refused.
  HFONT SetFont(HFONT font);

  // ---- Sizes and scroll ranges

  void OnSize(WPARAM kind, std::int32_t width, std::int32_t height);
  void ShrinkToPage();
  void TrimToCells();
  bool FitsVertically() const;
  bool FitsHorizontally() const;
  void AdjustView();
  void MaxSize(platform::MINMAXINFO& info) const;
  void SetVertRange();
  void SetHorzRange();
  void SetScrollPositions(bool horizontal, bool vertical);
  // The vertical position the bar shows for the current view.
  std::int32_t VertPosition() const;

  // ---- View scrolling and marking (terminal_view.cpp)

  void ScrollBarMessage(int bar, int request, std::int32_t position);
  void ScrollView(std::int32_t dx, std::int32_t dy);
  void ViewHome(int bar);
  void ViewEnd(int bar);
  std::int32_t LastNonBlank() const;
  void ToggleScrollback();
  std::int32_t PixelToRow(std::int32_t y) const;
  std::int32_t PixelToCol(std::int32_t x) const;
  void LeftButtonDown(std::int32_t x, std::int32_t y, bool shift);
  void MouseMove(std::int32_t x, std::int32_t y);
  void LeftButtonUp();
  void MarkTo(std::int32_t x, std::int32_t y);
  void MarkAutoScrollStep();
  // The marked text with CR LF after every row; empty without a valid mark.
  std::string MarkedText() const;
  void CopyMark();

  // ---- State carried across window re-creation (terminal_state.cpp)

  std::unique_ptr<TTerminalState> SaveState();
  void RestoreState(TTerminalState& state);

 private:
  // The buffer's window: pixels go to the host, reports to this window.
  void InvalidateRect(const TRect* rect, bool erase) override { Host.InvalidateRect(rect, erase); }
  // The buffer's dirty rectangle mixes cells written before a batch's scroll
  // (which move with the pixels) and after it (which must not): the whole
  // scrolled area is repainted as well.
  void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) override {
    Host.ScrollWindow(dx, dy, clip);
    Host.InvalidateRect(&clip, false);
  }
  void UpdateWindow() override { Host.UpdateWindow(); }
  void SetCaretPos(std::int32_t x, std::int32_t y) override { Host.SetCaretPos(x, y); }
  void SetVertScrollRange(std::int32_t min, std::int32_t max) override {
    Host.SetScrollRange(platform::SB_VERT, min, max, false);
  }
  void UpdateScrollPositions(bool horizontal, bool vertical) override {
    SetScrollPositions(horizontal, vertical);
  }
  void PostReport(UINT msg, WPARAM wParam, LPARAM lParam) override {
    platform::PostMessage(Window, msg, wParam, lParam);
  }
  LRESULT SendReport(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return platform::SendMessage(Window, msg, wParam, lParam);
  }

  void Start();
  void Stop();
  void SetDispatcher(std::int32_t index);
  // Sends KeyResult's KeyValue, echoing it in half duplex.
  void SendKeyValue();
  void SendByte(std::uint8_t ch);
  void ClientSizeToBuffer(std::int32_t width, std::int32_t height);
  bool IsMarked(std::int32_t row, std::int32_t col) const;

  TDispatcherReplySink replies_;
  std::vector<std::uint8_t> batch_;  // one notification's bytes
};

// ---- The window class

inline constexpr std::string_view kTerminalClassName = "awTerminal";
inline constexpr std::string_view kDesignTerminalClassName = "dcTerminal";

// Registers the class under `name` ("awTerminal" or "dcTerminal"); each name
// at most once per process: false when it already was (or for another name).
bool RegisterTerminalClass(std::string_view name);
bool IsTerminalClassRegistered(std::string_view name);

// WM_CREATE's lParam for a terminal window.
struct TTerminalCreateParams {
  TTerminalHost* Host = nullptr;
};

// Creates a terminal window of a registered class on the calling thread with
// `host` as its toolkit side (its Style() gives the style bits). The window's
// procedure is `procedure` when given (it must pass what it does not handle to
// TerminalWindowProc), else TerminalWindowProc. 0 when the class is not
// registered or creation failed.
HWND CreateTerminalWindow(std::string_view className, TTerminalHost& host,
                          platform::WindowProc procedure = nullptr);

// The terminal window procedure.
LRESULT TerminalWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The window's TTerminal, or none (before create, after final destroy).
TTerminal* TerminalOf(HWND window);

}  // namespace vk
