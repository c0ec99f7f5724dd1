/*
 * Turns the terminal's key-down, key-press and wheel events into moves through its scrollback.
 * KeyDown and Wheel decide what to do, Enter and Leave switch the component's scrollback mode, and
 * Move and MoveLines send the terminal window its own key and scroll messages. After a downward
 * move, LeaveAtBottom compares the view top before and after. The only state kept here is
 * dropNextCharacter_, which KeyDown sets on Escape and the next KeyPress clears.
 */
#include "app/history_browser.h"

#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/keyboard_result.h"
#include "terminal/terminal_component.h"

namespace vk::app {

namespace {

// Modifiers pass through while browsing, so pressing Shift or Ctrl before another key does not end
// it.
bool IsModifier(std::uint16_t key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
         key == VK_SCROLL;
}

// Covers Page Up, Page Down, End, Home and the four arrows, whose virtual-key codes run without a
// gap from VK_PRIOR to VK_DOWN.
bool IsCursorBlock(std::uint16_t key) { return key >= VK_PRIOR && key <= VK_DOWN; }

bool MovesDown(std::uint16_t key) { return key == VK_NEXT || key == VK_DOWN; }

}  // namespace

bool THistoryBrowser::Browsing() const { return terminal_.Scrollback(); }

std::int32_t THistoryBrowser::ViewTop() const {
  const TTerminal* window = terminal_.Terminal();
  return window != nullptr ? window->Buffer.ViewTop : 0;
}

bool THistoryBrowser::Enter() {
  if (Browsing()) return true;
  if (ViewTop() == 0) return false;  // nothing has scrolled off yet
  terminal_.SetScrollback(true);
  return true;
}

void THistoryBrowser::Leave() {
  if (Browsing()) terminal_.SetScrollback(false);
}

// Ends browsing when the move changed nothing or when the view top has reached the window's
// SavedViewTop.
void THistoryBrowser::LeaveAtBottom(std::int32_t topBefore) {
  const TTerminal* window = terminal_.Terminal();
  if (window == nullptr) return;
  const std::int32_t top = window->Buffer.ViewTop;
  if (top == topBefore || top >= window->Buffer.SavedViewTop) Leave();
}

void THistoryBrowser::Move(std::uint16_t key) {
  const std::int32_t before = ViewTop();
  platform::SendMessage(terminal_.Handle(), platform::WM_KEYDOWN, key, 0);
  if (MovesDown(key)) LeaveAtBottom(before);
}

void THistoryBrowser::MoveLines(int lines) {
  const std::int32_t before = ViewTop();
  const int request = lines < 0 ? platform::SB_LINEUP : platform::SB_LINEDOWN;
  for (int i = 0; i < (lines < 0 ? -lines : lines); ++i) {
    platform::SendMessage(terminal_.Handle(), platform::WM_VSCROLL, static_cast<platform::WPARAM>(request), 0);
  }
  if (lines > 0) LeaveAtBottom(before);
}

void THistoryBrowser::KeyDown(std::uint16_t& key, std::uint16_t shift) {
  dropNextCharacter_ = false;
  // The flags mean "not held", so Shift alone is its flag clear with the Ctrl and Alt flags set;
  // the mask ignores every other bit.
  const bool shiftOnly = (shift & (kShiftNotHeld | kCtrlNotHeld | kAltNotHeld)) == (kCtrlNotHeld | kAltNotHeld);
  if (shiftOnly && (key == VK_PRIOR || key == VK_NEXT)) {
    if (key == VK_PRIOR ? Enter() : Browsing()) Move(key);
    key = 0;  // never to the unit, browsing or not
    return;
  }
  if (!Browsing() || IsModifier(key)) return;
  if (key == VK_ESCAPE) {
    Leave();
    key = 0;
    dropNextCharacter_ = true;
  } else if (IsCursorBlock(key)) {
    Move(key);
    key = 0;
  } else {
    Leave();  // the key goes on to the unit
  }
}

void THistoryBrowser::KeyPress(char& key) {
  if (!dropNextCharacter_) return;
  dropNextCharacter_ = false;
  key = 0;
}

// A turn of two notches towards the operator gives MoveLines(6), which is six lines down and may
// end the browsing at the bottom.
void THistoryBrowser::Wheel(int notches) {
  if (notches > 0) {
    if (Enter()) MoveLines(-notches * kWheelRows);
  } else if (notches < 0 && Browsing()) {
    MoveLines(-notches * kWheelRows);
  }
}

}  // namespace vk::app
