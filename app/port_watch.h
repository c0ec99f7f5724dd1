#pragma once
// Follows the open port through an unplugged adapter: when the device goes
// away the operator is told once, naming the port, and the port is closed so
// that the program stays usable; when a device with the same COM number is
// back, the port is opened again and the operator is told that too.
//
// Principles of operation
// - The port reports the loss (OnPortLost) from inside its notification
//   window; the watch only posts itself a message there and does the work
//   once that handler has returned: close the port, tell, start probing.
// - Probing runs on a platform timer of the window thread (every
//   kProbeIntervalMs): ProbePort for the lost number, and an open as soon as
//   the port exists. A device that has just reappeared may refuse the open
//   for a moment (its permissions not yet set, another program probing it):
//   an open that fails is tried again at the next tick, and only after
//   kOpenAttempts failures is the failure shown and the watch given up.
// - The operator choosing a port himself (Stop) ends the watch at once.
// - Everything runs on the window thread that made the watch.

#include <functional>
#include <string>

#include "platform/types.h"

namespace vk {
class ZUdeVorivaVidArer;
}

namespace vk::app {

inline constexpr unsigned kProbeIntervalMs = 500;
inline constexpr int kOpenAttempts = 10;

// The operator's notices, in Czech, about port n.
std::string PortLostNotice(int n);
std::string PortBackNotice(int n);

class TPortWatch {
 public:
  using TNotice = std::function<void(const std::string& text)>;

  // Assigns the port's OnPortLost; `notice` tells the operator.
  TPortWatch(ZUdeVorivaVidArer& port, TNotice notice);
  ~TPortWatch();
  TPortWatch(const TPortWatch&) = delete;
  TPortWatch& operator=(const TPortWatch&) = delete;

  // Waiting for the lost device to come back.
  bool Watching() const { return lostPort_ != 0; }
  // Gives up waiting (the operator chose a port himself).
  void Stop();

 private:
  platform::LRESULT Handle(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void PortLost();
  void Probe();

  ZUdeVorivaVidArer& port_;
  TNotice notice_;
  platform::HWND window_ = 0;
  int lostPort_ = 0;  // the number waited for; 0 while not watching
  int failedOpens_ = 0;
};

}  // namespace vk::app
