#pragma once
// The command record that the emulator fills for each received character and
// the screen buffer carries out. Its byte layout is fixed: tools and key maps
// of other terminals exchange it as 20 raw bytes.

#include <cstddef>
#include <cstdint>

namespace vk {

struct TEmuCommand {
  char Ch;               // the character just received
  std::uint8_t Cmd;      // command code (see the emulator's code list)
  std::uint8_t X;        // first argument: column, count or mode
  std::uint8_t Y;        // second argument: row, count or flag
  std::uint8_t FgColor;  // current foreground colour index, 0-15
  std::uint8_t BgColor;  // current background colour index, 0-7
  std::uint8_t Attr;     // current attribute bits (emuAttr* below)
  std::uint8_t EmuType;  // dialect of the last interpreted sequence (1 ANSI, 2 VT52, 3 VT100, 4 ANSI-BBS)
  std::uint8_t Str[12];  // length byte + up to 11 characters, for code 20
};

static_assert(sizeof(TEmuCommand) == 20);
static_assert(offsetof(TEmuCommand, Ch) == 0);
static_assert(offsetof(TEmuCommand, Cmd) == 1);
static_assert(offsetof(TEmuCommand, X) == 2);
static_assert(offsetof(TEmuCommand, Y) == 3);
static_assert(offsetof(TEmuCommand, FgColor) == 4);
static_assert(offsetof(TEmuCommand, BgColor) == 5);
static_assert(offsetof(TEmuCommand, Attr) == 6);
static_assert(offsetof(TEmuCommand, EmuType) == 7);
static_assert(offsetof(TEmuCommand, Str) == 8);

// Attribute bits of TEmuCommand::Attr and of a cell's attribute byte.
inline constexpr std::uint8_t emuAttrBlink = 0x01;
inline constexpr std::uint8_t emuAttrReverse = 0x02;
inline constexpr std::uint8_t emuAttrBold = 0x04;
inline constexpr std::uint8_t emuAttrInvisible = 0x08;
inline constexpr std::uint8_t emuAttrUnderline = 0x10;

}  // namespace vk
