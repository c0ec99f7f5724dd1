#pragma once
// The key record that travels between the terminal window and the keyboard
// emulator, and the hook type through which the window calls the emulator.
//
// For every key-down the window copies the keyboard state into KeyboardState
// and calls its hook with the virtual key code; the emulator fills the rest.
// The window then reads Extended, KeyMapped and KeyValue: a mapped key sends
// KeyValue instead of the key's character.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vk {

// Virtual key codes the keyboard emulator treats specially.
inline constexpr std::uint16_t VK_SHIFT = 0x10;
inline constexpr std::uint16_t VK_CONTROL = 0x11;
inline constexpr std::uint16_t VK_MENU = 0x12;  // Alt
inline constexpr std::uint16_t VK_CAPITAL = 0x14;  // Caps Lock
inline constexpr std::uint16_t VK_ESCAPE = 0x1B;
// The cursor block, Page Up to Down arrow.
inline constexpr std::uint16_t VK_PRIOR = 0x21;  // Page Up
inline constexpr std::uint16_t VK_NEXT = 0x22;   // Page Down
inline constexpr std::uint16_t VK_END = 0x23;
inline constexpr std::uint16_t VK_HOME = 0x24;
inline constexpr std::uint16_t VK_LEFT = 0x25;
inline constexpr std::uint16_t VK_UP = 0x26;
inline constexpr std::uint16_t VK_RIGHT = 0x27;
inline constexpr std::uint16_t VK_DOWN = 0x28;
inline constexpr std::uint16_t VK_F1 = 0x70;
inline constexpr std::uint16_t VK_F12 = 0x7B;
inline constexpr std::uint16_t VK_NUMLOCK = 0x90;
inline constexpr std::uint16_t VK_SCROLL = 0x91;  // Scroll Lock

// A key's state byte in the keyboard state.
inline constexpr std::uint8_t kKeyDown = 0x80;
inline constexpr std::uint8_t kKeyToggled = 0x01;

// A replacement string: a length byte and up to 20 characters. Trivial, like
// the record that holds it: TKeyString{} is empty.
struct TKeyString {
  static constexpr std::size_t kMaxLength = 20;

  std::uint8_t Length;
  char Chars[kMaxLength];

  // The text; a length byte above 20 (a damaged record) counts as 20.
  std::string_view View() const {
    return {Chars, Length <= kMaxLength ? Length : kMaxLength};
  }
  // Stores at most the first 20 characters of `text`.
  void Assign(std::string_view text) {
    Length = static_cast<std::uint8_t>(text.size() < kMaxLength ? text.size() : kMaxLength);
    text.copy(Chars, Length);
  }
};

// ShiftState bits: each is set when its modifier is NOT held. A key alone has
// 14; with Shift 6, Ctrl 12, Alt 10; with all three 0.
inline constexpr std::uint16_t kCtrlNotHeld = 2;
inline constexpr std::uint16_t kAltNotHeld = 4;
inline constexpr std::uint16_t kShiftNotHeld = 8;

// ToggleState bits: set when the lock is on.
inline constexpr std::uint16_t kCapsLockOn = 1;
inline constexpr std::uint16_t kNumLockOn = 2;
inline constexpr std::uint16_t kScrollLockOn = 4;

struct TKeyEmuResult {
  std::uint16_t KeyCode;             // virtual key code of the key
  std::uint16_t ShiftState;          // the k...NotHeld bits
  std::uint16_t ToggleState;         // the k...LockOn bits; nothing reads it
  std::uint8_t Spare[2];
  std::int32_t Extended;             // nonzero: a cursor, page or function key
  std::int32_t KeyMapped;            // nonzero: a key definition matched
  std::uint8_t KeyboardState[256];   // every virtual key's state byte at the key press
  TKeyString KeyValue;               // the replacement to send when KeyMapped
};

static_assert(sizeof(TKeyString) == 21);
static_assert(offsetof(TKeyEmuResult, KeyCode) == 0);
static_assert(offsetof(TKeyEmuResult, ShiftState) == 2);
static_assert(offsetof(TKeyEmuResult, ToggleState) == 4);
static_assert(offsetof(TKeyEmuResult, Extended) == 8);
static_assert(offsetof(TKeyEmuResult, KeyMapped) == 12);
static_assert(offsetof(TKeyEmuResult, KeyboardState) == 16);
static_assert(offsetof(TKeyEmuResult, KeyValue) == 272);
static_assert(sizeof(TKeyEmuResult) == 296);
static_assert(std::is_trivial_v<TKeyEmuResult>);

// The hook a terminal window calls for every key-down. `data` is what the
// terminal component installed with it (the keyboard emulator component).
using TKeyEmuProc = void (*)(void* data, std::uint16_t key, TKeyEmuResult& result);

}  // namespace vk
