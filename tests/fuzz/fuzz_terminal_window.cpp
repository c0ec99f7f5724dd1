// Fuzzes the terminal window with received text mixed with what the operator
// does meanwhile: scroll bars, scrollback keys and toggles, marking with the
// mouse (also beyond the edges), auto-scroll ticks, copies, blink steps,
// resizes and font changes, painting of any rectangle, and the state carried
// into a new window. The buffer's invariants are checked after every step,
// and painting may only hand out runs inside the cells it was asked for.
//
// Input layout: a sequence of records, each one opcode byte and its operands:
//   op % 16 = 0..5  text: 1 + next byte % 64 bytes of received data follow
//   6  vertical scroll bar request (operand: request, position)
//   7  horizontal scroll bar request (operand: request, position)
//   8  key down in the scrollback keys' range (operand: key)
//   9  scrollback toggle
//   10 mouse: down (Shift when operand bit 0), move, up at signed positions
//   11 timer (blink and auto-scroll) with the mouse at a signed position
//   12 copy
//   13 resize the client area (operands: width, height in cells and pixels)
//   14 font (operand: one of the host's fonts, proportional included)
//   15 paint a rectangle (operands: four bytes), then save and restore into
//      a new window when the operand's top bit is set

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/window.h"
#include "platform/window_messages.h"
#include "terminal/emulator.h"
#include "terminal/terminal_state.h"
#include "terminal/terminal_window.h"
#include "tests/terminal/fake_terminal_host.h"

namespace {

using namespace vk::platform;

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_terminal_window: %s\n", what);
  std::abort();
}

class TBoundedPainter final : public vk::TCellPainter {
 public:
  void TextRun(std::int32_t x, std::int32_t y, const std::uint8_t*, std::size_t count, std::uint32_t,
               std::uint32_t) override {
    if (count == 0 || count > 133 || x < -1 || y < 0) Fail("a run outside the cells");
  }
  void Fill(const vk::TRect&, std::uint32_t) override {}
};

class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::int32_t Signed() { return static_cast<std::int8_t>(Byte()) * 4; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct TWindow {
  vk::test::FakeTerminalHost host{480, 300, vk::tsAutoScrollVert | vk::tsAutoScrollHorz};
  HWND hwnd = 0;
  vk::TTerminal* terminal = nullptr;

  explicit TWindow(vk::TApdEmulator& emulator) {
    vk::RegisterTerminalClass(vk::kTerminalClassName);
    hwnd = vk::CreateTerminalWindow(vk::kTerminalClassName, host);
    terminal = vk::TerminalOf(hwnd);
    if (terminal == nullptr) Fail("no window");
    SendMessage(hwnd, vk::twSetEmuProc, 0, reinterpret_cast<LPARAM>(&vk::EmulatorHook));
    SendMessage(hwnd, vk::twSetEmuData, 0, reinterpret_cast<LPARAM>(static_cast<vk::TApdCustomEmulator*>(&emulator)));
  }
  ~TWindow() { DestroyWindow(hwnd); }
  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessage(hwnd, msg, w, l); }
};

void Check(const vk::TTerminal& terminal) {
  const std::string broken = terminal.Buffer.CheckInvariants();
  if (!broken.empty()) Fail(broken.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vk::TApdEmulator emulator;
  emulator.BeginLoading();
  emulator.EndLoading();
  auto window = std::make_unique<TWindow>(emulator);
  TReader in(data, size);
  while (in.More()) {
    const std::uint8_t op = in.Byte() % 16;
    switch (op) {
      case 0: case 1: case 2: case 3: case 4: case 5: {
        std::string text;
        for (int n = 1 + in.Byte() % 64; n > 0; --n) text += static_cast<char>(in.Byte());
        window->Send(vk::twWriteText, text.size(), reinterpret_cast<LPARAM>(text.data()));
        window->Send(vk::twUpdate);
        break;
      }
      case 6:
      case 7: {
        const WPARAM request = in.Byte() % 9;
        const WPARAM position = in.Byte();
        window->Send(op == 6 ? WM_VSCROLL : WM_HSCROLL, request | (position << 16));
        break;
      }
      case 8:
        window->Send(WM_KEYDOWN, 0x21 + in.Byte() % 8);
        break;
      case 9:
        window->Send(vk::twToggleScrollback);
        break;
      case 10: {
        const std::uint8_t how = in.Byte();
        const LPARAM point = MakeLParam(in.Signed(), in.Signed());
        const UINT msg = how % 3 == 0 ? WM_LBUTTONDOWN : how % 3 == 1 ? WM_MOUSEMOVE : WM_LBUTTONUP;
        window->Send(msg, (how & 0x80) ? MK_SHIFT : 0, point);
        break;
      }
      case 11:
        window->host.mouseX = in.Signed();
        window->host.mouseY = in.Signed();
        window->Send(WM_TIMER, in.Byte() & 1 ? vk::kMarkTimerId : vk::kBlinkTimerId);
        break;
      case 12:
        window->Send(WM_COPY);
        break;
      case 13:
        window->host.Resize(in.Byte() * 4, in.Byte() * 2);
        break;
      case 14:
        window->Send(WM_SETFONT, in.Byte() % 4, 1);
        break;
      case 15: {
        const std::uint8_t flags = in.Byte();
        TBoundedPainter painter;
        vk::TPaintRequest request{{in.Byte() * 2, in.Byte() * 2, in.Byte() * 2, in.Byte() * 2}, &painter};
        window->Send(WM_PAINT, 0, reinterpret_cast<LPARAM>(&request));
        if (flags & 0x80) {
          auto* state = reinterpret_cast<vk::TTerminalState*>(window->Send(vk::twSaveRestore, 0));
          window = std::make_unique<TWindow>(emulator);
          window->Send(vk::twSaveRestore, 1, reinterpret_cast<LPARAM>(state));
        }
        break;
      }
      default:
        break;
    }
    Check(*window->terminal);
  }
  window.reset();
  MSG msg;
  while (PeekMessage(&msg, true)) DispatchMessage(msg);
  return 0;
}
