// Qt key events to virtual key codes and the keyboard state the keyboard
// emulator reads.

#include "terminal/qt/key_mapping.h"

#include <gtest/gtest.h>

#include "terminal/keyboard_result.h"

namespace vk::qt {
namespace {

struct KeyCase {
  const char* name;
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  std::uint16_t code;
};

class VirtualKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTable, MapsTheKey) {
  const KeyCase& c = GetParam();
  // The modifiers matter because the keypad flag can change the code. Qt::Key_7 gives 55 on the
  // main row and 103 with KeypadModifier, while keypad Left and keypad Enter keep 37 and 13. A key
  // with no code gives 0.
  EXPECT_EQ(VirtualKeyFor(c.qtKey, c.modifiers), c.code) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTable,
    ::testing::Values(
        KeyCase{"F1", Qt::Key_F1, Qt::NoModifier, 112}, KeyCase{"F12", Qt::Key_F12, Qt::NoModifier, 123},
        KeyCase{"PageUp", Qt::Key_PageUp, Qt::NoModifier, 33}, KeyCase{"PageDown", Qt::Key_PageDown, Qt::NoModifier, 34},
        KeyCase{"End", Qt::Key_End, Qt::NoModifier, 35}, KeyCase{"Home", Qt::Key_Home, Qt::NoModifier, 36},
        KeyCase{"Left", Qt::Key_Left, Qt::NoModifier, 37}, KeyCase{"Up", Qt::Key_Up, Qt::NoModifier, 38},
        KeyCase{"Right", Qt::Key_Right, Qt::NoModifier, 39}, KeyCase{"Down", Qt::Key_Down, Qt::NoModifier, 40},
        KeyCase{"Insert", Qt::Key_Insert, Qt::NoModifier, 45}, KeyCase{"Delete", Qt::Key_Delete, Qt::NoModifier, 46},
        KeyCase{"Shift", Qt::Key_Shift, Qt::ShiftModifier, 16}, KeyCase{"Control", Qt::Key_Control, Qt::NoModifier, 17},
        KeyCase{"Alt", Qt::Key_Alt, Qt::NoModifier, 18}, KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, 13},
        KeyCase{"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 13},
        KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, 27}, KeyCase{"Tab", Qt::Key_Tab, Qt::NoModifier, 9},
        KeyCase{"Backspace", Qt::Key_Backspace, Qt::NoModifier, 8}, KeyCase{"A", Qt::Key_A, Qt::NoModifier, 65},
        KeyCase{"Shift+Z", Qt::Key_Z, Qt::ShiftModifier, 90}, KeyCase{"7", Qt::Key_7, Qt::NoModifier, 55},
        KeyCase{"keypad 7", Qt::Key_7, Qt::KeypadModifier, 103}, KeyCase{"keypad +", Qt::Key_Plus, Qt::KeypadModifier, 107},
        KeyCase{"keypad Left", Qt::Key_Left, Qt::KeypadModifier, 37},
        KeyCase{"a key without a code", Qt::Key_LaunchMail, Qt::NoModifier, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character, such as the blank or "+", becomes "_".
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Native key codes passed to UpdateKeyboardState; they tell it which side's modifier byte to set.
constexpr std::uint32_t kXkShiftL = 0xFFE1, kXkShiftR = 0xFFE2, kXkControlR = 0xFFE4, kXkAltR = 0xFFEA;

TEST(KeyboardState, ModifiersSetTheGenericAndTheSideByte) {
  TKeyboardState state{};
  // The result is the key's virtual key code. A modifier sets both the generic byte and the byte
  // for its own side, and leaves the other side's byte alone.
  EXPECT_EQ(UpdateKeyboardState(state, Qt::Key_Shift, Qt::ShiftModifier, kXkShiftR, true), VK_SHIFT);
  EXPECT_EQ(state[VK_SHIFT], kKeyDown);
  EXPECT_EQ(state[VK_RSHIFT], kKeyDown);
  EXPECT_EQ(state[VK_LSHIFT], 0);
  UpdateKeyboardState(state, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier, kXkControlR, true);
  EXPECT_EQ(state[VK_RCONTROL], kKeyDown);
  UpdateKeyboardState(state, Qt::Key_Alt, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, kXkAltR, true);
  EXPECT_EQ(state[VK_RMENU], kKeyDown);
  EXPECT_EQ(state[VK_MENU], kKeyDown);
  // Releasing right Shift clears both the generic and the right byte, while Ctrl and Alt, still in
  // the modifiers, stay down.
  UpdateKeyboardState(state, Qt::Key_Shift, Qt::ControlModifier | Qt::AltModifier, kXkShiftR, false);
  EXPECT_EQ(state[VK_SHIFT], 0);
  EXPECT_EQ(state[VK_RSHIFT], 0);
}

TEST(KeyboardState, AKeyIsHeldUntilReleasedAndModifiersFollowTheEvent) {
  TKeyboardState state{};
  // With native code 0 no side is known, so the Shift held according to the event's modifiers is
  // put on the left byte.
  EXPECT_EQ(UpdateKeyboardState(state, Qt::Key_F1, Qt::ShiftModifier, 0, true), VK_F1);
  EXPECT_EQ(state[VK_F1], kKeyDown);
  EXPECT_EQ(state[VK_SHIFT], kKeyDown) << "Shift held though pressed elsewhere";
  EXPECT_EQ(state[VK_LSHIFT], kKeyDown) << "its side unknown: left";
  // The modifier bytes follow each event's modifiers, so a release that arrives without Shift
  // clears Shift even though Shift's own release never reached the widget.
  UpdateKeyboardState(state, Qt::Key_F1, Qt::NoModifier, 0, false);
  EXPECT_EQ(state[VK_F1], 0);
  EXPECT_EQ(state[VK_SHIFT], 0) << "released outside the window";
  EXPECT_EQ(state[VK_LSHIFT], 0);
}

TEST(KeyboardState, LockKeysToggleOnPress) {
  TKeyboardState state{};
  // A lock byte flips its toggled bit on each press and drops the down bit on release. The first
  // press gives down and toggled, the release keeps toggled, and a second press turns toggled off.
  UpdateKeyboardState(state, Qt::Key_CapsLock, Qt::NoModifier, 0, true);
  EXPECT_EQ(state[VK_CAPITAL], kKeyDown | kKeyToggled);
  UpdateKeyboardState(state, Qt::Key_CapsLock, Qt::NoModifier, 0, false);
  EXPECT_EQ(state[VK_CAPITAL], kKeyToggled);
  UpdateKeyboardState(state, Qt::Key_CapsLock, Qt::NoModifier, 0, true);
  EXPECT_EQ(state[VK_CAPITAL], kKeyDown);
  UpdateKeyboardState(state, Qt::Key_Shift, Qt::ShiftModifier, kXkShiftL, true);
  EXPECT_EQ(state[VK_LSHIFT], kKeyDown);
}

}  // namespace
}  // namespace vk::qt
