#pragma once
// Setting a screen buffer up as a terminal window shows it: the client area,
// the cell size and the emulator hook. The order matters and lives only here:
// the cell size derives the visible rows and columns from the client size
// (and resets the scroll region), so the client size comes first. The
// terminal window, termreplay, the benchmark, the fuzz target and the tests
// all set their buffer up through SetUpTerminal.

#include <cstdint>
#include <optional>

#include "terminal/buffer.h"

namespace vk {

class TApdCustomEmulator;

struct TTerminalSetup {
  std::uint16_t ClientWidth = 0;   // client area in pixels; 0 high: a minimised window
  std::uint16_t ClientHeight = 0;
  std::uint16_t CharWidth = 8;     // cell size in pixels
  std::uint16_t CharHeight = 16;
  TApdCustomEmulator* Emulator = nullptr;  // none: every byte is written as text

  // A client area of exactly `columns` x `rows` cells of the given size;
  // nothing when a side does not fit in 16 bits of pixels.
  static std::optional<TTerminalSetup> OfCells(unsigned columns, unsigned rows,
                                               TApdCustomEmulator* emulator = nullptr,
                                               std::uint16_t charWidth = 8, std::uint16_t charHeight = 16);
};

// Client size, then cell size (SetCharSize), then the emulator hook
// (EmulatorHook with the emulator, or no hook). The content, the cursor and
// the bound port are left alone.
void SetUpTerminal(TBuffer& buffer, const TTerminalSetup& setup);

}  // namespace vk
