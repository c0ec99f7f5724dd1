// The port component's hidden notification window "awComWindow": the
// dispatcher's notifications become the component's events here, on the
// thread that opened the port; a deferred close is completed here; and the
// open and close notices go out to the registered windows.

#include <algorithm>
#include <exception>
#include <vector>

#include "comport/application_exceptions.h"
#include "comport/com_port.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace vk {

namespace {

std::uint16_t LowWord(platform::LPARAM value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
std::int32_t HighWord(platform::LPARAM value) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF);
}

bool IsComponentMessage(platform::UINT msg) {
  return (msg >= msgTriggerAvail && msg <= msgTriggerStatus) || msg == msgClosePending ||
         msg == msgDeviceGone;
}

}  // namespace

void ZUdeVorivaVidArer::AttachNotifyWindow(bool attach) {
  if (attach) {
    // One kind of window for every component (the "awComWindow" class where
    // windows have classes); it carries no pointer: the procedure finds the
    // component through the dispatcher registry.
    NotifyWindow_ = platform::CreateWindow(&ZUdeVorivaVidArer::NotifyWindowProc);
    Dispatcher_->RegisterWindowHandler(NotifyWindow_);
    // A device that went away before the window was registered was reported
    // to nobody: report it now.
    if (Dispatcher_->IsDeviceGone()) {
      const auto index = static_cast<std::uint32_t>(Dispatcher_->RegistryIndex());
      platform::PostMessage(NotifyWindow_, msgDeviceGone, 0, static_cast<platform::LPARAM>(index << 16));
    }
    return;
  }
  if (Dispatcher_) Dispatcher_->DeregisterWindowHandler(NotifyWindow_);
  platform::DestroyWindow(NotifyWindow_);
  NotifyWindow_ = 0;
}

platform::LRESULT ZUdeVorivaVidArer::NotifyWindowProc(platform::HWND window, platform::UINT msg,
                                                      platform::WPARAM wParam, platform::LPARAM lParam) {
  if (!IsComponentMessage(msg)) return platform::DefWindowProc(window, msg, wParam, lParam);
  platform::CriticalSectionLock hold(DispatcherRegistryLock());
  if (!DispatcherRegistryExists()) return 0;
  TApdBaseDispatcher* dispatcher = DispatcherAt(HighWord(lParam));
  if (dispatcher == nullptr) return 0;
  auto* port = dynamic_cast<ZUdeVorivaVidArer*>(dispatcher->Owner());
  // A message of a dispatcher the component no longer has: nothing to do.
  if (port == nullptr || port->Dispatcher_.get() != dispatcher || port->NotifyWindow_ != window) return 0;
  try {
    THandlerScope handling(*port);
    port->HandleNotification(msg, wParam, lParam);
  } catch (...) {
    // Also when the port was opened on a thread other than the main thread:
    // dropped silently, a failing handler would look like a working one.
    HandleApplicationException(std::current_exception());
  }
  return 0;
}

void ZUdeVorivaVidArer::HandleNotification(platform::UINT msg, platform::WPARAM wParam,
                                           platform::LPARAM lParam) {
  const auto handle = static_cast<std::uint16_t>(wParam);
  switch (msg) {
    case msgTriggerAvail:
      DoTrigger(static_cast<std::uint16_t>(msg), handle, handle);
      DoTriggerAvail(handle);
      break;
    case msgTriggerData:
      DoTrigger(static_cast<std::uint16_t>(msg), handle, LowWord(lParam));
      DoTriggerData(handle);
      break;
    case msgTriggerTimer:
      DoTrigger(static_cast<std::uint16_t>(msg), handle, LowWord(lParam));
      DoTriggerTimer(handle);
      break;
    case msgTriggerStatus:
      DoTrigger(static_cast<std::uint16_t>(msg), handle, LowWord(lParam));
      DoTriggerStatus(handle);
      switch (StatusTriggerKind(handle)) {
        case stModem:
          DoTriggerModemStatus();
          break;
        case stLine: {
          // The break is read first, so the line error no longer holds it.
          const bool lineBreak = ReadLineBreak();
          DoTriggerLineError(ReadLineError(), lineBreak);
          break;
        }
        case stOutFree:
          DoTriggerOutbuffFree();
          break;
        case stOutUsed:
          DoTriggerOutbuffUsed();
          break;
        case stOutSent:
          DoTriggerOutSent();
          break;
        default:
          break;
      }
      break;
    case msgClosePending:
      if (Dispatcher_->ThreadsRunning()) {
        platform::PostMessage(NotifyWindow_, msg, wParam, lParam);
      } else {
        CompleteDeferredClose();
      }
      break;
    case msgDeviceGone:
      if (!PortLostReported_) {
        PortLostReported_ = true;
        DoPortLost();
      }
      break;
    default:
      break;
  }
}

void ZUdeVorivaVidArer::CompleteDeferredClose() {
  AttachNotifyWindow(false);
  Dispatcher_.reset();
  PortState_ = pstClosed;
  if (ReopenPending_) {
    // Cleared first: a reopen that fails must not leave the wish behind.
    ReopenPending_ = false;
    PerformOpen();
  }
}

void ZUdeVorivaVidArer::TellNotifyList(platform::UINT msg, bool opened) {
  // A listener may deregister itself or others, or register, while it is
  // told: positions shift under the walk, so it goes by the entries' ids.
  // One that left before its turn is not told (its owner may be gone); one
  // that came meanwhile missed this event.
  THandlerScope telling(*this);
  std::vector<std::uint64_t> ids;
  ids.reserve(NotifyList_.size());
  for (const TNotifyEntry& entry : NotifyList_) ids.push_back(entry.Id);
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    const auto found = std::find_if(NotifyList_.begin(), NotifyList_.end(),
                                    [id](const TNotifyEntry& entry) { return entry.Id == *id; });
    if (found == NotifyList_.end()) continue;
    const TNotifyEntry entry = *found;  // the call may change the list
    if (entry.Window != 0) {
      platform::SendMessage(entry.Window, msg, 0, 0);
    } else if (entry.Callback) {
      entry.Callback(*this, opened);
    }
  }
}

void ZUdeVorivaVidArer::NotifyPortOpened() {
  THandlerScope telling(*this);
  TellNotifyList(msgPortOpened, true);
  if (OnPortOpened_) OnPortOpened_(*this);
}

void ZUdeVorivaVidArer::NotifyPortClosing() {
  THandlerScope telling(*this);
  TellNotifyList(msgPortClosing, false);
  if (OnPortClosing_) OnPortClosing_(*this);
}

}  // namespace vk
