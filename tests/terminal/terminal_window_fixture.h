#pragma once
// A terminal window on the test thread over a FakeTerminalHost, with the
// reports it sends itself (status, error, cursor position) recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/terminal_state.h"
#include "terminal/terminal_window.h"
#include "tests/platform/message_recorder.h"
#include "tests/terminal/fake_terminal_host.h"

namespace vk::test {

struct Report {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
};

class TerminalWindowTest : public ::testing::Test {
 protected:
  // 480 x 300 pixels: exactly the 80 x 25 page of 6 x 12 cells.
  TerminalWindowTest() : host(480, 300) { RegisterTerminalClass(kTerminalClassName); }
  ~TerminalWindowTest() override {
    if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
    test::ClearQueue();
  }

  void Create(std::uint32_t style = 0) {
    host.SetStyle(style);
    hwnd = CreateTerminalWindow(kTerminalClassName, host,
                                [this](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                                  if (m == twStatus || m == twError || m == twCursorPosReport) {
                                    reports.push_back({m, w, l});
                                  }
                                  return TerminalWindowProc(h, m, w, l);
                                });
    ASSERT_NE(hwnd, 0u);
    term = TerminalOf(hwnd);
    ASSERT_NE(term, nullptr);
  }

  platform::LRESULT Send(platform::UINT msg, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) {
    return platform::SendMessage(hwnd, msg, wParam, lParam);
  }
  // Runs text through the emulator-less buffer (each byte written as is) and
  // updates the display, as a received batch would.
  void Write(const std::string& text) {
    Send(twWriteText, text.size(), reinterpret_cast<platform::LPARAM>(text.data()));
    Send(twUpdate);
  }
  // The posted reports arrive.
  void Pump() { platform::ProcessPendingMessages(); }
  std::vector<Report> ReportsOf(platform::UINT message) const {
    std::vector<Report> out;
    for (const Report& r : reports)
      if (r.message == message) out.push_back(r);
    return out;
  }
  std::string Row(int row) const {
    const TBuffer& b = term->Buffer;
    return std::string(reinterpret_cast<const char*>(b.Chars) + row * b.Columns, b.Columns);
  }
  static platform::LPARAM Point(int x, int y) { return platform::MakeLParam(x, y); }

  FakeTerminalHost host;
  platform::HWND hwnd = 0;
  TTerminal* term = nullptr;
  std::vector<Report> reports;
};

}  // namespace vk::test
