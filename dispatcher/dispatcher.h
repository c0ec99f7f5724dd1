#pragma once
// TApdBaseDispatcher: the engine under one open serial port.
//
// Principles of operation
// - The dispatcher owns the device settings, an output ring that its writer
//   thread drains to the device, an 8192-byte input ring that its dispatch
//   thread fills from the device, the line-error and modem-status images, the
//   trigger lists and notification handlers, the trace and the dispatch log.
// - Every device access goes through the virtual device operations below. The
//   base class is device-independent; a device layer (TApdWin32Dispatcher on
//   Linux termios, or a scripted fake in the tests) supplies them.
// - Three threads run while the port is open: the event thread waits for
//   device events and hands each to the dispatch thread; the dispatch thread
//   fills the input ring, checks the triggers and delivers notifications; the
//   writer thread sends the output ring. The window thread configures the
//   port, queues output (PutBlock) and reads input (GetChar) inside the
//   notifications it receives.
// - Failure is reported by returning an error code (0 success, negative
//   failure, errors/error_codes.h); nothing here raises, except
//   StartDispatcher on a dispatcher that is already started.
//
// Locks: StateLock (settings, triggers, handlers, trace, log, modem status,
// line errors), OutputLock (output ring, shared with the writer), InputLock
// (input ring and peek state). All three are re-entrant; different ones nest
// only as InputLock -> OutputLock and InputLock -> StateLock. The global
// registry has its own lock (DispatcherRegistryLock).
//
// Interface notes for device layers (changes to the virtual interface are
// listed here):
// - The Linux device layer has no overlapped I/O: WaitDeviceEvent blocks until
//   an event or a wake-up, and the writer's send of one run is WriteRun, which
//   a flush or a stop abandons through AbandonWrite (ResumeWrites ends that
//   once a flush has emptied the ring).
// - SetDeviceEventMask, WriteRun, AbandonWrite, ResumeWrites,
//   GetModemStatus, AutoRtsToggle and TransmitterEmpty follow the slots of the
//   Win32 model: they are the platform calls the Win32 dispatcher made
//   directly.
// - An output flush waits for an acknowledgement of its own from the writer
//   (FlushOutputRing), never for the thread acknowledgement that starting and
//   ending threads give too: a flush that took one of those would empty the
//   ring under a run still being written.
// - StartDispatcher and StopDispatcher are implemented here; a device layer
//   does not need to override them.
// - The port can stop working while open: the device goes away (the device
//   layer calls MarkDeviceGone from any thread; IsDeviceGone tells it), or an
//   exception ends one of the threads. Every registered window is then posted
//   msgDeviceGone (0x7E05, 32261; wParam dgDeviceGone or dgThreadFault,
//   lParam RegistryIndex << 16), once for each reason and open: the one
//   message beyond the four notifications.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/trace_log.h"
#include "dispatcher/triggers.h"
#include "errors/serial_layer.h"
#include "platform/sync.h"
#include "platform/types.h"

namespace vk {

class TComponent;
class TApdDispatcherThread;
struct TDispatcherEvents;

using platform::HWND;
using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

// ---- Notification messages (second parameter: RegistryIndex << 16 | low word)

inline constexpr UINT msgTriggerAvail = 0x7E01;   // wParam: unread bytes announced
inline constexpr UINT msgTriggerData = 0x7E02;    // wParam: trigger handle; low word: length
inline constexpr UINT msgTriggerTimer = 0x7E03;   // wParam: trigger handle
inline constexpr UINT msgTriggerStatus = 0x7E04;  // wParam: trigger handle; low word: count
// An addition to the four notifications: 0x7E05 (32261), posted (not sent)
// to every registered window when the open port stopped working, once for
// each reason. wParam: the reason (dg* below); lParam: RegistryIndex << 16.
inline constexpr UINT msgDeviceGone = 0x7E05;
inline constexpr WPARAM dgDeviceGone = 0;   // the device went away (unplugged, hung up)
inline constexpr WPARAM dgThreadFault = 1;  // an exception ended a dispatcher thread

// How long a window handler may take to answer a notification.
inline constexpr platform::DWORD kNotifyTimeoutMs = 3000;

// ---- Sizes and codes

inline constexpr std::uint32_t kInputBufferSize = 8192;
inline constexpr std::uint32_t kDefaultBaud = 115200;  // LastBaud until the first write
// WriteRun's answer when a flush or a stop abandoned the run.
inline constexpr int kWriteAbandoned = -1;

// Device events (the Win32 event-mask bits).
inline constexpr std::uint32_t evRxChar = 0x0001;
inline constexpr std::uint32_t evCts = 0x0008;
inline constexpr std::uint32_t evDsr = 0x0010;
inline constexpr std::uint32_t evRlsd = 0x0020;
inline constexpr std::uint32_t evBreak = 0x0040;
inline constexpr std::uint32_t evErr = 0x0080;
inline constexpr std::uint32_t evRing = 0x0100;
inline constexpr std::uint32_t evRingTe = 0x2000;
inline constexpr std::uint32_t kDeviceEventMask = 0x01F9;

// Modem-status bits (ModemStatus and GetModemStatus): change bits, line states.
inline constexpr std::uint32_t msDeltaCts = 0x01;
inline constexpr std::uint32_t msDeltaDsr = 0x02;
inline constexpr std::uint32_t msTrailingRi = 0x04;
inline constexpr std::uint32_t msDeltaDcd = 0x08;
inline constexpr std::uint32_t msCts = 0x10;
inline constexpr std::uint32_t msDsr = 0x20;
inline constexpr std::uint32_t msRing = 0x40;
inline constexpr std::uint32_t msDcd = 0x80;

// Line-error bits (LineErrorBits and ReadStatus's result).
inline constexpr std::uint32_t leRxOverflow = 0x01;
inline constexpr std::uint32_t leOverrun = 0x02;
inline constexpr std::uint32_t leParity = 0x04;
inline constexpr std::uint32_t leFraming = 0x08;
inline constexpr std::uint32_t leBreak = 0x10;

// EscapeFunction codes.
inline constexpr int escSetRts = 3;
inline constexpr int escClrRts = 4;
inline constexpr int escSetDtr = 5;
inline constexpr int escClrDtr = 6;
inline constexpr int escGetBaseAddress = 10;

// Hardware and software flow options.
inline constexpr std::uint32_t hfUseDtr = 1;
inline constexpr std::uint32_t hfUseRts = 2;
inline constexpr std::uint32_t hfRequireDsr = 4;
inline constexpr std::uint32_t hfRequireCts = 8;
inline constexpr std::uint32_t sfTransmitFlow = 1;
inline constexpr std::uint32_t sfReceiveFlow = 2;

// ---- Device control block (the Win32 meanings; the device layer maps them)

inline constexpr std::uint32_t dcbBinary = 0x0001;
inline constexpr std::uint32_t dcbParityCheck = 0x0002;
inline constexpr std::uint32_t dcbOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t dcbOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t dcbDtrControlMask = 0x0030;
inline constexpr std::uint32_t dcbDtrEnable = 0x0010;
inline constexpr std::uint32_t dcbDtrHandshake = 0x0020;
inline constexpr std::uint32_t dcbDsrSensitivity = 0x0040;
inline constexpr std::uint32_t dcbTxContinueOnXoff = 0x0080;
inline constexpr std::uint32_t dcbOutX = 0x0100;  // obey received XOFF/XON
inline constexpr std::uint32_t dcbInX = 0x0200;   // send XOFF/XON at the limits
inline constexpr std::uint32_t dcbNull = 0x0800;  // discard null bytes
inline constexpr std::uint32_t dcbRtsControlMask = 0x3000;
inline constexpr std::uint32_t dcbRtsEnable = 0x1000;
inline constexpr std::uint32_t dcbRtsHandshake = 0x2000;
inline constexpr std::uint32_t dcbRtsToggle = 0x3000;

inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kOne5StopBits = 1;
inline constexpr std::uint8_t kTwoStopBits = 2;

struct TDeviceControlBlock {
  std::uint32_t BaudRate = 0;  // bits per second, or a rate code (BaudFromCode)
  std::uint32_t Flags = 0;     // dcb* bits above
  std::uint16_t XonLim = 0;    // used bytes at which the peer may resume
  std::uint16_t XoffLim = 0;   // free bytes left when the peer is stopped
  std::uint8_t ByteSize = 8;   // 5..8
  std::uint8_t Parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;   // kOneStopBit, kOne5StopBits, kTwoStopBits
  char XonChar = 17;
  char XoffChar = 19;
};

// Last device status: status flags, bytes waiting to be read, bytes waiting
// for output.
struct TComStat {
  std::uint32_t Flags = 0;
  std::uint32_t InQueue = 0;
  std::uint32_t OutQueue = 0;
};

// The rate a control block's baud field stands for (codes 0xFEFF and
// 0xFF10..0xFF27; anything else is the rate itself).
std::uint32_t BaudFromCode(std::uint32_t baud);

// ---- Notification handlers

// A procedure handler: called on the dispatch thread.
using TApdNotifyProc = void (*)(UINT msg, WPARAM wParam, LPARAM lParam);

// A method handler: a function with its object. With Synchronise the call is
// carried to the thread that registered it (the window thread) and the
// dispatch thread waits for it.
struct TApdNotifyEvent {
  void (*Code)(void* object, UINT msg, WPARAM wParam, LPARAM lParam) = nullptr;
  void* Object = nullptr;
  bool operator==(const TApdNotifyEvent&) const = default;
};

struct TWindowHandler {
  HWND Window = 0;
  bool Deleted = false;
};
struct TProcHandler {
  TApdNotifyProc Proc = nullptr;
  bool Deleted = false;
};
struct TMethodHandler {
  TApdNotifyEvent Event;
  bool Deleted = false;
  bool Synchronise = false;
  HWND SyncWindow = 0;  // carries synchronised calls to the registering thread
};

// UpdateHandlerFlags kinds.
inline constexpr int fuKeepPort = 0;
inline constexpr int fuEnablePort = 1;
inline constexpr int fuDisablePort = 2;

class TApdBaseDispatcher {
 public:
  // Create: registry entry, empty lists; nothing is opened.
  explicit TApdBaseDispatcher(TComponent* owner);
  // Destroy: closes an open port (or finishes a deferred close), waits for the
  // threads, leaves the registry. The destructor of the most-derived class
  // must call DestroyDispatcher() first: the threads call the device
  // operations, which must stay in place until they have ended (a derived
  // class of a device layer calls it too).
  virtual ~TApdBaseDispatcher();
  TApdBaseDispatcher(const TApdBaseDispatcher&) = delete;
  TApdBaseDispatcher& operator=(const TApdBaseDispatcher&) = delete;

  // ---- Virtual operations, in the order of their slots

  // Device escape: raise or drop DTR or RTS, or report the UART base address
  // (escGetBaseAddress: the address, 0 when unknown). Negative on failure.
  virtual int EscapeFunction(int code) = 0;
  // Discards pending output (which = 0) or pending input (1); 0 or the
  // negated system error. Output: FlushOutputRing(), then purge the device.
  virtual int FlushQueue(int which) = 0;
  // Reads and clears the device's error bits (le* bits) and fills `status`;
  // status.OutQueue is the output ring's fill (OutputRingFill under
  // OutputLock).
  virtual std::uint32_t ReadStatus(TComStat& status) = 0;
  // Told -1 after a failed device read.
  virtual int DeviceErrorHook(int code) = 0;
  virtual int GetDeviceSettings(TDeviceControlBlock& block) = 0;
  // Reads up to count bytes that have already arrived; the count read, or a
  // negative value on failure (counted as 0 bytes).
  virtual int ReadDevice(std::uint8_t* buffer, std::uint32_t count) = 0;
  // 0, or the negated system error.
  virtual int SetDeviceSettings(const TDeviceControlBlock& block) = 0;
  // Accepts count bytes for output (QueueOutput does the ring copy and wakes
  // the writer); the count accepted.
  virtual int WriteDevice(const std::uint8_t* data, std::uint32_t count) = 0;
  // Blocks until device events (ev* bits into mask) or until woken by
  // SetDeviceEventMask(0) (mask may then be 0). False when the wait failed or
  // the device is gone: the event thread then ends.
  virtual bool WaitDeviceEvent(std::uint32_t& mask) = 0;
  virtual bool SetupDeviceQueues(std::uint32_t inSize, std::uint32_t outSize) = 0;
  // Stops the threads if they run and frees both rings. Safe to run twice and
  // from the closing thread and the ending dispatch thread at once: each ring
  // is freed once.
  virtual void ReleaseBuffers();
  // Starts the three threads; throws EAPDException "Dispatcher already
  // started" when they run.
  virtual void StartDispatcher();
  // Stops the threads, pumping the calling thread's messages while it waits.
  virtual void StopDispatcher();
  // Opens the device; its handle (>= 0), -1 with the system error in
  // platform::GetLastError(), or errOutOfMemory when the layer could not make
  // its events.
  virtual int OpenDevice(const char* name, std::uint32_t inSize, std::uint32_t outSize) = 0;
  // Tells the threads to end (RequestThreadsStop) and closes the device; 0 or -1.
  virtual int CloseDevice() = 0;
  virtual int YieldDevice() = 0;
  virtual void SetThreadBoost(std::uint8_t boost);
  virtual void UpdateHandlerFlags(int kind);

  // Device calls of the Win32 model that the threads and the base make:
  // SetCommMask (0 wakes a blocked WaitDeviceEvent).
  virtual void SetDeviceEventMask(std::uint32_t mask) = 0;
  // Writer thread: sends one contiguous run. The count sent (the whole run),
  // kWriteAbandoned when AbandonWrite stopped it, other negatives: failed
  // (the run is dropped).
  virtual int WriteRun(const std::uint8_t* data, std::uint32_t count) = 0;
  // Makes a WriteRun that blocks (or the next one) return kWriteAbandoned.
  // Called with the output-flush event set, until ResumeWrites or the next
  // open of the device.
  virtual void AbandonWrite() {}
  // A flush has emptied the output ring (called under OutputLock): runs go
  // out again.
  virtual void ResumeWrites() {}
  // GetCommModemStatus: the current line states (msCts, msDsr, msRing, msDcd);
  // 0 when the device has no modem lines. Called with StateLock held.
  virtual std::uint32_t GetModemStatus() = 0;
  // The driver raises RTS around transmissions by itself in RS-485 mode.
  // False only on devices that need the UART polled (base address path).
  virtual bool AutoRtsToggle() const { return true; }
  // RS-485 without automatic toggling: the UART's transmitter is empty.
  virtual bool TransmitterEmpty() { return true; }

  // ---- Port

  // An outSize of 0 opens too: the output ring then holds nothing and every
  // PutBlock of one byte or more is refused as too large.
  int OpenPort(const char* deviceName, std::uint32_t baud, bool rts, bool dtr,
               std::uint32_t outSize, std::uint32_t inSize, std::uint32_t stopBits,
               std::uint32_t dataBits, std::uint32_t parity);
  // During a notification pass the close is deferred (ClosePending): the pass
  // calls no further handler and the dispatch thread finishes the close. A
  // handler that another thread is running returns first (the calling
  // thread's messages are answered meanwhile), so no handler runs after
  // ClosePort returned; from inside a handler it returns at once. A window
  // that does not answer within kNotifyTimeoutMs is waited for no longer
  // than the pass waits for it.
  int ClosePort();

  // ---- Line settings and flow control

  int SetLine(std::uint32_t baud, std::uint32_t parity, std::uint32_t stopBits,
              std::uint32_t dataBits);
  int GetLine(std::uint32_t& baud, std::uint32_t& parity, std::uint32_t& dataBits,
              std::uint32_t& stopBits);
  int SetHardwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume, std::uint32_t options);
  int SetSoftwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume, std::uint32_t options);
  int SoftwareFlowOff();
  int SetFlowChars(char xonChar, char xoffChar);
  int GetFlowOptions(std::uint32_t& hwOptions, std::uint32_t& swOptions, char& xonChar,
                     char& xoffChar);
  // 0, 1 when the line is under handshake (nothing done), errBadArgument on
  // failure.
  int DriveDTR(bool on);
  int DriveRTS(bool on);
  int SwitchRS485(bool on);
  int SetQueueSizes(std::uint32_t inSize, std::uint32_t outSize);

  // ---- Output

  int PutChar(std::uint8_t c) { return PutBlock(&c, 1); }
  int PutBlock(const void* data, std::uint32_t length);
  std::uint32_t OutputUsed();
  std::uint32_t OutputFree();
  int FlushOutBuffer();

  // ---- Input

  bool CharReady();
  int GetChar(std::uint8_t& c);
  // Reads `count` bytes at once, as `count` GetChar calls would (peek mode,
  // trace entries), but under one InputLock: 0, or errGetBlockFail with
  // nothing read when fewer than `count` are unread.
  int GetBlock(std::uint8_t* buffer, std::uint32_t count);
  int PeekChar(std::uint8_t& c, std::uint32_t n);
  std::uint32_t InputUsed();
  int FlushInBuffer();

  // ---- Line errors, modem status, options

  int GetLineError();
  bool CheckLineBreak();
  std::uint8_t ReadModemStatus(std::uint8_t keepMask);
  void RefreshModemStatus();
  void SetOptionBits(std::uint32_t bits);
  void ClearOptionBits(std::uint32_t bits);

  // ---- Handlers and triggers

  // During a notification pass a deregistered handler is only marked (and
  // removed when the pass ends); it is not called again.
  void RegisterWindowHandler(HWND window);
  // The window may still be handling a notification when this returns; a
  // destroyed window is never called.
  void DeregisterWindowHandler(HWND window);
  void RegisterProcHandler(TApdNotifyProc proc);
  // A call of the procedure in progress on another thread returns before
  // this does (the calling thread's messages are answered meanwhile); from
  // inside the pass it returns at once.
  void DeregisterProcHandler(TApdNotifyProc proc);
  // A synchronised handler runs on the calling thread, which must pump.
  void RegisterEventHandler(TApdNotifyEvent event, bool synchronise);
  // As DeregisterProcHandler: once it returned the method is neither running
  // on another thread nor called again.
  void DeregisterEventHandler(TApdNotifyEvent event);

  void SetAvailThreshold(std::uint32_t count);
  // A data trigger for `data` (1..22 characters; errTriggerTooLong when
  // longer, errBadArgument when empty); its handle.
  int AddDataTrigger(const std::string& data, bool ignoreCase);
  // An active timer firing after `ticks` ticks of 55 ms; its handle.
  int AddTimerTrigger(std::uint32_t ticks);
  // An armed status trigger of kind stModem..stOutSent; its handle (kind in
  // the low three bits), errBadArgument for another kind.
  int AddStatusTrigger(std::uint32_t kind, std::uint16_t value);
  // Removes the trigger; 0 or errBadTriggerHandle.
  int RemoveTrigger(std::uint32_t handle);
  void ClearTriggers();
  void SaveTriggers(TTriggerSave& saved);
  void RestoreTriggers(const TTriggerSave& saved);
  static void FreeSavedTriggers(TTriggerSave& saved);

  // ---- Trace and dispatch log

  int InitTracing(std::uint32_t size);
  void AddTraceEntry(std::uint8_t kind, std::uint8_t byte);
  int ClearTrace();
  void StartTracing();
  void StopTracing();
  void AbortTracing();
  int DumpTrace(const std::string& fileName, bool hex) { return WriteTrace(fileName, hex, false); }
  int AppendTrace(const std::string& fileName, bool hex) { return WriteTrace(fileName, hex, true); }

  int InitLogging(std::uint32_t size);
  void AddLogEntry(std::uint8_t kind, std::uint8_t subKind, std::uint32_t data,
                   const std::uint8_t* entryData = nullptr, std::uint32_t length = 0);
  int ClearLog();
  void StartLogging();
  void StopLogging();
  void AbortLogging();
  int DumpLog(const std::string& fileName, bool hex) { return WriteLog(fileName, hex, false); }
  int AppendLog(const std::string& fileName, bool hex) { return WriteLog(fileName, hex, true); }

  // ---- What other parts read

  TComponent* Owner() const { return Owner_; }
  std::int32_t RegistryIndex() const { return RegistryIndex_; }
  int DeviceHandle() const { return DeviceHandle_.load(); }
  bool Dispatching() const { return Dispatching_.load(); }
  bool ThreadsRunning() const { return ThreadsRunning_.load(); }
  std::int32_t LiveThreads() const { return LiveThreads_.load(); }
  bool IsDeviceGone() const { return DeviceGone_.load(); }
  bool ClosePending() const { return ClosePending_.load(); }
  std::uint32_t AvailThreshold() const { return AvailThreshold_; }
  std::uint8_t ThreadBoost() const { return ThreadBoost_; }
  bool Rs485Mode() const { return Rs485Mode_.load(); }
  std::uint32_t OptionBits() const { return OptionBits_; }
  // Both rings exist (open, or a deferred close not yet finished).
  bool BuffersAllocated();

 protected:
  // Runs the destruction sequence; idempotent. Device layers call it first in
  // their destructor so that closing still reaches their device operations.
  void DestroyDispatcher();

  // Device-layer helpers.
  // Copies a block into the output ring at OutHead (wrapping) and wakes the
  // writer; returns count. Takes OutputLock.
  int QueueOutput(const std::uint8_t* data, std::uint32_t count);
  // Bytes queued for output; call with OutputLock held.
  std::uint32_t OutputRingFill() const;
  // Empties the output ring (after the writer acknowledged a flush).
  void ClearOutputRing();
  // FlushQueue(0)'s part for the ring: SignalOutputFlush, wait until the
  // writer (if it runs) acknowledges this very request, which it does only
  // holding no run of the ring and after which it starts none until the
  // flush is done; then ClearOutputRing and ResumeWrites. The ring is emptied
  // also when no writer runs. The device's transmit queue is the layer's to
  // purge.
  void FlushOutputRing();
  // Sets the output-flush event and calls AbandonWrite.
  void SignalOutputFlush();
  // CloseDevice's step for the threads: StopThreads, SetDeviceEventMask(0),
  // release the event thread, reset the acknowledge event. Nothing when the
  // threads do not run.
  void RequestThreadsStop();
  // The device went away: sets the flag; the first call posts msgDeviceGone
  // (dgDeviceGone).
  // It reads the handler list under StateLock, so call it holding no
  // dispatcher lock, or InputLock only (never OutputLock: a status refresh
  // must not report it).
  void MarkDeviceGone();
  bool WriterRunning() const { return OutThread_.load() != nullptr; }

  // The millisecond clock of timer triggers and log times (a test seam).
  platform::DWORD (*ClockSource)() = nullptr;
  platform::DWORD Now() const;
  bool StopRequested() const { return StopThreads_.load(); }

  // ---- Fields of the data model

  TComponent* Owner_ = nullptr;
  std::int32_t RegistryIndex_ = -1;
  std::atomic<int> DeviceHandle_{-1};
  std::atomic<std::uint32_t> LineErrorBits{0};  // accumulated by every status refresh
  std::uint32_t InQueueSize = 0;
  std::uint32_t OutBufferSize = 0;
  std::uint32_t ModemStatus = 0;
  TComStat CommStatus;
  TDeviceControlBlock DeviceSettings;
  std::uint32_t LastBaud = kDefaultBaud;
  std::uint32_t OptionBits_ = 0;
  bool DtrLevel = false;
  bool DtrHandshake = false;
  bool RtsLevel = false;
  bool RtsHandshake = false;
  // Written under StateLock, read by PutBlock under OutputLock and by the
  // writer thread, which may not take StateLock there.
  std::atomic<bool> Rs485Mode_{false};
  std::atomic<std::uint16_t> UartBaseAddress{0};
  bool PortEventsWanted = false;
  std::atomic<bool> NotifyNeeded{false};
  std::vector<TWindowHandler> WindowHandlers;
  std::vector<TProcHandler> ProcedureHandlers;
  std::vector<TMethodHandler> MethodHandlers;
  std::vector<TTimerTrigger> TimerTriggers;
  std::vector<TDataTrigger> DataTriggers;
  std::vector<TStatusTrigger> StatusTriggers;
  std::uint32_t ScanPosition = 0;
  // Bytes from ScanPosition on that the data-trigger scan has not looked at.
  std::uint32_t UnscannedCount() const { return ScanPending; }
  std::uint32_t AvailThreshold_ = 0;
  bool StatusHitSeen = false;
  bool PeekMode = false;
  std::uint32_t PeekCount = 0;
  std::uint32_t PeekMax = 0;
  bool InputFull = false;
  std::uint32_t AvailNotifiedAt = 0;
  std::atomic<bool> StopThreads_{false};
  std::atomic<TApdDispatcherThread*> ComThread_{nullptr};
  std::atomic<TApdDispatcherThread*> DispThread_{nullptr};
  std::atomic<TApdDispatcherThread*> OutThread_{nullptr};
  std::uint8_t ThreadBoost_ = 0;
  platform::CriticalSection StateLock;
  platform::CriticalSection OutputLock;
  platform::CriticalSection InputLock;
  std::unique_ptr<TDispatcherEvents> Events;  // the six events and two wait sets
  std::atomic<std::uint32_t> EventMask{0};
  std::atomic<bool> RingSeen{false};
  std::vector<std::uint8_t> OutBuffer;  // OutBufferSize bytes while open
  std::uint32_t OutHead = 0;
  std::uint32_t OutTail = 0;
  bool OutFull = false;
  std::vector<std::uint8_t> InputBuffer;  // kInputBufferSize bytes while open
  std::uint32_t InputHead = 0;
  std::uint32_t InputTail = 0;
  std::atomic<bool> Dispatching_{false};
  bool HandlersToPurge = false;
  std::atomic<bool> ClosePending_{false};
  std::atomic<bool> DeviceHasMore{false};
  std::atomic<bool> OutputSent{false};
  // Changed under StateLock; read without it by GetChar, so that a consumer
  // takes StateLock per byte only while the trace is on.
  std::atomic<bool> Tracing{false};
  TTraceRing Trace;
  bool Logging = false;
  TLogRing Log;
  std::uint32_t TimeBase = 0;
  std::atomic<bool> ThreadsRunning_{false};
  std::atomic<bool> FinishCloseOnExit{false};
  std::atomic<std::int32_t> LiveThreads_{0};
  std::atomic<bool> DeviceGone_{false};
  std::atomic<bool> ThreadFaulted{false};

  // The dispatch thread's input steps, open to a subclass that drives them
  // itself without threads (a deterministic test of the input path), exactly
  // as the received-character event and the idle tick do.
  std::uint32_t FillInputBuffer();  // bytes read
  bool CheckDataTriggers();
  bool DataTriggerLoop();    // false when a close became pending
  // Unscanned bytes wait, or unannounced ones with a threshold set and a
  // handler that a notification would reach.
  bool DataCheckPending();

 private:
  friend class TApdDispatcherThread;
  friend class TComThread;
  friend class TDispThread;
  friend class TOutThread;

  // Status and settings.
  void RefreshStatus();
  int WriteSettings();
  std::uint32_t OutputUsedRefreshed();

  // Input ring.
  std::uint32_t UnreadCount() const;  // InputLock held
  // A data-available notification would reach a handler now (StateLock held).
  bool AvailListenerLocked() const;

  // Triggers and notification (dispatch thread).
  // Delivery's result; `fired` (when given) tells whether a trigger fired.
  bool CheckStatusTriggers(bool* fired = nullptr);
  bool CheckTimerTriggers();
  void ResetStatusHits();
  void ResetDataMatches();
  bool Deliver(UINT msg, WPARAM wParam, std::uint16_t lowWord);
  // The window handlers of a pass from `next` on whose windows one other
  // thread owns, called there in one call; `next` moves past them. False
  // when one of them closed the port.
  bool DeliverWindowRun(HWND first, std::size_t& next, UINT msg, WPARAM wParam, LPARAM lParam,
                        const std::function<void()>& startHandler, const std::function<bool()>& handlerDone);
  void EndPass();
  // The handler call of a pass: marked under StateLock with the check for a
  // close, ended when the handler returns (or throws).
  enum class TCallKind : std::uint8_t { None, Method, Procedure, Window };
  struct THandlerCall {
    TCallKind Kind = TCallKind::None;
    TApdNotifyEvent Method;
    TApdNotifyProc Proc = nullptr;
  };
  void BeginCall(const TMethodHandler& handler);  // StateLock held
  void BeginCall(const TProcHandler& handler);
  void BeginCall(const TWindowHandler& handler);
  void EndCall();
  // The calling thread is inside a handler of the running pass (StateLock held).
  bool CalledFromThePass() const;
  // Waits, pumping the calling thread's messages, while `busy` holds for the
  // call in progress.
  void AwaitHandlerCall(const std::function<bool(const THandlerCall&)>& busy);
  std::uint32_t NewTriggerHandle(std::uint32_t kind);

  // Threads.
  void HandleDeviceEvent();
  void IdleChecks();
  bool StatusTriggerLoop();  // false when a close became pending
  void WriteLoop();
  void ReportThreadEnd(TApdDispatcherThread* thread);
  // An exception ended a thread's body: a dispatch-log entry ("Thread"
  // "Exit", the thread's id, the message), and the first one of an open is
  // posted to the registered windows (msgDeviceGone, dgThreadFault).
  void ReportThreadFault(const std::string& message);
  void PostPortLost(WPARAM reason);
  void WaitForThreadEnd(TApdDispatcherThread* thread);
  void JoinThreads();
  void ApplyThreadPriorities();

  int WriteTrace(const std::string& fileName, bool hex, bool append);
  int WriteLog(const std::string& fileName, bool hex, bool append);

  // Writer thread, OutputLock held: a flush waits; answer every request made
  // so far.
  void AcknowledgeFlushLocked();

  // StateLock: the thread running the current pass, and its handler call.
  platform::DWORD PassThread = 0;
  THandlerCall Call;
  std::uint32_t NextTriggerSerial = 1;
  // Output flushes (OutputLock): requests made, requests the writer has
  // answered, flushes that have not emptied the ring yet (the writer starts
  // no run meanwhile).
  std::uint64_t FlushRequests = 0;
  std::uint64_t FlushesAcknowledged = 0;
  std::uint32_t FlushesWaiting = 0;
  // Bytes the fill added that the data-trigger scan has not looked at yet
  // (a position alone cannot tell an unscanned full ring from a scanned one).
  std::uint32_t ScanPending = 0;
  // Bytes arrived since the last data-available notification.
  bool ArrivedSinceAvail = false;
  std::vector<HWND> RetiredSyncWindows;
  bool Destroyed = false;
  std::mutex ReleaseLock;  // one ReleaseBuffers at a time frees the rings
  // The thread objects of the last start; joined by the next start and at
  // destruction (a thread cannot join itself when it finishes a close).
  std::unique_ptr<TApdDispatcherThread> ComThreadObject;
  std::unique_ptr<TApdDispatcherThread> DispThreadObject;
  std::unique_ptr<TApdDispatcherThread> OutThreadObject;
};

// ---- Faults in the threads

// Told the message of an exception that ended a dispatcher thread's body, on
// that thread (the thread still reports its end). The program may carry it to
// the window thread and show it; by default it goes to standard error. An
// empty function restores the default. Either way the dispatch log records
// the end and the registered windows are posted msgDeviceGone (dgThreadFault).
void SetDispatcherThreadErrorHandler(std::function<void(const std::string& message)> handler);

// ---- The global dispatcher registry

// Created at start-up (beside the error table), freed at the end. Creating
// twice is harmless; a dispatcher made before start-up creates it.
void CreateDispatcherRegistry();
void FreeDispatcherRegistry();
bool DispatcherRegistryExists();
// Held while a dispatcher is looked up and used by index (re-entrant).
platform::CriticalSection& DispatcherRegistryLock();
// The dispatcher at that index, or none (no registry, index beyond the end,
// empty slot). Take DispatcherRegistryLock around the lookup and the use.
TApdBaseDispatcher* DispatcherAt(std::int32_t index);
// Slots in the registry, empty ones included.
std::int32_t DispatcherRegistrySize();
// The registry's start-up step, for StartSerialLayer (errors/serial_layer.h):
//   StartSerialLayer(DispatcherRegistrySteps());
SerialLayerSteps DispatcherRegistrySteps();

}  // namespace vk
