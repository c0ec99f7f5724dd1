// The port component's open and close sequences, the end of loading and
// destruction.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "comport/application_exceptions.h"
#include "comport/com_port.h"
#include "comport/port_chooser.h"
#include "comport/port_probe.h"
#include "dispatcher/win32_dispatcher.h"
#include "errors/check_result.h"
#include "errors/error_codes.h"
#include "errors/exceptions.h"
#include "platform/window.h"

namespace vk {

namespace {

// The open error the operator should see for what the device layer said.
int TranslateOpenError(int code) {
  switch (code) {
    case errAccessDenied: return errAlreadyOpen;  // another program holds the port
    case errFileNotFound:
    case errPathNotFound: return errBadId;  // no such device
    default: return code;
  }
}

[[noreturn]] void RefuseDestructionInsideHandler() {
  std::fputs(
      "Vomblik7: a port component destroyed inside one of its own event handlers "
      "(or while it told its windows of an open or close, or asked for a port). "
      "Close the port there and destroy the component after the handler returned.\n",
      stderr);
  std::abort();
}

}  // namespace

ZUdeVorivaVidArer::~ZUdeVorivaVidArer() {
  // The caller up the stack would go on in freed memory: stop here, loudly.
  if (HandlersRunning_ > 0) RefuseDestructionInsideHandler();
  try {
    if (PortState_ == pstOpen) PerformClose();
  } catch (...) {
    // A trace that could not be written, or a handler that raised: the port
    // is closed all the same (PerformClose finishes before raising).
  }
  if (Dispatcher_) {
    // A deferred close still waits for the dispatcher's threads. The window
    // goes first, with the msgClosePending posted to it; then freeing the
    // dispatcher waits for its threads.
    AttachNotifyWindow(false);
    Dispatcher_.reset();
    PortState_ = pstClosed;
  }
  NotifyList_.clear();
  TApdBaseDispatcher::FreeSavedTriggers(SavedTriggers_);
}

void ZUdeVorivaVidArer::LoadingFinished() {
  if (IsDesigning()) return;
  if (OpenAtLoad_) Open_ = true;
  if (!Open_) return;
  OpenAtLoad_ = false;
  try {
    PerformOpen();
  } catch (...) {
    // The form goes on loading; the operator is told.
    Open_ = false;
    HandleApplicationException(std::current_exception());
  }
}

void ZUdeVorivaVidArer::EnsureComNumber() {
  if (ComNumber_ != 0) return;
  const auto refuse = [] { return ENoPortSelected::CreateFromCode(errNoPortSelected); };
  if (!PromptForPort_) throw refuse();
  IPortChooser* chooser = PortChooser();
  int port = 0;
  bool chosen = false;
  if (chooser != nullptr) {
    THandlerScope asking(*this);
    chosen = chooser->ChoosePort(port);
  }
  if (!chosen) throw refuse();
  SetComNumber(static_cast<std::uint16_t>(port));
}

std::unique_ptr<TApdBaseDispatcher> ZUdeVorivaVidArer::CreateDispatcher() {
  if (DispatcherFactory_) {
    std::unique_ptr<TApdBaseDispatcher> made = DispatcherFactory_(*this);
    if (!made) throw ENullApi::CreateFromCode(errNullApi);
    return made;
  }
  if (DeviceLayer_ != dlWin32) throw ENullApi::CreateFromCode(errNullApi);
  if (TapiMode_ == tmOn) return std::make_unique<TApdTAPI32Dispatcher>(this, TapiDeviceHandle_);
  return std::make_unique<TApdWin32Dispatcher>(this);
}

int ZUdeVorivaVidArer::StartDevice() {
  const std::string name = TapiMode_ == tmOn ? std::string() : FormatComName(ComNumber_);
  return Dispatcher_->OpenPort(name.c_str(), static_cast<std::uint32_t>(Baud_), RTS_, DTR_, OutSize_,
                               InSize_, StopBits_, DataBits_, static_cast<std::uint32_t>(Parity_));
}

void ZUdeVorivaVidArer::PerformOpen() {
  if (TapiMode_ != tmOn) {
    EnsureComNumber();
    // The port dialog runs an event loop: a timer, or a component asking for
    // the dispatcher with AutoOpen, may have opened the port meanwhile (on
    // the chosen number, as the ComNumber setter reopens it), or started a
    // close. That open stands; a second one over it would drop its
    // dispatcher and window without a close.
    if (PortState_ == pstClosing) {
      ReopenPending_ = true;
      return;
    }
    if (PortState_ == pstOpen) return;
  }
  Dispatcher_ = CreateDispatcher();
  PortLostReported_ = false;
  bool windowsTold = false;
  try {
    if (TapiMode_ == tmOn) {
      if (TapiDeviceHandle_ == 0) Check(errNotOpenedByTapi);
      // The line as the telephony side left it, stored without the setters.
      std::uint32_t baud = 0, parity = 0, dataBits = 0, stopBits = 0;
      if (Dispatcher_->GetLine(baud, parity, dataBits, stopBits) == 0) {
        Baud_ = static_cast<std::int32_t>(baud);
        Parity_ = static_cast<TParity>(parity);
        DataBits_ = static_cast<std::uint16_t>(dataBits);
        StopBits_ = static_cast<std::uint16_t>(stopBits);
      }
      std::uint32_t hw = 0, sw = 0;
      char xon = 0, xoff = 0;
      if (Dispatcher_->GetFlowOptions(hw, sw, xon, xoff) == 0) {
        HWFlowOptions_ = THWFlowOptionSet::FromOptionValue(hw);
        static constexpr TSWFlowOptions kSoftware[] = {swfNone, swfTransmit, swfReceive, swfBoth};
        SWFlowOptions_ = kSoftware[sw & 3];
        XOnChar_ = xon;
        XOffChar_ = xoff;
      }
    }

    const int r = TranslateOpenError(StartDevice());
    if (r != 0 && Check(r) != 0) {
      // Loading: the code came back instead of an exception; stay closed.
      AbandonOpen(false);
      return;
    }

    PortState_ = pstOpen;
    UpdatePortHandler();
    {
      ForceApply_ = true;
      SetTracing(Tracing_);
      SetLogging(Logging_);
      SetHWFlowOptions(HWFlowOptions_);
      SetSWFlowOptions(SWFlowOptions_);
      SetXOnChar(XOnChar_);
      SetXOffChar(XOffChar_);
      SetAvailThreshold(AvailThreshold_);
      SetDTR(DTR_);
      if (DeviceLayer_ != dlFossil) SetRTS(RTS_);
      SetUseMSRShadow(UseMSRShadow_);
      SetUseEventWord(UseEventWord_);
      SetCommNotificationLevel(CommNotificationLevel_);
      SetRS485Mode(RS485Mode_);
      SetPriorityBoost(PriorityBoost_);
      ForceApply_ = false;
    }
    Open_ = true;
    AttachNotifyWindow(true);
    if (RestoreTriggersOnOpen_) {
      RestoreTriggersOnOpen_ = false;
      Dispatcher_->RestoreTriggers(SavedTriggers_);
    }
    windowsTold = true;
    NotifyPortOpened();
  } catch (...) {
    AbandonOpen(windowsTold);
    throw;
  }
}

void ZUdeVorivaVidArer::AbandonOpen(bool windowsWereTold) noexcept {
  ForceApply_ = false;
  if (!Dispatcher_) return;  // a handler of the open notice closed the port already
  if (windowsWereTold) {
    // They may have bound the dispatcher: let them release it first.
    try {
      TellNotifyList(msgPortClosing, false);
    } catch (...) {
    }
  }
  if (NotifyWindow_ != 0) AttachNotifyWindow(false);
  Dispatcher_.reset();  // closes the device
  PortState_ = pstClosed;
  Open_ = false;
}

void ZUdeVorivaVidArer::PerformClose() {
  Open_ = false;
  if (PortState_ != pstOpen) return;
  // A trace that cannot be written, or a closing handler that raises, does
  // not keep the port open: the close goes on and the first such exception
  // is raised when it is done.
  std::exception_ptr failure;
  const auto attempt = [&failure](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  attempt([this] { SetTracing(tlDump); });
  attempt([this] { SetLogging(tlDump); });
  PortState_ = pstClosing;
  attempt([this] { NotifyPortClosing(); });
  if (Dispatcher_) {
    Dispatcher_->SaveTriggers(SavedTriggers_);
    RestoreTriggersOnOpen_ = true;
    Dispatcher_->ClosePort();
    if (Dispatcher_->ClosePending()) {
      // A notification pass is running (a handler up the stack closed the
      // port): its threads end only after it returns. The notification
      // window completes the close.
      const auto index = static_cast<std::uint32_t>(Dispatcher_->RegistryIndex());
      platform::PostMessage(NotifyWindow_, msgClosePending, 0, static_cast<platform::LPARAM>(index << 16));
      platform::PumpOneMessage();
      if (failure) std::rethrow_exception(failure);
      return;
    }
  }
  if (NotifyWindow_ != 0) AttachNotifyWindow(false);
  Dispatcher_.reset();
  PortState_ = pstClosed;
  // An open asked for by a closing handler met pstClosing and was noted as a
  // wish to reopen; only a deferred close acts on it. This close is done, so
  // the wish goes: left set, it would reopen the port at some later
  // deferred close that nobody asked to reopen.
  ReopenPending_ = false;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vk
