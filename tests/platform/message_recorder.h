#pragma once
// A window for tests that records every message its procedure gets (from any
// thread) and answers through an optional handler.

#include <mutex>
#include <vector>

#include "platform/window.h"

namespace vk::platform::testing {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;  // the thread the procedure ran on
  bool operator==(const Received&) const = default;
};

class RecordingWindow {
 public:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  // Created on (and owned by) the calling thread.
  explicit RecordingWindow(Handler handler = nullptr) : handler_(std::move(handler)) {
    hwnd_ = CreateWindow([this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      {
        std::lock_guard lock(mutex_);
        log_.push_back({m, w, l, GetCurrentThreadId()});
      }
      return handler_ ? handler_(h, m, w, l) : DefWindowProc(h, m, w, l);
    });
  }
  ~RecordingWindow() {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // The messages from WM_USER on (creation and destruction left out), in order.
  std::vector<UINT> UserMessages() const {
    std::lock_guard lock(mutex_);
    std::vector<UINT> out;
    for (const Received& r : log_)
      if (r.message >= WM_USER || r.message == WM_TIMER) out.push_back(r.message);
    return out;
  }
  std::vector<Received> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  Handler handler_;
  HWND hwnd_ = 0;
  mutable std::mutex mutex_;
  std::vector<Received> log_;
};

// Leaves the calling thread's queue empty: drops a pending quit and handles
// whatever else waits (so one test cannot leak messages into the next).
inline void ClearQueue() {
  MSG quit;
  PeekMessage(&quit, true, WM_QUIT, WM_QUIT);
  MSG msg;
  while (PeekMessage(&msg, true)) DispatchMessage(msg);
}

}  // namespace vk::platform::testing
