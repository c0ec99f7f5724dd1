#pragma once
// A unit's reply as the screen shows it: the received bytes run through the
// ANSI emulator and a screen buffer exactly as the terminal window runs them,
// so colour sequences and cursor moves are gone and what remains is the text
// in its rows. The emulator's replies to the unit (a cursor position report)
// go to the sink given, as the terminal sends them to the port.
//
// The buffer is 80 columns wide and keeps 819 rows (the most a buffer holds
// at that width): a reply longer than that keeps its last 819 rows here,
// while the transcript keeps every byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/buffer.h"
#include "terminal/buffer_window.h"
#include "terminal/emulator.h"

namespace vk::batch {

class ReplyScreen {
 public:
  static constexpr std::uint16_t kColumns = 80;
  static constexpr std::uint16_t kPageRows = 25;
  static constexpr std::uint16_t kRows = static_cast<std::uint16_t>(TBuffer::kMaxCells / kColumns);

  // replies: where the emulator's answers go; none drops them.
  explicit ReplyScreen(TReplySink* replies);
  ~ReplyScreen();
  ReplyScreen(const ReplyScreen&) = delete;
  ReplyScreen& operator=(const ReplyScreen&) = delete;

  void Feed(std::string_view bytes);
  // A blank screen, cursor home, for the next step's reply. The emulator
  // keeps its state (a sequence split across two steps still completes).
  void Clear();
  // The rows from the first through the last one holding text, joined by
  // "\n": bytes outside 32-126 as ".", trailing blanks removed. (A clear
  // screen leaves blank rows above the new page; they are not part of it.)
  std::string Text() const;

  // The capture file: every byte that reached the screen. 0 or the buffer's
  // negative error code.
  int StartCapture(const std::string& path);
  int StopCapture();

 private:
  TNullBufferWindow window_;
  TApdEmulator emulator_;
  TBuffer buffer_;
};

}  // namespace vk::batch
