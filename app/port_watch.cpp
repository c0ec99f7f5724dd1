/*
 * Watches the port for the loss of its device. The port's OnPortLost only posts kLostMessage to
 * the watch's own window, and Handle turns that message into PortLost and each kProbeTimer tick
 * into Probe. lostPort_ is nonzero from PortLost until Stop, and Probe does nothing while it is
 * zero. An exception from either path goes to the application's exception handling instead of
 * leaving the window procedure.
 */
#include "app/port_watch.h"

#include <exception>

#include "comport/application_exceptions.h"
#include "comport/com_port.h"
#include "comport/port_probe.h"
#include "platform/window.h"

namespace vk::app {

namespace {

constexpr platform::UINT kLostMessage = platform::WM_USER + 1;
constexpr platform::UINT_PTR kProbeTimer = 1;

}  // namespace

std::string PortLostNotice(int n) {
  return "Zařízení portu Com " + std::to_string(n) +
         " bylo odpojeno. Port je zavřen; jakmile bude zařízení opět připojeno, program port znovu otevře.";
}

std::string PortBackNotice(int n) {
  return "Zařízení portu Com " + std::to_string(n) + " je opět připojeno, port je znovu otevřen.";
}

TPortWatch::TPortWatch(ZUdeVorivaVidArer& port, TNotice notice) : port_(port), notice_(std::move(notice)) {
  window_ = platform::CreateWindow(
      [this](platform::HWND, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
        return Handle(msg, wParam, lParam);
      });
  port_.SetOnPortLost([this](ZUdeVorivaVidArer&) { platform::PostMessage(window_, kLostMessage, 0, 0); });
}

TPortWatch::~TPortWatch() {
  port_.SetOnPortLost({});
  platform::DestroyWindow(window_);
}

void TPortWatch::Stop() {
  // The timer runs only while lostPort_ is set, so it is killed only then.
  if (lostPort_ != 0) platform::KillTimer(window_, kProbeTimer);
  lostPort_ = 0;
}

platform::LRESULT TPortWatch::Handle(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  try {
    if (msg == kLostMessage) {
      PortLost();
      return 0;
    }
    if (msg == platform::WM_TIMER && wParam == kProbeTimer) {
      Probe();
      return 0;
    }
  } catch (...) {
    HandleApplicationException(std::current_exception());
    return 0;
  }
  return platform::DefWindowProc(window_, msg, wParam, lParam);
}

void TPortWatch::PortLost() {
  // The port may have been closed or moved since the loss was reported.
  if (!port_.Open() || port_.ComNumber() == 0) return;
  // Any timer left from an earlier loss is killed before a new one starts.
  Stop();
  lostPort_ = port_.ComNumber();
  failedOpens_ = 0;
  port_.SetOpen(false);
  notice_(PortLostNotice(lostPort_));
  platform::SetTimer(window_, kProbeTimer, kProbeIntervalMs);
}

void TPortWatch::Probe() {
  if (lostPort_ == 0) return;
  // The operator opened a port meanwhile (a choice normally stops the watch).
  if (port_.Open() || port_.ComNumber() != lostPort_) {
    Stop();
    return;
  }
  if (!ProbePort(lostPort_)) return;
  try {
    port_.SetOpen(true);
  } catch (...) {
    // With kOpenAttempts 10, the first nine failures wait for the next tick; the tenth stops the
    // watch and rethrows, so Handle shows the error.
    if (++failedOpens_ < kOpenAttempts) return;
    Stop();
    throw;
  }
  // Copied because Stop sets lostPort_ to 0 before the notice names the port.
  const int number = lostPort_;
  Stop();
  notice_(PortBackNotice(number));
}

}  // namespace vk::app
