#pragma once
// Recording fakes of the buffer's window and reply sink, and small helpers to
// build a buffer shown in a window of a given size and to feed it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/buffer.h"
#include "terminal/buffer_setup.h"
#include "terminal/emulator.h"
#include "terminal/screen_text.h"

namespace vk::test {

// Every call the buffer makes on its window, in order.
class TRecordingWindow final : public TBufferWindow {
 public:
  struct Invalidation {
    bool whole;  // the whole client area
    TRect rect;
    bool erase;
  };
  struct Scroll {
    std::int32_t dx, dy;
    TRect clip;
  };
  struct Report {
    platform::UINT msg;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    bool posted;
  };

  void InvalidateRect(const TRect* rect, bool erase) override {
    invalidations.push_back({rect == nullptr, rect ? *rect : TRect{}, erase});
    calls.push_back("invalidate");
  }
  void ScrollWindow(std::int32_t dx, std::int32_t dy, const TRect& clip) override {
    scrolls.push_back({dx, dy, clip});
    calls.push_back("scroll");
  }
  void UpdateWindow() override {
    ++updates;
    calls.push_back("update");
  }
  void SetCaretPos(std::int32_t x, std::int32_t y) override {
    carets.push_back({x, y});
    calls.push_back("caret");
  }
  void SetVertScrollRange(std::int32_t min, std::int32_t max) override {
    ranges.push_back({min, max});
    calls.push_back("range");
  }
  void UpdateScrollPositions(bool horizontal, bool vertical) override {
    positions.push_back({horizontal, vertical});
    calls.push_back("positions");
  }
  void PostReport(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override {
    reports.push_back({msg, wParam, lParam, true});
    calls.push_back("post");
  }
  platform::LRESULT SendReport(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override {
    reports.push_back({msg, wParam, lParam, false});
    calls.push_back("send");
    return 0;
  }

  void Clear() { *this = TRecordingWindow{}; }

  std::vector<Invalidation> invalidations;
  std::vector<Scroll> scrolls;
  int updates = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> carets;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  std::vector<std::pair<bool, bool>> positions;
  std::vector<Report> reports;
  std::vector<std::string> calls;
};

inline constexpr std::uint16_t kCellHeight = 16;
inline constexpr std::uint16_t kCellWidth = 8;

struct TBufferSize {
  std::uint16_t columns = 80;
  std::uint16_t rows = 200;
  std::uint16_t page = 25;
  std::uint16_t visibleRows = 0;     // 0: the page
  std::uint16_t visibleColumns = 0;  // 0: all columns
};

// A buffer in a window of 16 x 8 pixel cells showing the given size, bound to
// a reply recorder, with the ANSI emulator unless `dialect` is etNone.
class TTestTerminal {
 public:
  explicit TTestTerminal(TBufferSize size = {}, TEmulatorType dialect = etANSI)
      : buffer(&window, size.columns, size.rows, size.page) {
    const unsigned rows = size.visibleRows ? size.visibleRows : size.page;
    const unsigned columns = size.visibleColumns ? size.visibleColumns : size.columns;
    emulator.BeginLoading();
    emulator.SetEmulatorType(dialect);
    emulator.EndLoading();
    SetUpTerminal(buffer, *TTerminalSetup::OfCells(columns, rows, dialect != etNone ? &emulator : nullptr,
                                                   kCellWidth, kCellHeight));
    buffer.Dispatcher = &replies;
    window.Clear();
  }

  void Feed(std::string_view bytes) {
    for (const char ch : bytes) buffer.ProcessChar(ch);
  }

  // Carries out one command record directly, as if the emulator had produced it.
  void Execute(std::uint8_t cmd, std::uint8_t x = 0, std::uint8_t y = 0, char ch = 0) {
    buffer.Command.Cmd = cmd;
    buffer.Command.X = x;
    buffer.Command.Y = y;
    buffer.Command.Ch = ch;
    buffer.ExecuteCommand();
  }

  std::vector<std::string> Screen() const { return ScreenRows(buffer); }
  // One row of the buffer (absolute), trailing spaces removed.
  std::string Row(int row) const {
    std::string text(reinterpret_cast<const char*>(buffer.Chars) + row * buffer.Columns, buffer.Columns);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::uint8_t ColorAt(int row, int col) const { return buffer.Colors[row * buffer.Columns + col]; }
  std::uint8_t AttrAt(int row, int col) const { return buffer.Attrs[row * buffer.Columns + col]; }

  TRecordingWindow window;
  TReplyRecorder replies;
  TApdEmulator emulator;
  TBuffer buffer;
};

}  // namespace vk::test
