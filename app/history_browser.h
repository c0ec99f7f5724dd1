#pragma once
// Browsing what scrolled off the terminal, which shows no scroll bar:
// Shift+Page Up and the mouse wheel (away from the operator) enter the
// terminal's scrollback mode and move up through the history; Shift+Page Down
// and the wheel (towards the operator) move down again, and moving past the
// newest rows ends the browsing. Escape ends it too, and so does any key that
// is not a cursor or page key: that key then goes on to the unit as usual.
// While browsing, received data waits in the dispatcher; ending the browsing
// brings it in (the terminal window's scrollback mode does both).
//
// The browser only decides; the moving is the terminal window's own: its
// scrollback keys (a page is the rows the window shows) and its scroll-bar
// requests (a line). Everything runs on the window thread.

#include <cstdint>

namespace vk {
class TApdCustomTerminal;
}

namespace vk::app {

// Rows one notch of the wheel moves.
inline constexpr int kWheelRows = 3;

class THistoryBrowser {
 public:
  explicit THistoryBrowser(TApdCustomTerminal& terminal) : terminal_(terminal) {}

  bool Browsing() const;

  // The terminal's key-down event (key and shift state as the component
  // reports them); a key the browser used is set to 0, so the window never
  // sees it.
  void KeyDown(std::uint16_t& key, std::uint16_t shift);
  // The terminal's key-press event: the character of the key that ended the
  // browsing with Escape is dropped (set to 0).
  void KeyPress(char& key);
  // A turn of the wheel over the terminal, in notches: positive away from the
  // operator (up through the history).
  void Wheel(int notches);

 private:
  // Enters scrollback mode when there is history above the view.
  bool Enter();
  void Leave();
  // Moves the view by the window's scrollback key or scroll request; a move
  // down that reaches the newest rows (or cannot move) ends the browsing.
  void Move(std::uint16_t key);
  void MoveLines(int lines);
  void LeaveAtBottom(std::int32_t topBefore);
  std::int32_t ViewTop() const;

  TApdCustomTerminal& terminal_;
  bool dropNextCharacter_ = false;
};

}  // namespace vk::app
