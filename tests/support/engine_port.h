#pragma once
// A dispatcher opened on a pseudo-terminal, with a notification window on
// the test thread that reads every announced byte, as the terminal does.
// Include after the dispatcher headers; header-only.

#include <cstdint>
#include <string>
#include <vector>

#include "dispatcher/win32_dispatcher.h"
#include "platform/window.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"

namespace vk::test {

class EnginePort {
 public:
  explicit EnginePort(int number = 7) : port_(number), dispatcher_(nullptr) {
    window_ = platform::CreateWindow(
        [this](platform::HWND, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM) {
          return OnMessage(msg, wParam);
        });
  }
  ~EnginePort() {
    dispatcher_.ClosePort();
    platform::DestroyWindow(window_);
  }

  // Opens COM<n> at 9600 8N2, registers the window, threshold 1. The result
  // of OpenPort.
  int Open(std::uint32_t outSize = 4096) {
    int r = OpenUnbound(outSize);
    if (r == 0) Bind();
    return r;
  }
  // Opens without a handler: nothing is announced until Bind.
  int OpenUnbound(std::uint32_t outSize = 4096) {
    return dispatcher_.OpenPort(port_.deviceName().c_str(), 9600, true, true, outSize, 4096, 2, 8, 0);
  }
  // Registers the window as the terminal does after the port opened: as a
  // handler that wants every notification, threshold 1.
  void Bind() {
    dispatcher_.RegisterWindowHandler(window_);
    dispatcher_.UpdateHandlerFlags(fuEnablePort);
    dispatcher_.SetAvailThreshold(1);
  }

  TApdWin32Dispatcher& dispatcher() { return dispatcher_; }
  PtyPair& pty() { return port_.pty(); }
  PtyPort& port() { return port_; }
  const std::string& received() const { return received_; }
  int notifications() const { return notifications_; }
  int goneNotices() const { return goneNotices_; }
  // While false the handler reads nothing (a consumer that lags behind).
  void SetReading(bool reading) { reading_ = reading; }

 private:
  platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam) {
    if (msg == msgTriggerAvail) {
      ++notifications_;
      if (!reading_) return 0;
      for (platform::WPARAM i = 0; i < wParam; ++i) {
        std::uint8_t c;
        if (dispatcher_.GetChar(c) != 0) break;
        received_ += static_cast<char>(c);
      }
    } else if (msg == msgDeviceGone) {
      ++goneNotices_;
    }
    return 0;
  }

  PtyPort port_;
  TApdWin32Dispatcher dispatcher_;
  platform::HWND window_ = 0;
  std::string received_;
  int notifications_ = 0;
  int goneNotices_ = 0;
  bool reading_ = true;
};

}  // namespace vk::test
