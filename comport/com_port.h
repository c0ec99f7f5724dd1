#pragma once
// The port component: owns one serial port.
//
// Principles of operation
// - The component keeps the port's settings as properties. On a closed port a
//   setter only stores the value for the next open; on an open port it also
//   hands the value to the dispatcher at once. Every setter does nothing when
//   the value is unchanged, except that the line-control setters go on while
//   ForceApply is set (the open sequence re-applies them all that way).
// - Opening (Open = true) makes a dispatcher, which opens the device and
//   starts its threads; then the component re-applies its settings, creates
//   its hidden notification window "awComWindow", registers it with the
//   dispatcher and tells the registered windows (msgPortOpened). A failed
//   open raises and leaves the component closed, with no dispatcher.
// - Notifications reach the component through its notification window, so
//   its events run on the thread that opened the port, one at a time, under
//   the dispatcher registry's lock. An exception that leaves an event handler
//   there goes to the application's exception handling
//   (application_exceptions.h) and never further.
// - Closing while the dispatcher is delivering a notification (a handler
//   closes the port) cannot finish at once: the component stays pstClosing
//   and posts itself msgClosePending until the dispatcher's threads have
//   ended. An Open = true in between reopens the port right after.
// - Failure: dispatcher codes go through CheckResult (errors/check_result.h),
//   which raises outside loading and returns the code while loading.
// - Everything runs on the window thread that created the component.
//
// Usage (the program): set the stored settings between BeginLoading and
// EndLoading, register the windows that must hear of opening and closing,
// then set ComNumber and Open. Assign OnPortLost to learn that the device
// went away while open (an adapter pulled out, the peer hung up).

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "dispatcher/trace_log.h"
#include "dispatcher/triggers.h"
#include "platform/component.h"
#include "platform/types.h"

namespace vk {

class IPortChooser;
class ZUdeVorivaVidArer;

// ---- Property types

enum class TDeviceLayer : std::uint8_t { dlWin16, dlFossil, dlWin32, dlWinsock };
using enum TDeviceLayer;

enum class TParity : std::uint8_t { pNone, pOdd, pEven, pMark, pSpace };
using enum TParity;

enum class THWFlowOptions : std::uint8_t { hwfUseDTR, hwfUseRTS, hwfRequireDSR, hwfRequireCTS };
using enum THWFlowOptions;

// A set of THWFlowOptions. Its bits are the dispatcher's option value:
// 1 hwfUseDTR, 2 hwfUseRTS, 4 hwfRequireDSR, 8 hwfRequireCTS.
class THWFlowOptionSet {
 public:
  constexpr THWFlowOptionSet() = default;
  constexpr THWFlowOptionSet(std::initializer_list<THWFlowOptions> options) {
    for (THWFlowOptions option : options) bits_ |= Bit(option);
  }
  static constexpr THWFlowOptionSet FromOptionValue(std::uint32_t value) {
    THWFlowOptionSet set;
    set.bits_ = static_cast<std::uint8_t>(value & 0x0F);
    return set;
  }
  constexpr std::uint32_t OptionValue() const { return bits_; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool Contains(THWFlowOptions option) const { return (bits_ & Bit(option)) != 0; }
  constexpr THWFlowOptionSet Without(THWFlowOptionSet other) const {
    return FromOptionValue(bits_ & ~other.bits_);
  }
  constexpr bool operator==(const THWFlowOptionSet&) const = default;

 private:
  static constexpr std::uint8_t Bit(THWFlowOptions option) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(option));
  }
  std::uint8_t bits_ = 0;
};

enum class TSWFlowOptions : std::uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };
using enum TSWFlowOptions;

enum class TTraceLogState : std::uint8_t { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };
using enum TTraceLogState;

enum class TTapiMode : std::uint8_t { tmNone, tmAuto, tmOn, tmOff };
using enum TTapiMode;

enum class TPortState : std::uint8_t { pstClosed = 0, pstClosing = 1, pstOpen = 2 };
using enum TPortState;

// ---- Messages of the component (the trigger messages are the dispatcher's)

// Sent to every registered window when the port has opened; wParam, lParam 0.
inline constexpr platform::UINT msgPortOpened = 32264;
// Sent to every registered window when the port starts closing; wParam, lParam 0.
inline constexpr platform::UINT msgPortClosing = 32265;
// Posted by the component to its own notification window while a deferred
// close waits for the dispatcher's threads; lParam: RegistryIndex << 16.
inline constexpr platform::UINT msgClosePending = 32266;

// ---- Limits

// TraceSize is capped at kMaxTraceSize (dispatcher/trace_log.h), LogSize at:
inline constexpr std::uint32_t kMaxDispatchLogSize = 16'000'000;
// Longest TraceName and LogName; longer names are cut.
inline constexpr std::size_t kMaxTraceFileName = 255;

// ---- Events (the first parameter is the port that raises them)

using TTriggerEvent = std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t Msg,
                                         std::uint16_t TriggerHandle, std::uint16_t Data)>;
using TTriggerAvailEvent = std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t Count)>;
using TTriggerDataEvent = std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t TriggerHandle)>;
using TTriggerStatusEvent = std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t TriggerHandle)>;
using TTriggerTimerEvent = std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t TriggerHandle)>;
using TTriggerLineErrorEvent =
    std::function<void(ZUdeVorivaVidArer& CP, std::uint16_t Error, bool LineBreak)>;
using TWaitCharEvent = std::function<void(ZUdeVorivaVidArer& CP, char C)>;
using TNotifyEvent = std::function<void(ZUdeVorivaVidArer& Sender)>;

// An open/close listener without a window: called with the port and true
// (opened) or false (closing).
using TPortCallback = std::function<void(ZUdeVorivaVidArer& port, bool opened)>;

// Makes the dispatcher instead of the choice by DeviceLayer (tests use it to
// run the component over a scripted device).
using TDispatcherFactory = std::function<std::unique_ptr<TApdBaseDispatcher>(ZUdeVorivaVidArer& port)>;

// ZUdeVorivaVidArer is the port component with all its behaviour (the name is
// the system's own); TApdComPort, at the end, only lets a form place it.
class ZUdeVorivaVidArer : public TApdBaseComponent {
 public:
  ZUdeVorivaVidArer();
  // Closes an open port first (and completes a deferred close).
  //
  // Not from inside the component's own doing: one of its events, the open
  // and close notices to the registered windows, or the port question. The
  // code that called out (the notification window, the open or close
  // sequence) goes on in the component after the handler returns, and a
  // close inside a notification must wait for the dispatcher's threads,
  // whose notification waits for that very handler. A destructor cannot
  // decline to free its object, so it refuses by stopping the program with a
  // message that says so. Close the port in the handler and destroy the
  // component once the handler has returned (from a posted message, say).
  ~ZUdeVorivaVidArer() override;
  ZUdeVorivaVidArer(const ZUdeVorivaVidArer&) = delete;
  ZUdeVorivaVidArer& operator=(const ZUdeVorivaVidArer&) = delete;

  // ---- Properties (defaults in the constructor's member initialisers)

  TDeviceLayer DeviceLayer() const { return DeviceLayer_; }
  // Accepted only while closed and for a layer in SupportedLayers.
  void SetDeviceLayer(TDeviceLayer value);
  std::uint16_t ComNumber() const { return ComNumber_; }
  // On an open port: closes it and reopens it on the new number, keeping a
  // running trace or log and the triggers.
  void SetComNumber(std::uint16_t value);
  std::int32_t Baud() const { return Baud_; }
  void SetBaud(std::int32_t value);
  bool PromptForPort() const { return PromptForPort_; }
  void SetPromptForPort(bool value) { PromptForPort_ = value; }
  TParity Parity() const { return Parity_; }
  void SetParity(TParity value);
  std::uint16_t DataBits() const { return DataBits_; }
  void SetDataBits(std::uint16_t value);
  std::uint16_t StopBits() const { return StopBits_; }
  void SetStopBits(std::uint16_t value);
  std::uint16_t InSize() const { return InSize_; }
  void SetInSize(std::uint16_t value);
  std::uint16_t OutSize() const { return OutSize_; }
  void SetOutSize(std::uint16_t value);
  bool AutoOpen() const { return AutoOpen_; }
  void SetAutoOpen(bool value) { AutoOpen_ = value; }
  bool Open() const { return Open_; }
  void SetOpen(bool value);
  bool DTR() const { return DTR_; }
  void SetDTR(bool value);
  bool RTS() const { return RTS_; }
  void SetRTS(bool value);
  THWFlowOptionSet HWFlowOptions() const { return HWFlowOptions_; }
  void SetHWFlowOptions(THWFlowOptionSet value);
  TSWFlowOptions SWFlowOptions() const { return SWFlowOptions_; }
  void SetSWFlowOptions(TSWFlowOptions value);
  char XOnChar() const { return XOnChar_; }
  void SetXOnChar(char value);
  char XOffChar() const { return XOffChar_; }
  void SetXOffChar(char value);
  std::uint16_t BufferFull() const { return BufferFull_; }
  void SetBufferFull(std::uint16_t value);
  std::uint16_t BufferResume() const { return BufferResume_; }
  void SetBufferResume(std::uint16_t value);
  TTraceLogState Tracing() const { return Tracing_; }
  void SetTracing(TTraceLogState value);
  std::uint32_t TraceSize() const { return TraceSize_; }
  void SetTraceSize(std::uint32_t value);
  const std::string& TraceName() const { return TraceName_; }
  void SetTraceName(const std::string& value);
  bool TraceHex() const { return TraceHex_; }
  void SetTraceHex(bool value) { TraceHex_ = value; }
  TTraceLogState Logging() const { return Logging_; }
  void SetLogging(TTraceLogState value);
  std::uint32_t LogSize() const { return LogSize_; }
  void SetLogSize(std::uint32_t value);
  const std::string& LogName() const { return LogName_; }
  void SetLogName(const std::string& value);
  bool LogHex() const { return LogHex_; }
  void SetLogHex(bool value) { LogHex_ = value; }
  // Has no effect; its setter ignores the value.
  bool UseMSRShadow() const { return UseMSRShadow_; }
  bool UseEventWord() const { return UseEventWord_; }
  void SetUseEventWord(bool value);
  // Stored only.
  std::uint16_t CommNotificationLevel() const { return CommNotificationLevel_; }
  void SetCommNotificationLevel(std::uint16_t value);
  TTapiMode TapiMode() const { return TapiMode_; }
  void SetTapiMode(TTapiMode value) { TapiMode_ = value; }
  bool RS485Mode() const { return RS485Mode_; }
  void SetRS485Mode(bool value);
  std::int32_t Tag() const { return Tag_; }
  void SetTag(std::int32_t value) { Tag_ = value; }

  // Settings for code only.
  std::uint16_t AvailThreshold() const { return AvailThreshold_; }
  void SetAvailThreshold(std::uint16_t value);
  std::uint8_t PriorityBoost() const { return PriorityBoost_; }
  void SetPriorityBoost(std::uint8_t value);
  std::uint16_t TapiDeviceHandle() const { return TapiDeviceHandle_; }
  void SetTapiDeviceHandle(std::uint16_t value) { TapiDeviceHandle_ = value; }
  const TDispatcherFactory& DispatcherFactory() const { return DispatcherFactory_; }
  void SetDispatcherFactory(TDispatcherFactory factory) { DispatcherFactory_ = std::move(factory); }
  // The chooser that EnsureComNumber asks; none: the installed one
  // (port_chooser.h). Not owned.
  IPortChooser* PortChooser() const;
  void SetPortChooser(IPortChooser* chooser) { PortChooser_ = chooser; }

  // ---- Events. Assigning one of the ten trigger events updates whether the
  // dispatcher notifies the component at all.

  const TTriggerEvent& OnTrigger() const { return OnTrigger_; }
  void SetOnTrigger(TTriggerEvent handler);
  const TTriggerAvailEvent& OnTriggerAvail() const { return OnTriggerAvail_; }
  void SetOnTriggerAvail(TTriggerAvailEvent handler);
  const TTriggerDataEvent& OnTriggerData() const { return OnTriggerData_; }
  void SetOnTriggerData(TTriggerDataEvent handler);
  const TTriggerStatusEvent& OnTriggerStatus() const { return OnTriggerStatus_; }
  void SetOnTriggerStatus(TTriggerStatusEvent handler);
  const TTriggerTimerEvent& OnTriggerTimer() const { return OnTriggerTimer_; }
  void SetOnTriggerTimer(TTriggerTimerEvent handler);
  const TTriggerLineErrorEvent& OnTriggerLineError() const { return OnTriggerLineError_; }
  void SetOnTriggerLineError(TTriggerLineErrorEvent handler);
  const TNotifyEvent& OnTriggerModemStatus() const { return OnTriggerModemStatus_; }
  void SetOnTriggerModemStatus(TNotifyEvent handler);
  const TNotifyEvent& OnTriggerOutbuffFree() const { return OnTriggerOutbuffFree_; }
  void SetOnTriggerOutbuffFree(TNotifyEvent handler);
  const TNotifyEvent& OnTriggerOutbuffUsed() const { return OnTriggerOutbuffUsed_; }
  void SetOnTriggerOutbuffUsed(TNotifyEvent handler);
  const TNotifyEvent& OnTriggerOutSent() const { return OnTriggerOutSent_; }
  void SetOnTriggerOutSent(TNotifyEvent handler);
  const TWaitCharEvent& OnWaitChar() const { return OnWaitChar_; }
  void SetOnWaitChar(TWaitCharEvent handler) { OnWaitChar_ = std::move(handler); }
  // After the registered windows were told of the open, or of the close.
  const TNotifyEvent& OnPortOpened() const { return OnPortOpened_; }
  void SetOnPortOpened(TNotifyEvent handler) { OnPortOpened_ = std::move(handler); }
  const TNotifyEvent& OnPortClosing() const { return OnPortClosing_; }
  void SetOnPortClosing(TNotifyEvent handler) { OnPortClosing_ = std::move(handler); }
  // The device went away while the port was open; raised once per open, on
  // the window thread. The port stays open until someone closes it.
  const TNotifyEvent& OnPortLost() const { return OnPortLost_; }
  void SetOnPortLost(TNotifyEvent handler) { OnPortLost_ = std::move(handler); }

  // ---- Operations

  // The dispatcher, or none when closed. A closed port with AutoOpen is
  // opened first (outside loading).
  TApdBaseDispatcher* CurrentDispatcher();
  // CurrentDispatcher, or raises ECommNotOpen when there is none.
  TApdBaseDispatcher& RequireDispatcher();
  // Queues one byte (through RequireDispatcher); nothing while closing.
  void SendChar(char c);
  // Registers a window for msgPortOpened and msgPortClosing; its position.
  int RegisterNotifyWindow(platform::HWND window);
  // Removes every registration of the window.
  void DeregisterNotifyWindow(platform::HWND window);
  // Registers a callback for the open and close notices; its position.
  int RegisterNotifyCallback(TPortCallback callback);
  // With AutoOpen: open the port when loading ends.
  void RequestOpenAtLoad();
  // While open, the dispatcher's line-error bits (cleared by reading); else 0.
  std::uint16_t ReadLineError();
  // While open, whether a break arrived (cleared by reading); else false.
  bool ReadLineBreak();

  // ---- Internal state, readable

  TPortState PortState() const { return PortState_; }
  bool ForceApply() const { return ForceApply_; }
  bool ReopenPending() const { return ReopenPending_; }
  bool OpenAtLoad() const { return OpenAtLoad_; }
  bool RestoreTriggersOnOpen() const { return RestoreTriggersOnOpen_; }
  const TTriggerSave& SavedTriggers() const { return SavedTriggers_; }
  platform::HWND NotifyWindow() const { return NotifyWindow_; }
  std::size_t NotifyListCount() const { return NotifyList_.size(); }
  bool IsSupportedLayer(TDeviceLayer layer) const { return layer == dlWin32; }

  // ---- Overridable operations, in their order

  // Copies the settings of another port component (only of one), without
  // touching any device; this port is closed first.
  virtual void CopyFrom(const TComponent& source);
  virtual std::unique_ptr<TApdBaseDispatcher> CreateDispatcher();
  virtual void DeviceLayerChanged() {}
  // Opens the device through the dispatcher; its code.
  virtual int StartDevice();
  virtual void AttachNotifyWindow(bool attach);
  // Makes sure a port number is set, asking the operator if allowed;
  // raises ENoPortSelected otherwise.
  virtual void EnsureComNumber();
  virtual void SetUseMSRShadow(bool) {}
  virtual void DoTrigger(std::uint16_t Msg, std::uint16_t TriggerHandle, std::uint16_t Data);
  virtual void DoTriggerAvail(std::uint16_t Count);
  virtual void DoTriggerData(std::uint16_t TriggerHandle);
  virtual void DoTriggerStatus(std::uint16_t TriggerHandle);
  virtual void DoTriggerTimer(std::uint16_t TriggerHandle);
  virtual void UpdatePortHandler();
  virtual void DoTriggerLineError(std::uint16_t Error, bool LineBreak);
  virtual void DoTriggerModemStatus();
  virtual void DoTriggerOutbuffFree();
  virtual void DoTriggerOutbuffUsed();
  virtual void DoTriggerOutSent();
  virtual void DoWaitChar(char C);
  virtual void PerformClose();
  virtual void YieldPort();
  virtual void NotifyPortOpened();
  virtual void NotifyPortClosing();
  virtual void PerformOpen();
  // Raises OnPortLost (an addition: the device went away).
  virtual void DoPortLost();

 protected:
  void LoadingFinished() override;

 private:
  struct TNotifyEntry {
    platform::HWND Window = 0;
    TPortCallback Callback;
    // Tells the entries apart while the list changes under a walk.
    std::uint64_t Id = 0;
  };

  // The notification window's procedure: finds the component through the
  // dispatcher registry and runs the message under the registry's lock.
  static platform::LRESULT NotifyWindowProc(platform::HWND window, platform::UINT msg,
                                            platform::WPARAM wParam, platform::LPARAM lParam);
  void HandleNotification(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void CompleteDeferredClose();
  // The open and close notices to NotifyList, last entry first: the entries
  // there when the walk starts, each only while it is still registered.
  void TellNotifyList(platform::UINT msg, bool opened);
  void AddNotifyEntry(platform::HWND window, TPortCallback callback);
  // Frees the dispatcher and its window after an open that failed midway.
  void AbandonOpen(bool windowsWereTold) noexcept;
  bool AnyTriggerEventAssigned() const;
  bool IsPortOpen() const { return PortState_ == pstOpen; }
  // Both flow settings again with their current values (ForceApply for the
  // duration).
  void ReapplyFlowControl();
  int Check(int code) const;

  // Marks the component busy in a call out to a handler, a registered window
  // or the port chooser, for the destructor's check.
  class THandlerScope {
   public:
    explicit THandlerScope(ZUdeVorivaVidArer& port) : depth_(port.HandlersRunning_) { ++depth_; }
    ~THandlerScope() { --depth_; }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

   private:
    int& depth_;
  };

  // Properties.
  TDeviceLayer DeviceLayer_ = dlWin32;
  std::uint16_t ComNumber_ = 0;
  std::int32_t Baud_ = 19200;
  bool PromptForPort_ = true;
  TParity Parity_ = pNone;
  std::uint16_t DataBits_ = 8;
  std::uint16_t StopBits_ = 1;
  std::uint16_t InSize_ = 4096;
  std::uint16_t OutSize_ = 4096;
  bool AutoOpen_ = true;
  bool Open_ = false;
  bool DTR_ = true;
  bool RTS_ = true;
  THWFlowOptionSet HWFlowOptions_;
  TSWFlowOptions SWFlowOptions_ = swfNone;
  char XOnChar_ = 17;
  char XOffChar_ = 19;
  std::uint16_t BufferFull_ = 0;
  std::uint16_t BufferResume_ = 0;
  TTraceLogState Tracing_ = tlOff;
  std::uint32_t TraceSize_ = 10000;
  std::string TraceName_ = "VODE.TRC";
  bool TraceHex_ = true;
  TTraceLogState Logging_ = tlOff;
  std::uint32_t LogSize_ = 10000;
  std::string LogName_ = "VODE.LOG";
  bool LogHex_ = true;
  bool UseMSRShadow_ = true;
  bool UseEventWord_ = true;
  std::uint16_t CommNotificationLevel_ = 10;
  TTapiMode TapiMode_ = tmAuto;
  bool RS485Mode_ = false;
  std::int32_t Tag_ = 0;
  std::uint16_t AvailThreshold_ = 1;
  std::uint8_t PriorityBoost_ = 0;
  std::uint16_t TapiDeviceHandle_ = 0;
  TDispatcherFactory DispatcherFactory_;
  IPortChooser* PortChooser_ = nullptr;

  // Events.
  TTriggerEvent OnTrigger_;
  TTriggerAvailEvent OnTriggerAvail_;
  TTriggerDataEvent OnTriggerData_;
  TTriggerStatusEvent OnTriggerStatus_;
  TTriggerTimerEvent OnTriggerTimer_;
  TTriggerLineErrorEvent OnTriggerLineError_;
  TNotifyEvent OnTriggerModemStatus_;
  TNotifyEvent OnTriggerOutbuffFree_;
  TNotifyEvent OnTriggerOutbuffUsed_;
  TNotifyEvent OnTriggerOutSent_;
  TWaitCharEvent OnWaitChar_;
  TNotifyEvent OnPortOpened_;
  TNotifyEvent OnPortClosing_;
  TNotifyEvent OnPortLost_;

  // Internal state.
  TPortState PortState_ = pstClosed;
  bool ForceApply_ = false;
  bool ReopenPending_ = false;
  bool OpenAtLoad_ = false;
  bool RestoreTriggersOnOpen_ = false;
  bool PortLostReported_ = false;
  int HandlersRunning_ = 0;  // THandlerScope
  std::vector<TNotifyEntry> NotifyList_;
  std::uint64_t LastNotifyId_ = 0;
  TTriggerSave SavedTriggers_;
  platform::HWND NotifyWindow_ = 0;
  std::unique_ptr<TApdBaseDispatcher> Dispatcher_;
};

// The port component as the program places it on its form.
class TApdComPort : public ZUdeVorivaVidArer {};

}  // namespace vk
