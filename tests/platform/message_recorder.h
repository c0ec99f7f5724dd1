#pragma once
// A window for tests that records every message its procedure gets (from any
// thread) and answers through an optional handler.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/window.h"

namespace vk::test {

struct Received {
  platform::UINT message;
  platform::WPARAM wParam;
  platform::LPARAM lParam;
  platform::DWORD thread;  // the thread the procedure ran on
  bool operator==(const Received&) const = default;
};

class RecordingWindow {
 public:
  using Handler =
      std::function<platform::LRESULT(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM)>;

  // Created on (and owned by) the calling thread.
  explicit RecordingWindow(Handler handler = nullptr) : handler_(std::move(handler)) {
    hwnd_ = platform::CreateWindow(
        [this](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
          {
            std::lock_guard lock(mutex_);
            log_.push_back({m, w, l, platform::GetCurrentThreadId()});
          }
          return handler_ ? handler_(h, m, w, l) : platform::DefWindowProc(h, m, w, l);
        });
  }
  ~RecordingWindow() {
    if (platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  platform::HWND hwnd() const { return hwnd_; }

  // The messages from WM_USER on (creation and destruction left out), in order.
  std::vector<platform::UINT> UserMessages() const {
    std::lock_guard lock(mutex_);
    std::vector<platform::UINT> out;
    for (const Received& r : log_)
      if (r.message >= platform::WM_USER || r.message == platform::WM_TIMER) out.push_back(r.message);
    return out;
  }
  std::vector<Received> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  Handler handler_;
  platform::HWND hwnd_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> log_;
};

// Leaves the calling thread's queue empty: drops a pending quit and handles
// whatever else waits (so one test cannot leak messages into the next).
inline void ClearQueue() {
  platform::MSG quit;
  platform::PeekMessage(&quit, true, platform::WM_QUIT, platform::WM_QUIT);
  platform::MSG msg;
  while (platform::PeekMessage(&msg, true)) platform::DispatchMessage(msg);
}

}  // namespace vk::test
