/*
 * Maps Qt key events to virtual key codes and keeps a 256-byte held/toggled keyboard state current
 * for them. VirtualKeyFor tries keypad codes first, and only under KeypadModifier. It then tries
 * the F-key, letter and digit ranges and finally the table, returning 0 when nothing matches.
 * UpdateKeyboardState uses that code to set the key's byte and, for Shift, Ctrl and Alt, a side
 * byte picked from the native key symbol. It flips lock toggles on press, then brings the three
 * modifier groups in line with Qt's modifier flags.
 */
#include "terminal/qt/key_mapping.h"

#include "terminal/keyboard_result.h"

namespace vk::qt {

namespace {

// X11 key symbols of the right-hand modifiers.
constexpr std::uint32_t kXkShiftR = 0xFFE2;
constexpr std::uint32_t kXkControlR = 0xFFE4;
constexpr std::uint32_t kXkAltR = 0xFFEA;
// Counted as right Alt, so AltGr sets VK_RMENU as well as VK_MENU.
constexpr std::uint32_t kXkIsoLevel3Shift = 0xFE03;  // AltGr

// One table row: a Qt key and its code. The shifted and unshifted symbols of a key share a code,
// e.g. Semicolon and Colon both give 0xBA.
struct Entry {
  int qtKey;
  std::uint16_t code;
};

// Searched in order by VirtualKeyFor and the first match wins, so a Qt key listed twice would only
// ever get its first code.
constexpr Entry kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},  {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, VK_SHIFT}, {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},    {Qt::Key_AltGr, VK_MENU},  {Qt::Key_Pause, 0x13},    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},   {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},      {Qt::Key_Print, 0x2C},    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_Help, 0x2F},      {Qt::Key_Meta, 0x5B},     {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},     {Qt::Key_Equal, 0xBB},    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},     {Qt::Key_Less, 0xBC},      {Qt::Key_Minus, 0xBD},    {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},    {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},       {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
};

// The keypad: digits 96-105, * 106, + 107, - 109, . 110, / 111.
std::uint16_t KeypadKey(int qtKey) {
  // E.g. Key_5 gives 0x60 + 5 = 0x65.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint16_t>(0x60 + (qtKey - Qt::Key_0));
  switch (qtKey) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Period: return 0x6E;
    // The keypad comma gets the keypad period's code.
    case Qt::Key_Comma: return 0x6E;
    case Qt::Key_Slash: return 0x6F;
    // 0 means no keypad code of its own, so VirtualKeyFor falls through to the general mapping.
    default: return 0;
  }
}

// Only the held bit changes; a lock key's toggle bit is kept.
void SetHeld(TKeyboardState& state, std::uint16_t code, bool held) {
  if (held) {
    state[code] |= kKeyDown;
  } else {
    state[code] &= static_cast<std::uint8_t>(~kKeyDown);
  }
}

// The generic modifier byte follows its two sides.
void SyncModifier(TKeyboardState& state, std::uint16_t generic, std::uint16_t left, std::uint16_t right,
                  bool held) {
  // A released modifier clears both sides, whichever one was recorded.
  if (!held) {
    SetHeld(state, left, false);
    SetHeld(state, right, false);
  } else if (!(state[left] & kKeyDown) && !(state[right] & kKeyDown)) {
    SetHeld(state, left, true);  // held, side unknown (pressed outside the window)
  }
  // The generic byte is set last, so it matches held whatever happened to the sides.
  SetHeld(state, generic, held);
}

}  // namespace

// The keypad check comes first, so Key_Plus with KeypadModifier gives 0x6B, not the table's 0xBB.
// E.g. Key_F3 gives VK_F1 + 2 and Key_C gives 'C'.
std::uint16_t VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::KeypadModifier) {
    if (const std::uint16_t code = KeypadKey(qtKey); code != 0) return code;
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint16_t>('0' + (qtKey - Qt::Key_0));
  for (const Entry& entry : kKeys) {
    if (entry.qtKey == qtKey) return entry.code;
  }
  // For an unknown key, UpdateKeyboardState changes only the modifier bytes.
  return 0;
}

std::uint16_t UpdateKeyboardState(TKeyboardState& state, int qtKey, Qt::KeyboardModifiers modifiers,
                                  std::uint32_t nativeVirtualKey, bool pressed) {
  const std::uint16_t code = VirtualKeyFor(qtKey, modifiers);
  if (code != 0) {
    SetHeld(state, code, pressed);
    std::uint16_t side = 0;
    // Only the right-hand symbol picks the right side; any other native value, 0 included, picks
    // the left.
    if (code == VK_SHIFT) side = nativeVirtualKey == kXkShiftR ? VK_RSHIFT : VK_LSHIFT;
    if (code == VK_CONTROL) side = nativeVirtualKey == kXkControlR ? VK_RCONTROL : VK_LCONTROL;
    if (code == VK_MENU) {
      // Qt's own Key_AltGr also counts as right Alt, even when the native symbol does not tell.
      side = (nativeVirtualKey == kXkAltR || nativeVirtualKey == kXkIsoLevel3Shift || qtKey == Qt::Key_AltGr)
                 ? VK_RMENU
                 : VK_LMENU;
    }
    if (side != 0) SetHeld(state, side, pressed);
    // Only on press, so a press and release flip the toggle once; XOR clears it again on the next
    // press.
    if (pressed && (code == VK_CAPITAL || code == VK_NUMLOCK || code == VK_SCROLL)) state[code] ^= kKeyToggled;
  }
  // While a modifier key itself is reported, Qt's modifiers already say the
  // state after the event on some platforms and before it on others: the
  // key's own event decides for its byte.
  if (code != VK_SHIFT) SyncModifier(state, VK_SHIFT, VK_LSHIFT, VK_RSHIFT, (modifiers & Qt::ShiftModifier) != 0);
  if (code != VK_CONTROL) {
    SyncModifier(state, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, (modifiers & Qt::ControlModifier) != 0);
  }
  if (code != VK_MENU) SyncModifier(state, VK_MENU, VK_LMENU, VK_RMENU, (modifiers & Qt::AltModifier) != 0);
  // 0 when unmapped; TerminalWidget then sends no KeyDown or KeyUp.
  return code;
}

}  // namespace vk::qt
