/*
 * Builds a terminal setup from a grid of cells and applies a setup to a screen buffer, setting the
 * hook only when an emulator is given.
 */
#include "terminal/buffer_setup.h"

#include "terminal/emulator.h"

namespace vk {

std::optional<TTerminalSetup> TTerminalSetup::OfCells(unsigned columns, unsigned rows, TApdCustomEmulator* emulator,
                                                      std::uint16_t charWidth, std::uint16_t charHeight) {
  // The 1ull factor makes each product 64-bit, so 65535 columns of 8 pixels (524280) reaches the
  // check below instead of wrapping.
  const unsigned long long width = 1ull * columns * charWidth;
  const unsigned long long height = 1ull * rows * charHeight;
  if (width > UINT16_MAX || height > UINT16_MAX) return std::nullopt;
  return TTerminalSetup{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), charWidth,
                        charHeight, emulator};
}

void SetUpTerminal(TBuffer& buffer, const TTerminalSetup& setup) {
  buffer.ClientWidth = setup.ClientWidth;
  buffer.ClientHeight = setup.ClientHeight;
  buffer.SetCharSize(setup.CharHeight, setup.CharWidth);
  if (setup.Emulator != nullptr) {
    buffer.EmuProc = &EmulatorHook;
    buffer.EmuData = setup.Emulator;
  } else {
    buffer.EmuProc = nullptr;
    buffer.EmuData = nullptr;
  }
}

}  // namespace vk
