#pragma once
// The terminal on screen: a thin Qt widget that is the terminal component's
// control and its terminal window's host. It paints what the window tells it
// to, moves pixels when the window scrolls, and turns Qt's events into the
// window's messages; all terminal logic lives in terminal/.
//
// - Painting: only the update region; the window hands out one text run per
//   neighbouring cells of one colour, in palette or mark colours; the caret
//   (FontWidth x FontHeight) is drawn inverted on the cursor cell.
// - Scrolling: the window's scroll of its contents is QWidget::scroll, so a
//   received batch that scrolls moves pixels instead of repainting them.
// - Timers (blink, mark auto-scroll) are the platform's WM_TIMER: a
//   QtMessagePump must run on the GUI thread (as it does in the program).
// - Fonts: "Terminal" is Terminus at 12 pixels (a 6 x 12 cell), or the
//   system's fixed font at that size where Terminus is missing; a fixed
//   font's cell width is the advance of a character (the average width some
//   fonts report is wrong). A proportional font is refused by the window.
//   Where a bold face draws the regular glyphs (Terminus at 12 pixels),
//   bold text is emboldened by a pixel where that closes no gap.
// - Keys: every key goes through the component's key events, then to the
//   window as WM_KEYDOWN with its virtual key code (key_mapping.h) and, when
//   it types a character (Latin-1), as WM_CHAR. Ctrl+Insert copies the mark.

#include <QImage>
#include <QScrollBar>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "terminal/qt/key_mapping.h"
#include "terminal/terminal_component.h"
#include "terminal/terminal_host.h"

namespace vk::qt {

// One font's glyphs as cell-sized masks (for fonts drawn from their own
// pixels rather than by the text renderer).
struct TGlyphMasks {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Bits;  // 256 glyphs of Height rows of Width bytes; nonzero lit
  const std::uint8_t* Row(std::uint8_t ch, int row) const { return Bits.data() + (ch * Height + row) * Width; }
};

class TerminalWidget : public QWidget, public TTerminalHost, public TTerminalControl {
  Q_OBJECT

 public:
  explicit TerminalWidget(QWidget* parent = nullptr);
  // Destroys the component (and so the window) first.
  ~TerminalWidget() override;

  // The terminal component this widget shows.
  TApdTerminal& Terminal() { return *component_; }
  // The window's TTerminal once it exists.
  TTerminal* Window() const { return hwnd_ != 0 ? TerminalOf(hwnd_) : nullptr; }
  // Paint events handled so far (for the benchmark).
  long Repaints() const { return repaints_; }
  // Whether a frame is running, so a change now would wait for its end.
  bool FrameRunning() const { return frame_.isActive(); }
  // The font a handle stands for.
  QFont FontOf(HFONT handle) const;

  // ---- TTerminalControl
  TTerminalHost& Host() override { return *this; }
  std::int32_t Width() const override { return width(); }
  std::int32_t Height() const override { return height(); }
  void SetSize(std::int32_t width, std::int32_t height) override { resize(width, height); }
  HFONT MakeFont(const TTerminalFont& font) override;

  // ---- TTerminalHost
  void AttachWindow(platform::HWND window) override;
  void InvalidateRect(const TRect* rect, bool erase) override;
  void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) override;
  void UpdateWindow() override {}  // Qt paints the marked area when its loop next runs
  void CreateCaret(std::int32_t width, std::int32_t height) override;
  void SetCaretPos(std::int32_t x, std::int32_t y) override;
  void ShowCaret() override;
  void HideCaret() override;
  void DestroyCaret() override;
  void SetScrollRange(int bar, std::int32_t min, std::int32_t max, bool redraw) override;
  void GetScrollRange(int bar, std::int32_t& min, std::int32_t& max) const override;
  void SetScrollPos(int bar, std::int32_t pos, bool redraw) override;
  bool FontMetrics(HFONT font, TFontMetrics& metrics) override;
  std::uint32_t Style() const override { return style_; }
  void SetStyle(std::uint32_t style) override;
  void GetClientSize(std::int32_t& width, std::int32_t& height) const override;
  void SetClientSize(std::int32_t width, std::int32_t height) override;
  TFrameMetrics FrameMetrics() const override;
  void GetKeyboardState(std::uint8_t state[256]) const override;
  void GetCursorPos(std::int32_t& x, std::int32_t& y) const override;
  void SetCapture() override {}     // Qt's implicit grab holds the mouse while the button is down
  void ReleaseCapture() override {}
  void SetFocus() override { setFocus(Qt::MouseFocusReason); }
  bool SetClipboardText(const std::string& text) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0);
  QScrollBar* Bar(int bar) const { return bar == platform::SB_VERT ? vertical_ : horizontal_; }
  void OnScrollAction(int bar, int action);
  void LayoutScrollBars();
  QRect CaretRect() const;
  // A change shown now (starting a frame) or, while a frame runs, at its end.
  void Invalidate(const QRect& area);
  void InvalidateCaret();
  void EndFrame();
  platform::WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;

  std::unique_ptr<TApdTerminal> component_;
  platform::HWND hwnd_ = 0;
  std::uint32_t style_ = 0;
  QScrollBar* vertical_;
  QScrollBar* horizontal_;
  std::vector<QFont> fonts_;  // handle h is fonts_[h - 1]; handle 1 is the fixed system font
  // Per font: its emboldened glyphs when its bold face is not bolder, else none.
  std::vector<std::unique_ptr<TGlyphMasks>> masks_;
  QImage scratch_;  // one text run's pixels
  // Paints are paced to the screen's frame rate (see InvalidateRect): what
  // changes while a frame is running is gathered here and painted when it ends.
  QTimer frame_;
  QRegion pending_;
  bool pendingAll_ = false;
  TKeyboardState keyState_{};
  QPoint mouse_;
  bool caretExists_ = false, caretShown_ = false;
  QRect caret_;
  long repaints_ = 0;
};

}  // namespace vk::qt
