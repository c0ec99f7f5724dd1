#pragma once
// What the terminal window asks of the toolkit that shows it: repainting and
// scrolling the pixels, the caret, scroll bars, fonts and
// their metrics, the window's size and frame, the keyboard state, the mouse,
// the clipboard, the focus. The Qt widget (terminal/qt/) implements it; the
// tests use a recording fake. Timers are the platform's (WM_TIMER on the
// window's own queue), so the blink and the mark auto-scroll need no toolkit.
//
// Coordinates are client pixels. The client area is what the cells may use:
// the window less its frame and any visible scroll bar.

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "terminal/buffer_window.h"

namespace vk {

// A font as the toolkit knows it. 0 asks for the toolkit's fixed system
// font, whose own handle is kSystemFixedFont (so a font answer of 0 can only
// mean "refused").
using HFONT = std::uintptr_t;
inline constexpr HFONT kSystemFixedFont = 1;

// What a font measures in whole pixels.
struct TFontMetrics {
  std::int32_t Height = 0;        // character cell height
  std::int32_t AveCharWidth = 0;  // a fixed font's cell width
  bool VariablePitch = false;     // proportional: refused by the terminal window
};

// Window style bits of the terminal window: the private low bits (the
// terminal component sets them) and the standard scroll-bar styles.
inline constexpr std::uint32_t tsWantTabs = 1;
inline constexpr std::uint32_t tsIntegralHeight = 2;
inline constexpr std::uint32_t tsIntegralWidth = 4;
inline constexpr std::uint32_t tsAutoScrollHorz = 8;
inline constexpr std::uint32_t tsAutoScrollVert = 16;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;  // sizing frame
inline constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;     // border + dialog frame

// Frame sizes the maximum-size answer adds to the client area.
struct TFrameMetrics {
  std::int32_t SizingFrameX = 0, SizingFrameY = 0;
  std::int32_t DialogFrameX = 0, DialogFrameY = 0;
  std::int32_t CaptionHeight = 0;
  std::int32_t ScreenWidth = 0, ScreenHeight = 0;
  std::int32_t HorzScrollBarHeight = 0;  // what a visible bar takes from the client area
  std::int32_t VertScrollBarWidth = 0;
};

// Receives the text runs of a paint: `count` cells of one colour starting at
// pixel (x, y). Colours are 0x00RRGGBB.
class TCellPainter {
 public:
  virtual ~TCellPainter() = default;
  virtual void TextRun(std::int32_t x, std::int32_t y, const std::uint8_t* chars, std::size_t count,
                       std::uint32_t fore, std::uint32_t back) = 0;
  // Fills a rectangle (erasing the background).
  virtual void Fill(const TRect& rect, std::uint32_t color) = 0;
};

// lParam of WM_PAINT and WM_ERASEBKGND: what to repaint and with what.
struct TPaintRequest {
  TRect Update;
  TCellPainter* Painter = nullptr;
};

class TTerminalHost {
 public:
  virtual ~TTerminalHost() = default;

  // The window this host shows (0 when it goes away): the window's creation
  // tells it first thing, so size changes reach the window from then on.
  virtual void AttachWindow(platform::HWND window) = 0;

  // ---- Pixels (as the buffer asks them, buffer_window.h)
  virtual void InvalidateRect(const TRect* rect, bool erase) = 0;
  virtual void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) = 0;
  virtual void UpdateWindow() = 0;

  // ---- Caret (one per window, hidden when created)
  virtual void CreateCaret(std::int32_t width, std::int32_t height) = 0;
  virtual void SetCaretPos(std::int32_t x, std::int32_t y) = 0;
  virtual void ShowCaret() = 0;
  virtual void HideCaret() = 0;
  virtual void DestroyCaret() = 0;

  // ---- Scroll bars (SB_HORZ, SB_VERT); a range exists whether or not the
  // bar is shown, as in the Win32 model
  virtual void SetScrollRange(int bar, std::int32_t min, std::int32_t max, bool redraw) = 0;
  virtual void GetScrollRange(int bar, std::int32_t& min, std::int32_t& max) const = 0;
  virtual void SetScrollPos(int bar, std::int32_t pos, bool redraw) = 0;

  // ---- Fonts: the metrics of f (0: the fixed system font) as painting with
  // it would measure them; false for an unknown handle
  virtual bool FontMetrics(HFONT font, TFontMetrics& metrics) = 0;

  // ---- Size, style and frame
  virtual std::uint32_t Style() const = 0;
  virtual void SetStyle(std::uint32_t style) = 0;
  virtual void GetClientSize(std::int32_t& width, std::int32_t& height) const = 0;
  // Resizes the window so that its client area is width x height (keeping
  // position and frame); the window then receives WM_SIZE.
  virtual void SetClientSize(std::int32_t width, std::int32_t height) = 0;
  virtual TFrameMetrics FrameMetrics() const = 0;

  // ---- Input
  // The 256 virtual-key state bytes (bit 0x80 held, bit 0x01 toggled).
  virtual void GetKeyboardState(std::uint8_t state[256]) const = 0;
  // The mouse position in client coordinates.
  virtual void GetCursorPos(std::int32_t& x, std::int32_t& y) const = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void SetFocus() = 0;

  // ---- Clipboard: places `text` (bytes, CR LF line ends) as plain text;
  // false when it could not.
  virtual bool SetClipboardText(const std::string& text) = 0;
};

}  // namespace vk
