#pragma once
// A terminal window's toolkit side for tests: records what the window asks
// (invalidations, scrolls, caret, scroll bars, client size, clipboard) and
// answers from plain fields (fonts, keyboard state, mouse position, style).
// Resizing sends WM_SIZE at once, as a real window does.

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/terminal_component.h"
#include "terminal/terminal_host.h"

namespace vk::test {

// Font handles the fake knows: the system font and two more.
inline constexpr HFONT kFixed6x12 = kSystemFixedFont;
inline constexpr HFONT kFixed8x16 = 2;
inline constexpr HFONT kProportional = 3;

struct TScrollBarState {
  std::int32_t Min = 0, Max = 0, Pos = 0;
};

class FakeTerminalHost : public TTerminalHost {
 public:
  explicit FakeTerminalHost(std::int32_t width = 480, std::int32_t height = 300, std::uint32_t style = 0)
      : width_(width), height_(height), style_(style) {
    fonts_[kFixed6x12] = {12, 6, false};
    fonts_[kFixed8x16] = {16, 8, false};
    fonts_[kProportional] = {13, 7, true};
  }

  // The window to tell of size changes.
  platform::HWND window = 0;
  void AttachWindow(platform::HWND w) override { window = w; }

  // ---- What the window asked
  std::vector<std::optional<TRect>> invalidated;  // nullopt: the whole window
  int erasedInvalidations = 0;
  struct Scroll { std::int32_t dx, dy; TRect clip; };
  std::vector<Scroll> scrolls;
  int updates = 0;
  bool caretExists = false, caretShown = false;
  std::int32_t caretWidth = 0, caretHeight = 0, caretX = -1, caretY = -1;
  TScrollBarState bars[2];
  std::vector<std::pair<std::int32_t, std::int32_t>> resizes;
  bool captured = false;
  int focusRequests = 0;
  std::string clipboard;
  bool clipboardFails = false;

  // ---- What the window reads
  std::uint8_t keyState[256] = {};
  std::int32_t mouseX = 0, mouseY = 0;
  TFrameMetrics frame{4, 4, 3, 3, 18, 1024, 768, 16, 16};

  void ClearRecords() {
    invalidated.clear();
    erasedInvalidations = 0;
    scrolls.clear();
    updates = 0;
  }

  void InvalidateRect(const TRect* rect, bool erase) override {
    invalidated.push_back(rect ? std::optional<TRect>(*rect) : std::nullopt);
    if (erase) ++erasedInvalidations;
  }
  void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) override { scrolls.push_back({dx, dy, clip}); }
  void UpdateWindow() override { ++updates; }
  void CreateCaret(std::int32_t w, std::int32_t h) override {
    caretExists = true;
    caretShown = false;
    caretWidth = w;
    caretHeight = h;
  }
  void SetCaretPos(std::int32_t x, std::int32_t y) override {
    caretX = x;
    caretY = y;
  }
  void ShowCaret() override { caretShown = caretExists; }
  void HideCaret() override { caretShown = false; }
  void DestroyCaret() override { caretExists = caretShown = false; }
  void SetScrollRange(int bar, std::int32_t min, std::int32_t max, bool) override {
    bars[bar].Min = min;
    bars[bar].Max = max;
  }
  void GetScrollRange(int bar, std::int32_t& min, std::int32_t& max) const override {
    min = bars[bar].Min;
    max = bars[bar].Max;
  }
  void SetScrollPos(int bar, std::int32_t pos, bool) override { bars[bar].Pos = pos; }
  bool FontMetrics(HFONT font, TFontMetrics& metrics) override {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) return false;
    metrics = it->second;
    return true;
  }
  std::uint32_t Style() const override { return style_; }
  void SetStyle(std::uint32_t style) override { style_ = style; }
  void GetClientSize(std::int32_t& w, std::int32_t& h) const override {
    w = width_;
    h = height_;
  }
  void SetClientSize(std::int32_t w, std::int32_t h) override {
    resizes.emplace_back(w, h);
    Resize(w, h);
  }
  TFrameMetrics FrameMetrics() const override { return frame; }
  void GetKeyboardState(std::uint8_t state[256]) const override { std::memcpy(state, keyState, 256); }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) const override {
    x = mouseX;
    y = mouseY;
  }
  void SetCapture() override { captured = true; }
  void ReleaseCapture() override { captured = false; }
  void SetFocus() override { ++focusRequests; }
  bool SetClipboardText(const std::string& text) override {
    if (clipboardFails) return false;
    clipboard = text;
    return true;
  }

  // The user (or a layout) resizes the window: WM_SIZE follows.
  void Resize(std::int32_t w, std::int32_t h, platform::WPARAM kind = platform::SIZE_RESTORED) {
    width_ = w;
    height_ = h;
    if (window != 0) {
      platform::SendMessage(window, platform::WM_SIZE, kind, platform::MakeLParam(w, h));
    }
  }

 private:
  std::map<HFONT, TFontMetrics> fonts_;
  std::int32_t width_, height_;
  std::uint32_t style_;
};

// A terminal component's control over a FakeTerminalHost: by default a
// 480 x 300 area (the 80 x 25 page of 6 x 12 cells); fonts by name:
// "Terminal" is the fixed 6 x 12 font, "Wide" 8 x 16, anything else
// proportional.
class FakeTerminalControl : public TTerminalControl {
 public:
  explicit FakeTerminalControl(std::int32_t clientWidth = 480, std::int32_t clientHeight = 300)
      : host{clientWidth, clientHeight} {}

  FakeTerminalHost host;
  std::int32_t width = 0, height = 0;
  std::vector<TTerminalFont> fontsMade;

  TTerminalHost& Host() override { return host; }
  std::int32_t Width() const override { return width; }
  std::int32_t Height() const override { return height; }
  void SetSize(std::int32_t w, std::int32_t h) override {
    width = w;
    height = h;
  }
  HFONT MakeFont(const TTerminalFont& font) override {
    fontsMade.push_back(font);
    if (font.Name == "Terminal") return kFixed6x12;
    if (font.Name == "Wide") return kFixed8x16;
    return kProportional;
  }
};

}  // namespace vk::test
