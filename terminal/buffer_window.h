#pragma once
// What the screen buffer asks of the window that shows it, and where the
// buffer's replies to the unit go. The terminal window implements the first,
// the dispatcher of the bound port (or an adapter over it) the second; tests
// use recording fakes of both. The buffer never includes window code.
//
// Coordinates are client pixels; a cell (col, row) of the buffer sits at
// ((col - ViewLeft) * CharWidth, (row - ViewTop) * CharHeight).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace vk {

// A pixel rectangle; empty when Top == Bottom (the buffer's dirty test).
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  bool operator==(const TRect&) const = default;
};

class TBufferWindow {
 public:
  // Reports the buffer sends to the window, which hands them to the terminal
  // component: the status report is posted, the other two are sent.
  static constexpr platform::UINT twStatus = 32336;           // wParam row + 256 * column, lParam view origin
  static constexpr platform::UINT twError = 32338;            // wParam error code as a 16-bit word, lParam 0
  static constexpr platform::UINT twCursorPosReport = 32339;  // wParam X, lParam Y

  virtual ~TBufferWindow() = default;

  // Marks the rectangle (the whole client area when null) for repainting;
  // with erase the background is filled first.
  virtual void InvalidateRect(const TRect* rect, bool erase) = 0;
  // Moves the pixels inside clip by (dx, dy) (negative = up or left); the
  // area already marked for repainting inside clip moves with them.
  virtual void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) = 0;
  // Repaints what is marked, now.
  virtual void UpdateWindow() = 0;
  // Puts the caret at the pixel position (only called while HasFocus).
  virtual void SetCaretPos(std::int32_t x, std::int32_t y) = 0;
  // Sets the vertical scroll range without redrawing the bar.
  virtual void SetVertScrollRange(std::int32_t min, std::int32_t max) = 0;
  // The view origin moved on these axes: the window sets its scroll-bar
  // positions from the buffer's fields.
  virtual void UpdateScrollPositions(bool horizontal, bool vertical) = 0;
  // Queues a report for the window's own handling and returns.
  virtual void PostReport(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) = 0;
  // Hands a report to the window at once and returns its answer.
  virtual platform::LRESULT SendReport(platform::UINT msg, platform::WPARAM wParam,
                                       platform::LPARAM lParam) = 0;
};

// A window that shows nothing: for tools, benchmarks and fuzzing, which look at
// the buffer itself.
class TNullBufferWindow : public TBufferWindow {
 public:
  void InvalidateRect(const TRect*, bool) override {}
  void ScrollWindow(std::int32_t, std::int32_t, const TRect&) override {}
  void UpdateWindow() override {}
  void SetCaretPos(std::int32_t, std::int32_t) override {}
  void SetVertScrollRange(std::int32_t, std::int32_t) override {}
  void UpdateScrollPositions(bool, bool) override {}
  void PostReport(platform::UINT, platform::WPARAM, platform::LPARAM) override {}
  platform::LRESULT SendReport(platform::UINT, platform::WPARAM, platform::LPARAM) override { return 0; }
};

// The bound port, as far as the buffer needs it: its replies (the cursor
// position report, the identification) go out through PutBlock.
class TReplySink {
 public:
  virtual ~TReplySink() = default;
  // Queues the bytes for sending; returns 0 or a negative error code, which
  // the buffer cannot report anywhere and drops.
  virtual int PutBlock(const char* block, std::size_t length) = 0;
};

// A bound port that keeps what the buffer sends: for tools and tests that
// show or check the replies.
class TReplyRecorder final : public TReplySink {
 public:
  int PutBlock(const char* block, std::size_t length) override {
    sent.append(block, length);
    return 0;
  }
  std::string sent;
};

}  // namespace vk
