#include "batch/reply_screen.h"

#include <algorithm>

#include "terminal/buffer_setup.h"
#include "terminal/screen_text.h"

namespace vk::batch {

ReplyScreen::ReplyScreen(TReplySink* replies) : buffer_(&window_, kColumns, kRows, kPageRows) {
  emulator_.BeginLoading();
  emulator_.SetEmulatorType(etANSI);
  emulator_.EndLoading();
  emulator_.SetAttached(true);
  // The page is what the window would show; the cell size is nominal.
  vk::SetUpTerminal(buffer_, *TTerminalSetup::OfCells(kColumns, kPageRows, &emulator_));
  buffer_.Dispatcher = replies;
}

ReplyScreen::~ReplyScreen() {
  StopCapture();
  emulator_.SetAttached(false);
}

void ReplyScreen::Feed(std::string_view bytes) {
  for (char c : bytes) buffer_.ProcessChar(c);
  buffer_.UpdateDisplay();
}

void ReplyScreen::Clear() { buffer_.ClearAll(); }

std::string ReplyScreen::Text() const {
  // Rows below both the cursor and the page have never been written.
  const std::int64_t reached = std::max<std::int64_t>(
      {buffer_.HighestRow, buffer_.CursorRow, buffer_.ViewTop + buffer_.PageHeight - 1});
  const std::int64_t end = std::min<std::int64_t>(reached + 1, buffer_.Rows);
  std::string text;
  std::size_t kept = 0;  // length up to the last row with text
  for (std::int64_t row = 0; row < end; ++row) {
    std::string line = ScreenRowText(buffer_, row);
    if (kept == 0 && line.empty()) continue;  // blank rows above the reply
    if (kept != 0) text += '\n';
    text += line;
    if (!line.empty()) kept = text.size();
  }
  text.resize(kept);
  return text;
}

int ReplyScreen::StartCapture(const std::string& path) { return buffer_.SwitchCapture(true, false, path); }

int ReplyScreen::StopCapture() { return buffer_.Capturing ? buffer_.SwitchCapture(false, false, {}) : 0; }

}  // namespace vk::batch
