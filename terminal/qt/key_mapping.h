#pragma once
// Qt's key events as the terminal window's keyboard sees them: the virtual
// key code of the key, and the 256-byte keyboard state (bit 0x80 held, bit
// 0x01 toggled) that the keyboard emulator reads at every key-down.

#include <Qt>
#include <array>
#include <cstdint>

namespace vk::qt {

using TKeyboardState = std::array<std::uint8_t, 256>;

// Virtual key codes of the left and right modifier keys.
inline constexpr std::uint16_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1;
inline constexpr std::uint16_t VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;
inline constexpr std::uint16_t VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// The virtual key code of a Qt key (0 for a key without one). Keypad keys
// (KeypadModifier) have their own codes.
std::uint16_t VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

// A key went down (pressed) or up: its state byte, and for Shift, Ctrl and
// Alt the side's own byte (the side from the platform's key symbol, left when
// it does not tell). A lock key's toggle bit flips when pressed. The three
// modifier bytes are brought in line with `modifiers` afterwards, so a
// modifier released outside the window does not stay held. Returns the
// virtual key code.
std::uint16_t UpdateKeyboardState(TKeyboardState& state, int qtKey, Qt::KeyboardModifiers modifiers,
                                  std::uint32_t nativeVirtualKey, bool pressed);

}  // namespace vk::qt
