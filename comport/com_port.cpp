// The port component's properties: the setters, and what each does on an
// open port. The open and close sequences are in com_port_open.cpp, the
// notification window in notify_window.cpp.

#include "comport/com_port.h"

#include <algorithm>

#include "comport/port_chooser.h"
#include "errors/check_result.h"
#include "errors/error_codes.h"
#include "errors/exceptions.h"

namespace vk {

namespace {

// The dispatcher's software-flow option value of each setting.
std::uint32_t SoftwareFlowValue(TSWFlowOptions options) {
  // Whatever matches none of the three cases, swfNone included, maps to 0, which SetSWFlowOptions
  // takes to mean software flow off.
  switch (options) {
    case swfReceive: return sfReceiveFlow;
    case swfTransmit: return sfTransmitFlow;
    case swfBoth: return sfReceiveFlow | sfTransmitFlow;
    case swfNone: break;
  }
  return 0;
}

// Sets a flag for a scope and puts the old value back, also on an exception.
class FlagScope {
 public:
  // The constructor saves the old value before overwriting it. The destructor puts it back even
  // when a setter called inside the scope throws.
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

ZUdeVorivaVidArer::ZUdeVorivaVidArer() = default;

// The code is returned to the caller. Setters treat a negative result as a refusal and keep their
// old value, and a result of 0 as success.
int ZUdeVorivaVidArer::Check(int code) const { return CheckResult(*this, code); }

IPortChooser* ZUdeVorivaVidArer::PortChooser() const {
  // A chooser set on this component wins over the installed one.
  return PortChooser_ != nullptr ? PortChooser_ : InstalledPortChooser();
}

// ---- Port and line

void ZUdeVorivaVidArer::SetDeviceLayer(TDeviceLayer value) {
  if (value == DeviceLayer_) return;
  // The layer changes only while the port is fully closed and only to a supported layer; any other
  // request is silently ignored.
  if (PortState_ != pstClosed || !IsSupportedLayer(value)) return;
  DeviceLayer_ = value;
  DeviceLayerChanged();
}

void ZUdeVorivaVidArer::SetComNumber(std::uint16_t value) {
  if (value == ComNumber_) return;
  const bool wasOpen = IsPortOpen();
  TTraceLogState tracing = tlOff;
  TTraceLogState logging = tlOff;
  if (wasOpen) {
    // Triggers, tracing and logging are captured before the close, so that the reopen under the
    // new number can restore them.
    Dispatcher_->SaveTriggers(SavedTriggers_);
    tracing = Tracing_;
    logging = Logging_;
    SetOpen(false);
  }
  ComNumber_ = value;
  if (wasOpen) {
    // While closed these only store; the reopen starts them afresh.
    SetTracing(tracing);
    SetLogging(logging);
    SetOpen(true);
    // The dispatcher is tested because the reopen may leave none, when it fails or is deferred.
    if (Dispatcher_) Dispatcher_->RestoreTriggers(SavedTriggers_);
  }
}

void ZUdeVorivaVidArer::SetBaud(std::int32_t value) {
  if (value == Baud_) return;
  Baud_ = value;
  // On an open port the dispatcher always receives all four line settings together, so each of
  // these four setters resends the others unchanged.
  if (IsPortOpen()) {
    Check(Dispatcher_->SetLine(static_cast<std::uint32_t>(Baud_), static_cast<std::uint32_t>(Parity_),
                               StopBits_, DataBits_));
  }
}

void ZUdeVorivaVidArer::SetParity(TParity value) {
  if (value == Parity_) return;
  Parity_ = value;
  if (IsPortOpen()) {
    Check(Dispatcher_->SetLine(static_cast<std::uint32_t>(Baud_), static_cast<std::uint32_t>(Parity_),
                               StopBits_, DataBits_));
  }
}

void ZUdeVorivaVidArer::SetDataBits(std::uint16_t value) {
  if (value == DataBits_) return;
  DataBits_ = value;
  if (IsPortOpen()) {
    Check(Dispatcher_->SetLine(static_cast<std::uint32_t>(Baud_), static_cast<std::uint32_t>(Parity_),
                               StopBits_, DataBits_));
  }
}

void ZUdeVorivaVidArer::SetStopBits(std::uint16_t value) {
  if (value == StopBits_) return;
  StopBits_ = value;
  if (IsPortOpen()) {
    Check(Dispatcher_->SetLine(static_cast<std::uint32_t>(Baud_), static_cast<std::uint32_t>(Parity_),
                               StopBits_, DataBits_));
  }
}

void ZUdeVorivaVidArer::SetInSize(std::uint16_t value) {
  if (value == InSize_) return;
  InSize_ = value;
  // While the port is closed, the queue sizes are only stored and take effect at the next open.
  if (IsPortOpen()) Dispatcher_->SetQueueSizes(InSize_, OutSize_);
}

void ZUdeVorivaVidArer::SetOutSize(std::uint16_t value) {
  if (value == OutSize_) return;
  OutSize_ = value;
  if (IsPortOpen()) Dispatcher_->SetQueueSizes(InSize_, OutSize_);
}

void ZUdeVorivaVidArer::SetOpen(bool value) {
  if (value == Open_) {
    // A close asked for after a reopen was requested during a deferred
    // close: the later wish wins, the port stays closed.
    if (!value) ReopenPending_ = false;
    return;
  }
  // During loading or design the wish is only recorded. OpenAtLoad_ marks that the open must
  // happen when loading ends.
  if (IsLoading() || IsDesigning()) {
    Open_ = value;
    if (value) OpenAtLoad_ = true;
    return;
  }
  if (!value) {
    PerformClose();
  } else if (PortState_ != pstClosed) {
    ReopenPending_ = true;
  } else {
    PerformOpen();
  }
}

// ---- Modem lines

void ZUdeVorivaVidArer::SetDTR(bool value) {
  // ForceApply_ lets a reapply push an unchanged value. On a closed port the value is stored for
  // the next open. On an open port DTR_ changes only if the driver accepted it.
  if (value == DTR_ && !ForceApply_) return;
  if (!IsPortOpen()) {
    DTR_ = value;
    return;
  }
  if (Check(Dispatcher_->DriveDTR(value)) == 0) DTR_ = value;
}

void ZUdeVorivaVidArer::SetRTS(bool value) {
  if (value == RTS_ && !ForceApply_) return;
  if (!IsPortOpen()) {
    RTS_ = value;
    return;
  }
  if (Check(Dispatcher_->DriveRTS(value)) == 0) RTS_ = value;
}

void ZUdeVorivaVidArer::SetRS485Mode(bool value) {
  if (value == RS485Mode_ && !ForceApply_) return;
  RS485Mode_ = value;
  if (IsPortOpen()) Check(Dispatcher_->SwitchRS485(value));
  // The flow options are passed without RTS and CTS, so SetHWFlowOptions does not call back into
  // SetRS485Mode(false): the two setters never loop.
  if (value) {
    // The driver turns the transmitter on and off with RTS: RTS cannot also
    // serve as a handshake line.
    SetHWFlowOptions(HWFlowOptions_.Without({hwfUseRTS, hwfRequireCTS}));
    SetRTS(false);
  }
}

// ---- Flow control

void ZUdeVorivaVidArer::SetHWFlowOptions(THWFlowOptionSet value) {
  if (value == HWFlowOptions_ && !ForceApply_) return;
  const std::uint32_t options = value.OptionValue();
  if (options != 0) {
    // Only missing or out-of-range thresholds get defaults: 90% and 10% of InSize_, e.g. 4096
    // gives 3686 and 409.
    if (BufferFull_ == 0 || BufferFull_ > InSize_) BufferFull_ = static_cast<std::uint16_t>(InSize_ * 9 / 10);
    if (BufferResume_ == 0 || BufferResume_ > BufferFull_) BufferResume_ = static_cast<std::uint16_t>(InSize_ / 10);
  }
  if (IsPortOpen() && Check(Dispatcher_->SetHardwareFlow(BufferFull_, BufferResume_, options)) < 0) {
    return;  // refused while loading: keep the old value
  }
  HWFlowOptions_ = value;
  // This is the reverse of the rule in SetRS485Mode: an RTS or CTS handshake switches RS485 mode
  // off.
  if (value.Contains(hwfUseRTS) || value.Contains(hwfRequireCTS)) SetRS485Mode(false);
}

void ZUdeVorivaVidArer::SetSWFlowOptions(TSWFlowOptions value) {
  if (value == SWFlowOptions_ && !ForceApply_) return;
  const std::uint32_t options = SoftwareFlowValue(value);
  if (options != 0) {
    // The defaults are 75% and 25%, e.g. 3072 and 1024 for InSize_ 4096. Thresholds that are
    // already valid stay, though: after hardware flow set 3686 and 409, those two values are kept.
    if (BufferFull_ == 0 || BufferFull_ > InSize_) BufferFull_ = static_cast<std::uint16_t>(InSize_ * 3 / 4);
    if (BufferResume_ == 0 || BufferResume_ > BufferFull_) BufferResume_ = static_cast<std::uint16_t>(InSize_ / 4);
  }
  if (IsPortOpen()) {
    // An options value of 0 turns software flow off instead of setting it with zero options.
    const int r = options != 0 ? Dispatcher_->SetSoftwareFlow(BufferFull_, BufferResume_, options)
                               : Dispatcher_->SoftwareFlowOff();
    if (Check(r) < 0) return;
  }
  SWFlowOptions_ = value;
}

void ZUdeVorivaVidArer::SetXOnChar(char value) {
  if (value == XOnChar_ && !ForceApply_) return;
  XOnChar_ = value;
  // Both flow characters always go to the dispatcher together.
  if (IsPortOpen()) Check(Dispatcher_->SetFlowChars(XOnChar_, XOffChar_));
}

void ZUdeVorivaVidArer::SetXOffChar(char value) {
  if (value == XOffChar_ && !ForceApply_) return;
  XOffChar_ = value;
  if (IsPortOpen()) Check(Dispatcher_->SetFlowChars(XOnChar_, XOffChar_));
}

void ZUdeVorivaVidArer::SetBufferFull(std::uint16_t value) {
  if (value == BufferFull_ && !ForceApply_) return;
  // A value above the input queue size is replaced by 90% of it, e.g. 5000 with InSize_ 4096
  // becomes 3686.
  if (value > InSize_) value = static_cast<std::uint16_t>(InSize_ * 9 / 10);
  BufferFull_ = value;
  ReapplyFlowControl();
}

void ZUdeVorivaVidArer::SetBufferResume(std::uint16_t value) {
  if (value == BufferResume_ && !ForceApply_) return;
  // A value above BufferFull_ becomes a tenth of it, e.g. 3500 with BufferFull_ 3000 becomes 300.
  if (value > BufferFull_) value = static_cast<std::uint16_t>(BufferFull_ / 10);
  BufferResume_ = value;
  ReapplyFlowControl();
}

void ZUdeVorivaVidArer::ReapplyFlowControl() {
  // With ForceApply_ set, the two setters skip their unchanged-value shortcut, so the dispatcher
  // receives the current thresholds. The flag returns to its old value afterwards.
  FlagScope force(ForceApply_, true);
  SetHWFlowOptions(HWFlowOptions_);
  SetSWFlowOptions(SWFlowOptions_);
}

// ---- Trace and dispatch log

void ZUdeVorivaVidArer::SetTracing(TTraceLogState value) {
  if (value == Tracing_ && !ForceApply_) return;
  if (!IsPortOpen()) {
    // Only the wish to trace survives to the next open.
    Tracing_ = value == tlOn ? tlOn : tlOff;
    return;
  }
  TApdBaseDispatcher& d = *Dispatcher_;
  // Running covers both tlOn and tlPause; dump, append and clear act only on a running trace.
  const bool running = Tracing_ == tlOn || Tracing_ == tlPause;
  switch (value) {
    case tlOff:
      if (running) {
        d.AbortTracing();
        Tracing_ = tlOff;
      }
      break;
    case tlOn:
      // A paused trace resumes its existing buffer; otherwise a new one of TraceSize_ is
      // initialised, and a failure leaves the state as it was.
      if (Tracing_ == tlPause) {
        d.StartTracing();
      } else if (Check(d.InitTracing(TraceSize_)) < 0) {
        return;
      }
      Tracing_ = tlOn;
      break;
    case tlDump:
    case tlAppend:
      if (running) {
        // A paused trace is restarted before it is written.
        d.StartTracing();
        const int r = value == tlDump ? d.DumpTrace(TraceName_, TraceHex_) : d.AppendTrace(TraceName_, TraceHex_);
        // Written or not, the dispatcher has let the trace go.
        Tracing_ = tlOff;
        // The state is updated before Check, because Check may raise and the state must already be
        // right when it does.
        Check(r);
      }
      break;
    case tlClear:
      if (running) Check(d.ClearTrace());
      break;
    case tlPause:
      // Only a trace that is on can pause; a request to pause from any other state is ignored.
      if (Tracing_ == tlOn) {
        d.StopTracing();
        Tracing_ = tlPause;
      }
      break;
  }
}

void ZUdeVorivaVidArer::SetLogging(TTraceLogState value) {
  // This follows the same state rules as SetTracing, for the dispatch log.
  if (value == Logging_ && !ForceApply_) return;
  if (!IsPortOpen()) {
    Logging_ = value == tlOn ? tlOn : tlOff;
    return;
  }
  TApdBaseDispatcher& d = *Dispatcher_;
  const bool running = Logging_ == tlOn || Logging_ == tlPause;
  switch (value) {
    case tlOff:
      if (running) {
        d.AbortLogging();
        Logging_ = tlOff;
      }
      break;
    case tlOn:
      if (Logging_ == tlPause) {
        d.StartLogging();
      } else {
        d.InitLogging(LogSize_);
      }
      Logging_ = tlOn;
      break;
    case tlDump:
    case tlAppend:
      if (running) {
        d.StartLogging();
        const int r = value == tlDump ? d.DumpLog(LogName_, LogHex_) : d.AppendLog(LogName_, LogHex_);
        Logging_ = tlOff;
        Check(r);
      }
      break;
    case tlClear:
      if (running) d.ClearLog();
      break;
    case tlPause:
      if (Logging_ == tlOn) {
        d.StopLogging();
        Logging_ = tlPause;
      }
      break;
  }
}

void ZUdeVorivaVidArer::SetTraceSize(std::uint32_t value) {
  if (value == TraceSize_) return;
  // The comparison above uses the unclamped value, and the stored size is capped at kMaxTraceSize.
  TraceSize_ = std::min(value, kMaxTraceSize);
  if (IsPortOpen() && (Tracing_ == tlOn || Tracing_ == tlPause)) {
    // A running trace starts afresh with the new size; a paused one ends.
    const TTraceLogState previous = Tracing_;
    Dispatcher_->AbortTracing();
    Tracing_ = tlOff;
    // A trace that was on is initialised again with the new size. For a paused one,
    // SetTracing(tlPause) finds Tracing_ already tlOff and does nothing.
    SetTracing(previous);
  }
}

void ZUdeVorivaVidArer::SetLogSize(std::uint32_t value) {
  if (value == LogSize_) return;
  // The log size is capped at kMaxDispatchLogSize, and a running log restarts in the same way as a
  // trace.
  LogSize_ = std::min(value, kMaxDispatchLogSize);
  if (IsPortOpen() && (Logging_ == tlOn || Logging_ == tlPause)) {
    const TTraceLogState previous = Logging_;
    Dispatcher_->AbortLogging();
    Logging_ = tlOff;
    SetLogging(previous);
  }
}

void ZUdeVorivaVidArer::SetTraceName(const std::string& value) {
  // Names longer than kMaxTraceFileName characters are cut to that length.
  TraceName_ = value.substr(0, kMaxTraceFileName);
}

void ZUdeVorivaVidArer::SetLogName(const std::string& value) {
  LogName_ = value.substr(0, kMaxTraceFileName);
}

// ---- Options

void ZUdeVorivaVidArer::SetUseEventWord(bool value) {
  if (value == UseEventWord_ && !ForceApply_) return;
  UseEventWord_ = value;
  // The value is stored even while the port is closed, and the option bit is set or cleared only
  // on an open port.
  if (!IsPortOpen()) return;
  constexpr std::uint32_t kEventWordOption = 4;
  if (value) {
    Dispatcher_->SetOptionBits(kEventWordOption);
  } else {
    Dispatcher_->ClearOptionBits(kEventWordOption);
  }
}

// The value is only stored; no dispatcher call is made here.
void ZUdeVorivaVidArer::SetCommNotificationLevel(std::uint16_t value) { CommNotificationLevel_ = value; }

void ZUdeVorivaVidArer::SetAvailThreshold(std::uint16_t value) {
  if (value == AvailThreshold_ && !ForceApply_) return;
  AvailThreshold_ = value;
  if (IsPortOpen()) Dispatcher_->SetAvailThreshold(value);
}

void ZUdeVorivaVidArer::SetPriorityBoost(std::uint8_t value) {
  if (value == PriorityBoost_ && !ForceApply_) return;
  PriorityBoost_ = value;
  if (IsPortOpen()) Dispatcher_->SetThreadBoost(value);
}

// ---- Events

bool ZUdeVorivaVidArer::AnyTriggerEventAssigned() const {
  // Covers the ten trigger handlers; OnWaitChar_ and OnPortLost_ do not count.
  return OnTrigger_ || OnTriggerAvail_ || OnTriggerData_ || OnTriggerStatus_ || OnTriggerTimer_ ||
         OnTriggerLineError_ || OnTriggerModemStatus_ || OnTriggerOutbuffFree_ || OnTriggerOutbuffUsed_ ||
         OnTriggerOutSent_;
}

void ZUdeVorivaVidArer::UpdatePortHandler() {
  if (!IsPortOpen()) return;
  // The dispatcher's port handler is enabled only while at least one trigger handler is assigned,
  // and disabled otherwise.
  Dispatcher_->UpdateHandlerFlags(AnyTriggerEventAssigned() ? fuEnablePort : fuDisablePort);
}

void ZUdeVorivaVidArer::SetOnTrigger(TTriggerEvent handler) {
  // Every trigger setter re-evaluates the port handler, so assigning the first handler or clearing
  // the last one takes effect at once on an open port.
  OnTrigger_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerAvail(TTriggerAvailEvent handler) {
  OnTriggerAvail_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerData(TTriggerDataEvent handler) {
  OnTriggerData_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerStatus(TTriggerStatusEvent handler) {
  OnTriggerStatus_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerTimer(TTriggerTimerEvent handler) {
  OnTriggerTimer_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerLineError(TTriggerLineErrorEvent handler) {
  OnTriggerLineError_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerModemStatus(TNotifyEvent handler) {
  OnTriggerModemStatus_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerOutbuffFree(TNotifyEvent handler) {
  OnTriggerOutbuffFree_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerOutbuffUsed(TNotifyEvent handler) {
  OnTriggerOutbuffUsed_ = std::move(handler);
  UpdatePortHandler();
}
void ZUdeVorivaVidArer::SetOnTriggerOutSent(TNotifyEvent handler) {
  OnTriggerOutSent_ = std::move(handler);
  UpdatePortHandler();
}

void ZUdeVorivaVidArer::DoTrigger(std::uint16_t Msg, std::uint16_t TriggerHandle, std::uint16_t Data) {
  // Each Do method calls its handler only when one is assigned and passes this component as the
  // sender.
  if (OnTrigger_) OnTrigger_(*this, Msg, TriggerHandle, Data);
}
void ZUdeVorivaVidArer::DoTriggerAvail(std::uint16_t Count) {
  if (OnTriggerAvail_) OnTriggerAvail_(*this, Count);
}
void ZUdeVorivaVidArer::DoTriggerData(std::uint16_t TriggerHandle) {
  if (OnTriggerData_) OnTriggerData_(*this, TriggerHandle);
}
void ZUdeVorivaVidArer::DoTriggerStatus(std::uint16_t TriggerHandle) {
  if (OnTriggerStatus_) OnTriggerStatus_(*this, TriggerHandle);
}
void ZUdeVorivaVidArer::DoTriggerTimer(std::uint16_t TriggerHandle) {
  if (OnTriggerTimer_) OnTriggerTimer_(*this, TriggerHandle);
}
void ZUdeVorivaVidArer::DoTriggerLineError(std::uint16_t Error, bool LineBreak) {
  if (OnTriggerLineError_) OnTriggerLineError_(*this, Error, LineBreak);
}
void ZUdeVorivaVidArer::DoTriggerModemStatus() {
  if (OnTriggerModemStatus_) OnTriggerModemStatus_(*this);
}
void ZUdeVorivaVidArer::DoTriggerOutbuffFree() {
  if (OnTriggerOutbuffFree_) OnTriggerOutbuffFree_(*this);
}
void ZUdeVorivaVidArer::DoTriggerOutbuffUsed() {
  if (OnTriggerOutbuffUsed_) OnTriggerOutbuffUsed_(*this);
}
void ZUdeVorivaVidArer::DoTriggerOutSent() {
  if (OnTriggerOutSent_) OnTriggerOutSent_(*this);
}
void ZUdeVorivaVidArer::DoWaitChar(char C) {
  if (OnWaitChar_) OnWaitChar_(*this, C);
}
void ZUdeVorivaVidArer::DoPortLost() {
  if (OnPortLost_) OnPortLost_(*this);
}

// ---- Operations

TApdBaseDispatcher* ZUdeVorivaVidArer::CurrentDispatcher() {
  // Opens on demand when no dispatcher exists, outside loading and design, when the port is not
  // already open and AutoOpen_ is set. The result can still be null if that open fails or is
  // deferred.
  if (!Dispatcher_ && !IsDesigning() && !IsLoading() && PortState_ != pstOpen && AutoOpen_) {
    SetOpen(true);
  }
  return Dispatcher_.get();
}

TApdBaseDispatcher& ZUdeVorivaVidArer::RequireDispatcher() {
  TApdBaseDispatcher* d = CurrentDispatcher();
  if (d == nullptr) {
    Check(errCommNotOpen);
    // Loading: CheckResult returned the code; there is still no dispatcher.
    RaiseForCode(errCommNotOpen);
  }
  return *d;
}

void ZUdeVorivaVidArer::SendChar(char c) {
  // While a close is under way the character is dropped without an error.
  if (PortState_ == pstClosing) return;
  Check(RequireDispatcher().PutChar(static_cast<std::uint8_t>(c)));
}

void ZUdeVorivaVidArer::YieldPort() {
  if (PortState_ == pstClosing) return;
  Check(RequireDispatcher().YieldDevice());
}

std::uint16_t ZUdeVorivaVidArer::ReadLineError() {
  // A closed port reports 0 without touching a dispatcher.
  if (!IsPortOpen()) return 0;
  return static_cast<std::uint16_t>(Check(Dispatcher_->GetLineError()));
}

// The open check short-circuits, so a closed port answers false without dereferencing a
// dispatcher.
bool ZUdeVorivaVidArer::ReadLineBreak() { return IsPortOpen() && Dispatcher_->CheckLineBreak(); }

void ZUdeVorivaVidArer::AddNotifyEntry(platform::HWND window, TPortCallback callback) {
  // Ids increase by one from LastNotifyId_ and are never reused, even after entries are removed.
  NotifyList_.push_back({window, std::move(callback), ++LastNotifyId_});
}

int ZUdeVorivaVidArer::RegisterNotifyWindow(platform::HWND window) {
  AddNotifyEntry(window, nullptr);
  // The returned index is the entry's current position, which shifts when an earlier entry is
  // removed.
  return static_cast<int>(NotifyList_.size()) - 1;
}

int ZUdeVorivaVidArer::RegisterNotifyCallback(TPortCallback callback) {
  // Callback entries carry window 0, which DeregisterNotifyWindow never matches, so it cannot
  // remove them.
  AddNotifyEntry(0, std::move(callback));
  return static_cast<int>(NotifyList_.size()) - 1;
}

void ZUdeVorivaVidArer::DeregisterNotifyWindow(platform::HWND window) {
  // The scan runs backwards so that erasing an entry does not skip the next one; every entry for
  // the window is removed, duplicates included.
  for (std::size_t i = NotifyList_.size(); i-- > 0;) {
    if (NotifyList_[i].Window == window && window != 0) NotifyList_.erase(NotifyList_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void ZUdeVorivaVidArer::RequestOpenAtLoad() {
  // Nothing is recorded unless AutoOpen_ is set.
  if (AutoOpen_) OpenAtLoad_ = true;
}

void ZUdeVorivaVidArer::CopyFrom(const TComponent& source) {
  const auto* from = dynamic_cast<const ZUdeVorivaVidArer*>(&source);
  // Sources of another type, and copies onto itself, are ignored.
  if (from == nullptr || from == this) return;
  // The copied settings are not those the open device runs with.
  SetOpen(false);
  NotifyList_.clear();
  // The entries are re-added through AddNotifyEntry, so they get new ids here.
  for (const TNotifyEntry& entry : from->NotifyList_) AddNotifyEntry(entry.Window, entry.Callback);
  if (from->Open_ && from->Dispatcher_) {
    // A source that is open hands over its triggers, and they are restored when this port next
    // opens.
    from->Dispatcher_->SaveTriggers(SavedTriggers_);
    RestoreTriggersOnOpen_ = true;
  }
  // Plain fields are assigned directly, bypassing the setters, so none of them is pushed to a
  // dispatcher.
  ForceApply_ = from->ForceApply_;
  DeviceLayer_ = from->DeviceLayer_;
  ComNumber_ = from->ComNumber_;
  Baud_ = from->Baud_;
  Parity_ = from->Parity_;
  DataBits_ = from->DataBits_;
  StopBits_ = from->StopBits_;
  InSize_ = from->InSize_;
  OutSize_ = from->OutSize_;
  DTR_ = from->DTR_;
  RTS_ = from->RTS_;
  BufferFull_ = from->BufferFull_;
  BufferResume_ = from->BufferResume_;
  HWFlowOptions_ = from->HWFlowOptions_;
  SWFlowOptions_ = from->SWFlowOptions_;
  XOnChar_ = from->XOnChar_;
  XOffChar_ = from->XOffChar_;
  Tracing_ = from->Tracing_;
  TraceSize_ = from->TraceSize_;
  TraceName_ = from->TraceName_;
  TraceHex_ = from->TraceHex_;
  Logging_ = from->Logging_;
  LogSize_ = from->LogSize_;
  LogName_ = from->LogName_;
  LogHex_ = from->LogHex_;
  AvailThreshold_ = from->AvailThreshold_;
  OnPortOpened_ = from->OnPortOpened_;
  OnPortClosing_ = from->OnPortClosing_;
  TapiMode_ = from->TapiMode_;
  // The handlers copied here go through their setters, which also call UpdatePortHandler.
  SetOnTrigger(from->OnTrigger_);
  SetOnTriggerAvail(from->OnTriggerAvail_);
  SetOnTriggerData(from->OnTriggerData_);
  SetOnTriggerStatus(from->OnTriggerStatus_);
  SetOnTriggerTimer(from->OnTriggerTimer_);
}

}  // namespace vk
