// TApdBaseDispatcher: lifecycle, line settings, flow control and the two rings.
// Triggers and notification passes are in dispatcher_notify.cpp, the threads
// in dispatcher_threads.cpp, trace and log in dispatcher_trace.cpp.

#include "dispatcher/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dispatcher/dispatcher_registry.h"
#include "dispatcher/dispatcher_threads.h"
#include "errors/error_codes.h"
#include "platform/clock.h"
#include "platform/syserror.h"
#include "platform/window.h"

namespace vk {

namespace {

using Hold = platform::CriticalSectionLock;

// SetLine's parameters that keep the current value.
constexpr std::uint32_t kKeepStopBits = 3;
constexpr std::uint32_t kKeepParity = 5;
constexpr std::uint32_t kKeepDataBits = 9;

// The draining wait before a settings change: 2 ms steps, at most 5000.
constexpr int kDrainSteps = 5000;
// At most 5000 steps of 2 ms bound the wait to about 10 seconds.
constexpr platform::DWORD kDrainStepMs = 2;

// Advances an input ring index, wrapping to 0 after the last slot.
std::uint32_t NextIndex(std::uint32_t index) { return index + 1 == kInputBufferSize ? 0 : index + 1; }

// The negated last system error, or `fallback` when the failing call left none.
int LastErrorCode(int fallback) {
  const std::uint32_t error = platform::GetLastError();
  return error != 0 ? CodeOfSystemError(error) : fallback;
}

}  // namespace

// Maps a baud code to its rate: 0xFF16 is offset 6 and gives 9600; 0xFEFF gives 115200; any other
// value, including a gap such as 0xFF19, comes back unchanged as a plain rate.
std::uint32_t BaudFromCode(std::uint32_t baud) {
  // Codes 0xFF10..0xFF27 by offset; 0 marks an offset with no rate.
  static constexpr std::uint32_t kRates[] = {
      110,   300, 600, 1200, 2400,   4800, 9600, 14400, 19200, 0, 0, 38400,
      0,     0,   0,   56000, 0,     0,    0,    128000, 0,    0, 0, 256000,
  };
  if (baud == 0xFEFF) return 115200;
  if (baud >= 0xFF10 && baud <= 0xFF27 && kRates[baud - 0xFF10] != 0) return kRates[baud - 0xFF10];
  return baud;
}

// ---- Lifecycle

TApdBaseDispatcher::TApdBaseDispatcher(TComponent* owner)
    : Owner_(owner), Events(std::make_unique<TDispatcherEvents>()) {
  // Kept so that DestroyDispatcher can unregister this entry and PostPortLost can name this
  // dispatcher in its messages.
  RegistryIndex_ = RegisterDispatcher(this);
}

// A device layer must call DestroyDispatcher in its own destructor, while its device operations
// still exist; reaching here with a device or threads still open aborts the process.
TApdBaseDispatcher::~TApdBaseDispatcher() {
  if (!Destroyed && (ThreadsRunning_ || DeviceHandle_ >= 0)) {
    // The device operations are gone with the derived class: nothing can
    // close the device or stop the threads any more.
    std::fprintf(stderr, "TApdBaseDispatcher: a device layer destroyed an open dispatcher "
                         "without calling DestroyDispatcher()\n");
    std::abort();
  }
  DestroyDispatcher();
}

void TApdBaseDispatcher::DestroyDispatcher() {
  // Runs once: the destructor and an explicit call may both reach it.
  if (Destroyed) return;
  Destroyed = true;
  // A deferred close already closed the device, so only its rings and threads remain to release.
  if (ClosePending_) {
    ReleaseBuffers();
  } else if (DeviceHandle_ >= 0 || ThreadsRunning_) {
    ClosePort();
  }
  JoinThreads();
  UnregisterDispatcher(this, RegistryIndex_);
  Hold hold(StateLock);
  // Each method handler may own a synchronisation window; these and the retired ones are destroyed
  // under StateLock together with the lists that hold them.
  for (const TMethodHandler& handler : MethodHandlers) {
    if (handler.SyncWindow != 0) platform::DestroyWindow(handler.SyncWindow);
  }
  for (HWND window : RetiredSyncWindows) platform::DestroyWindow(window);
  RetiredSyncWindows.clear();
  WindowHandlers.clear();
  ProcedureHandlers.clear();
  MethodHandlers.clear();
  TimerTriggers.clear();
  DataTriggers.clear();
  StatusTriggers.clear();
  Trace.Free();
  Log.Free();
}

platform::DWORD TApdBaseDispatcher::Now() const {
  // Now reads ClockSource when one is set, and the system millisecond clock otherwise.
  return ClockSource != nullptr ? ClockSource() : platform::timeGetTime();
}

bool TApdBaseDispatcher::BuffersAllocated() {
  // Both ring locks are held so neither ring is freed or allocated midway; an empty vector marks a
  // released ring.
  Hold input(InputLock);
  Hold output(OutputLock);
  return !InputBuffer.empty() && !OutBuffer.empty();
}

// ---- Open and close

int TApdBaseDispatcher::OpenPort(const char* deviceName, std::uint32_t baud, bool rts, bool dtr,
                                 std::uint32_t outSize, std::uint32_t inSize,
                                 std::uint32_t stopBits, std::uint32_t dataBits,
                                 std::uint32_t parity) {
  // A second open while a device or the threads remain is refused with errAlreadyOpen, leaving the
  // open port untouched.
  if (DeviceHandle_ >= 0 || ThreadsRunning_) return errAlreadyOpen;
  DtrLevel = dtr;
  RtsLevel = rts;
  RingSeen = false;
  Dispatching_ = false;
  HandlersToPurge = false;
  Events->ResetAll();

  // Each failure after this point goes through ClosePort, which closes a device already opened and
  // releases what was allocated, and then the error code is returned.
  const auto fail = [this](int code) {
    ClosePort();
    return code;
  };

  // The last error is cleared first so that LastErrorCode reports only what this open set, falling
  // back to the device layer's own negative code.
  platform::SetLastError(0);
  const int handle = OpenDevice(deviceName, inSize, outSize);
  // errOutOfMemory is passed on as is.
  if (handle < 0) return fail(handle == errOutOfMemory ? errOutOfMemory : LastErrorCode(handle));
  DeviceHandle_ = handle;
  DeviceGone_ = false;
  ThreadFaulted = false;

  platform::SetLastError(0);
  if (!SetupDeviceQueues(inSize, outSize)) return fail(LastErrorCode(-1));

  {
    Hold input(InputLock);
    Hold output(OutputLock);
    // The input ring always has kInputBufferSize bytes whatever inSize asks; InQueueSize keeps
    // inSize for the flow-control limits.
    InputBuffer.assign(kInputBufferSize, 0);
    // An output size of 0 opens too: every block is then too large. The
    // vector keeps a byte all the same, as an empty one marks a freed ring.
    OutBuffer.assign(std::max<std::uint32_t>(outSize, 1), 0);
    OutHead = OutTail = 0;
    OutFull = false;
    OutBufferSize = outSize;
    InQueueSize = inSize;
    InputFull = false;
    PeekCount = 0;
  }
  LineErrorBits = 0;
  DeviceHasMore = false;
  OutputSent = false;
  ClosePending_ = false;
  Rs485Mode_ = false;
  UartBaseAddress = 0;

  {
    Hold state(StateLock);
    // DeviceSettings is the shared copy of the device's settings; each reader and writer here
    // holds StateLock.
    if (const int r = GetDeviceSettings(DeviceSettings); r < 0) return fail(r);
  }
  DriveDTR(DtrLevel);
  DriveRTS(RtsLevel);

  // The open forces the kOpenFlagsSet flags on and the kOpenFlagsClear flags off, first in the
  // copy here and on the device after SetLine.
  constexpr std::uint32_t kOpenFlagsSet = dcbBinary | dcbTxContinueOnXoff;
  constexpr std::uint32_t kOpenFlagsClear = dcbParityCheck | dcbDsrSensitivity | dcbNull;
  {
    Hold input(InputLock);
    Hold state(StateLock);
    ScanPosition = 0;
    ScanPending = 0;
    ArrivedSinceAvail = false;
    ClearTriggers();
    InputHead = InputTail = 0;
    AvailNotifiedAt = 0;
    ResetStatusHits();
    PeekMode = false;
    DeviceSettings.Flags |= kOpenFlagsSet;
    DeviceSettings.Flags &= ~kOpenFlagsClear;
    ModemStatus = 0;
  }
  // Takes the lines into the high nibble and clears the low nibble of change bits, so status
  // starts with no changes.
  ReadModemStatus(0xF0);
  // LastBaud starts at the default so that SetLine's drain wait has an old rate to compute with.
  LastBaud = kDefaultBaud;

  if (const int r = SetLine(baud, parity, stopBits, dataBits); r < 0) return fail(r);
  {
    // SetLine works on freshly read settings: make sure the open-time flags
    // reach the device even when the line needed no change.
    Hold state(StateLock);
    GetDeviceSettings(DeviceSettings);
    if ((DeviceSettings.Flags & (kOpenFlagsSet | kOpenFlagsClear)) != kOpenFlagsSet) {
      DeviceSettings.Flags = (DeviceSettings.Flags | kOpenFlagsSet) & ~kOpenFlagsClear;
      if (const int r = WriteSettings(); r < 0) return fail(r);
    }
  }

  RefreshStatus();
  AbortTracing();
  AbortLogging();
  TimeBase = Now();
  StartDispatcher();
  return 0;
}

int TApdBaseDispatcher::ClosePort() {
  // The device is flushed and closed at once, even when the release of the rings below is
  // deferred; -1 then marks that no device is open.
  if (DeviceHandle_ >= 0) {
    FlushOutBuffer();
    FlushInBuffer();
    CloseDevice();
    DeviceHandle_ = -1;
  }
  bool deferred = false;
  bool awaitCall = false;
  {
    // Under StateLock, so that a notification pass either has not started
    // (and will not: it checks StopThreads and ClosePending under the same
    // lock) or is running and calls no handler after this.
    Hold state(StateLock);
    if (Dispatching_) {
      ClosePending_ = true;
      deferred = true;
      // A handler call running on another thread is waited for; a close made from inside the pass
      // is not, as that call is the caller.
      awaitCall = Call.Kind != TCallKind::None && !CalledFromThePass();
    }
  }
  // A handler another thread runs returns before the close does.
  if (awaitCall) AwaitHandlerCall([](const THandlerCall& call) { return call.Kind != TCallKind::None; });
  // A deferred close leaves the rings to ReleaseBuffers, which DestroyDispatcher calls when
  // ClosePending_ is set.
  if (!deferred) ReleaseBuffers();
  return 0;
}

void TApdBaseDispatcher::ReleaseBuffers() {
  // The dispatcher is stopped before the rings are freed; ReleaseLock keeps two releases from
  // overlapping.
  StopDispatcher();
  std::lock_guard release(ReleaseLock);
  {
    Hold output(OutputLock);
    OutBuffer.clear();
    // shrink_to_fit gives the memory back; the empty vectors are what BuffersAllocated, PutBlock,
    // GetChar and the other ring methods test for a closed port.
    OutBuffer.shrink_to_fit();
    OutHead = OutTail = 0;
    OutFull = false;
  }
  Hold input(InputLock);
  InputBuffer.clear();
  InputBuffer.shrink_to_fit();
  InputHead = InputTail = 0;
  InputFull = false;
  // Peek state is reset so that a later open does not start in the middle of a pass.
  PeekMode = false;
  PeekCount = 0;
}

// ---- Status

void TApdBaseDispatcher::RefreshStatus() {
  // The status record is guarded by OutputLock (the output path reads it
  // there, and ReadStatus takes it for the ring fill).
  Hold output(OutputLock);
  const std::uint32_t errors = ReadStatus(CommStatus);
  // The line-error bits accumulate until GetLineError reads them, whichever
  // path refreshed the status.
  LineErrorBits |= errors & (leRxOverflow | leOverrun | leParity | leFraming | leBreak);
}

std::uint32_t TApdBaseDispatcher::OutputUsedRefreshed() {
  // OutputLock spans both steps so the ring fill matches the status just read.
  Hold output(OutputLock);
  RefreshStatus();
  return OutputRingFill();
}

std::uint32_t TApdBaseDispatcher::OutputUsed() { return OutputUsedRefreshed(); }

std::uint32_t TApdBaseDispatcher::OutputFree() {
  Hold output(OutputLock);
  // A 4096-byte ring with 1000 bytes queued gives 3096.
  return OutBufferSize - OutputUsedRefreshed();
}

// ---- Line settings

int TApdBaseDispatcher::SetLine(std::uint32_t baud, std::uint32_t parity, std::uint32_t stopBits,
                                std::uint32_t dataBits) {
  std::uint32_t newBaud = 0;
  std::uint8_t newParity = 0;
  std::uint8_t newBits = 0;
  std::uint8_t newStop = 0;
  {
    Hold state(StateLock);
    GetDeviceSettings(DeviceSettings);
    const TDeviceControlBlock& now = DeviceSettings;
    // stopBits 0 becomes 1, and anything above 3 becomes 2; 3 itself keeps the current stop bits,
    // as baud 0, kKeepParity and kKeepDataBits keep theirs.
    if (stopBits == 0) stopBits = 1;
    if (stopBits > kKeepStopBits) stopBits = 2;
    newBaud = baud == 0 ? now.BaudRate : baud;
    newParity = parity == kKeepParity ? now.Parity : static_cast<std::uint8_t>(parity);
    newBits = dataBits == kKeepDataBits ? now.ByteSize : static_cast<std::uint8_t>(dataBits);
    newStop = now.StopBits;
    if (stopBits == 1) newStop = kOneStopBit;
    if (stopBits == 2) newStop = kTwoStopBits;
    // Five data bits always get 1.5 stop bits, whatever was asked.
    if (newBits == 5) newStop = kOne5StopBits;
    // An unchanged line returns at once, with no drain wait and no write.
    if (newBaud == now.BaudRate && newParity == now.Parity && newBits == now.ByteSize &&
        newStop == now.StopBits) {
      return 0;
    }
  }

  // Let the output drain, then wait 18 characters at the old settings so the
  // last ones leave the UART before the line changes under them.
  for (int i = 0; i < kDrainSteps && OutputUsed() != 0; ++i) platform::Sleep(kDrainStepMs);
  std::uint64_t wait100ns = 0;
  {
    Hold state(StateLock);
    GetDeviceSettings(DeviceSettings);
    // Bits per character: data bits plus start and stop, plus one for parity and one for extra
    // stop. With 8N1 at 9600 this gives 10, then 10,000,000/9600 = 1041 times 10 times 18 =
    // 187,380 units of 100 ns, slept as (187,380 + 9,999)/10,000 = 19 ms.
    const std::uint32_t bits = DeviceSettings.ByteSize + 2u + (DeviceSettings.Parity != 0 ? 1u : 0u) +
                               (DeviceSettings.StopBits != kOneStopBit ? 1u : 0u);
    // LastBaud is the rate last written, through BaudFromCode in case it is a code; a result of 0
    // means no wait.
    const std::uint32_t oldBaud = BaudFromCode(LastBaud);
    if (oldBaud != 0) wait100ns = std::uint64_t{10'000'000 / oldBaud} * bits * 18;
    // Waits under 1 ms are doubled: at 256000 baud, 39 × 10 × 18 = 7,020 becomes 14,040, which
    // sleeps 2 ms.
    if (wait100ns < 10'000) wait100ns *= 2;
  }
  if (wait100ns > 0) platform::Sleep(static_cast<platform::DWORD>((wait100ns + 9'999) / 10'000));

  // The settings are read again after the waits, as StateLock was free while they ran.
  Hold state(StateLock);
  GetDeviceSettings(DeviceSettings);
  DeviceSettings.BaudRate = newBaud;
  DeviceSettings.Parity = newParity;
  DeviceSettings.ByteSize = newBits;
  DeviceSettings.StopBits = newStop;
  return WriteSettings();
}

int TApdBaseDispatcher::GetLine(std::uint32_t& baud, std::uint32_t& parity,
                                std::uint32_t& dataBits, std::uint32_t& stopBits) {
  Hold state(StateLock);
  const int r = GetDeviceSettings(DeviceSettings);
  baud = BaudFromCode(DeviceSettings.BaudRate);
  parity = DeviceSettings.Parity;
  dataBits = DeviceSettings.ByteSize;
  // Any stop-bit value other than one reads as 2, so 1.5 stop bits reports 2.
  stopBits = DeviceSettings.StopBits == kOneStopBit ? 1 : 2;
  return r < 0 ? r : 0;
}

int TApdBaseDispatcher::WriteSettings() {
  Hold state(StateLock);
  const int r = SetDeviceSettings(DeviceSettings);
  // LastBaud follows the copy even when the write fails.
  LastBaud = DeviceSettings.BaudRate;
  // A settings write may reset the lines: put the wanted levels back.
  DriveDTR(DtrLevel);
  // In RS-485 mode RTS is left to PutBlock or to the device's automatic toggling.
  if (!Rs485Mode_) DriveRTS(RtsLevel);
  return r;
}

// ---- Flow control

int TApdBaseDispatcher::SetHardwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                                        std::uint32_t options) {
  // The limits must satisfy bufferResume ≤ bufferFull ≤ InQueueSize, or errBadArgument is returned
  // before anything changes.
  if (bufferFull < bufferResume || bufferFull > InQueueSize) return errBadArgument;
  Hold state(StateLock);
  GetDeviceSettings(DeviceSettings);
  // The DTR and RTS control fields and the DSR and CTS output checks are rebuilt from options; all
  // other flags are kept.
  std::uint32_t flags = DeviceSettings.Flags &
                        ~(dcbDtrControlMask | dcbRtsControlMask | dcbOutxDsrFlow | dcbOutxCtsFlow);
  DtrHandshake = false;
  RtsHandshake = false;
  if (options & hfUseDtr) {
    flags |= dcbDtrHandshake;
    DtrHandshake = true;
  } else if (DtrLevel) {
    flags |= dcbDtrEnable;
  }
  if (options & hfUseRts) {
    flags |= dcbRtsHandshake;
    RtsHandshake = true;
  } else if (RtsLevel) {
    flags |= dcbRtsEnable;
  }
  // With automatic RTS toggling in RS-485 mode the device drives RTS, so it counts as handshaken
  // and DriveRTS leaves it alone.
  if (Rs485Mode_ && AutoRtsToggle()) {
    flags = (flags & ~dcbRtsControlMask) | dcbRtsToggle;
    RtsHandshake = true;
  }
  // XoffLim is the queue size minus bufferFull: a 4096-byte queue with bufferFull 3000 gives 1096.
  DeviceSettings.XoffLim = static_cast<std::uint16_t>(InQueueSize - bufferFull);
  DeviceSettings.XonLim = static_cast<std::uint16_t>(bufferResume);
  if (options & hfRequireDsr) flags |= dcbOutxDsrFlow;
  if (options & hfRequireCts) flags |= dcbOutxCtsFlow;
  DeviceSettings.Flags = flags;
  return WriteSettings();
}

int TApdBaseDispatcher::SetSoftwareFlow(std::uint32_t bufferFull, std::uint32_t bufferResume,
                                        std::uint32_t options) {
  if (bufferFull < bufferResume || bufferFull > InQueueSize) return errBadArgument;
  Hold state(StateLock);
  GetDeviceSettings(DeviceSettings);
  // Options only add flags; a direction not asked for keeps its current setting, and
  // SoftwareFlowOff turns both off.
  if (options & sfReceiveFlow) {
    DeviceSettings.Flags |= dcbInX;
    DeviceSettings.XoffLim = static_cast<std::uint16_t>(InQueueSize - bufferFull);
    DeviceSettings.XonLim = static_cast<std::uint16_t>(bufferResume);
    DeviceSettings.XonChar = 17;
    DeviceSettings.XoffChar = 19;
  }
  if (options & sfTransmitFlow) {
    DeviceSettings.Flags |= dcbOutX;
    DeviceSettings.XonChar = 17;
    DeviceSettings.XoffChar = 19;
  }
  return WriteSettings();
}

int TApdBaseDispatcher::SoftwareFlowOff() {
  Hold state(StateLock);
  GetDeviceSettings(DeviceSettings);
  DeviceSettings.Flags &= ~(dcbInX | dcbOutX);
  return WriteSettings();
}

int TApdBaseDispatcher::SetFlowChars(char xonChar, char xoffChar) {
  Hold state(StateLock);
  GetDeviceSettings(DeviceSettings);
  DeviceSettings.XonChar = xonChar;
  DeviceSettings.XoffChar = xoffChar;
  return WriteSettings();
}

int TApdBaseDispatcher::GetFlowOptions(std::uint32_t& hwOptions, std::uint32_t& swOptions,
                                       char& xonChar, char& xoffChar) {
  Hold state(StateLock);
  const int r = GetDeviceSettings(DeviceSettings);
  const std::uint32_t flags = DeviceSettings.Flags;
  hwOptions = 0;
  // An option is reported only when its field holds the handshake value; plain enable or disable
  // modes report none.
  if ((flags & dcbDtrControlMask) == dcbDtrHandshake) hwOptions |= hfUseDtr;
  if ((flags & dcbRtsControlMask) == dcbRtsHandshake) hwOptions |= hfUseRts;
  if (flags & dcbOutxDsrFlow) hwOptions |= hfRequireDsr;
  if (flags & dcbOutxCtsFlow) hwOptions |= hfRequireCts;
  swOptions = 0;
  if (flags & dcbInX) swOptions |= sfReceiveFlow;
  if (flags & dcbOutX) swOptions |= sfTransmitFlow;
  xonChar = DeviceSettings.XonChar;
  xoffChar = DeviceSettings.XoffChar;
  return r < 0 ? r : 0;
}

int TApdBaseDispatcher::DriveDTR(bool on) {
  Hold state(StateLock);
  // While DTR handshaking owns the line this returns 1 and changes nothing; otherwise DtrLevel
  // records the wish even when the escape fails with errBadArgument.
  if (DtrHandshake) return 1;
  const int r = EscapeFunction(on ? escSetDtr : escClrDtr);
  DtrLevel = on;
  return r < 0 ? errBadArgument : 0;
}

int TApdBaseDispatcher::DriveRTS(bool on) {
  Hold state(StateLock);
  // The same rule as DriveDTR, for RTS.
  if (RtsHandshake) return 1;
  const int r = EscapeFunction(on ? escSetRts : escClrRts);
  RtsLevel = on;
  return r < 0 ? errBadArgument : 0;
}

int TApdBaseDispatcher::SwitchRS485(bool on) {
  Hold state(StateLock);
  Rs485Mode_ = on;
  // Without automatic toggling the UART base address is fetched for PutBlock's manual RTS raising;
  // a failed or zero lookup stores 0, and PutBlock then refuses with errBaseAddressNotSet.
  if (on && !AutoRtsToggle()) {
    const int address = EscapeFunction(escGetBaseAddress);
    UartBaseAddress = address > 0 ? static_cast<std::uint16_t>(address) : 0;
  }
  ApplyThreadPriorities();
  return 0;
}

int TApdBaseDispatcher::SetQueueSizes(std::uint32_t inSize, std::uint32_t outSize) {
  platform::SetLastError(0);
  // Errors map as in OpenPort's queue setup: the system error, or -1 when none was set.
  return SetupDeviceQueues(inSize, outSize) ? 0 : LastErrorCode(-1);
}

void TApdBaseDispatcher::SetOptionBits(std::uint32_t bits) {
  Hold state(StateLock);
  OptionBits_ |= bits;
}

void TApdBaseDispatcher::ClearOptionBits(std::uint32_t bits) {
  Hold state(StateLock);
  OptionBits_ &= ~bits;
}

// ---- Output ring

std::uint32_t TApdBaseDispatcher::OutputRingFill() const {
  // OutFull tells a full ring from an empty one, as both have head equal to tail; with size 100,
  // head 10 and tail 90 this gives 10 + 100 − 90 = 20 bytes queued.
  if (OutFull) return OutBufferSize;
  if (OutHead >= OutTail) return OutHead - OutTail;
  return OutHead + OutBufferSize - OutTail;
}

int TApdBaseDispatcher::QueueOutput(const std::uint8_t* data, std::uint32_t count) {
  {
    Hold output(OutputLock);
    // A block that does not fit whole is refused with 0 queued; nothing partial is written.
    if (OutBuffer.empty() || count > OutBufferSize - OutputRingFill()) return 0;
    // The copy wraps in up to two pieces: with size 100, head 95 and count 10, 5 bytes go to 95–99
    // and 5 to 0–4, leaving head at 5.
    const std::uint32_t first = std::min(count, OutBufferSize - OutHead);
    std::memcpy(OutBuffer.data() + OutHead, data, first);
    std::memcpy(OutBuffer.data(), data + first, count - first);
    OutHead = (OutHead + count) % OutBufferSize;
    if (count > 0 && OutHead == OutTail) OutFull = true;
  }
  // OutputReady is set after OutputLock is released.
  Events->OutputReady.Set();
  return static_cast<int>(count);
}

void TApdBaseDispatcher::ClearOutputRing() {
  Hold output(OutputLock);
  OutHead = OutTail = 0;
  OutFull = false;
}

int TApdBaseDispatcher::PutBlock(const void* data, std::uint32_t length) {
  // A zero length returns 0 before the port is checked.
  if (length == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  int result = 0;
  {
    Hold output(OutputLock);
    if (OutBuffer.empty()) return errCommNotOpen;
    // The status is refreshed first so that the free space is computed from a current ring fill; a
    // block larger than the free space is refused whole.
    RefreshStatus();
    const std::uint32_t space = OutBufferSize - OutputRingFill();
    if (length > space) return errOutputBufferTooSmall;
    if (Rs485Mode_ && !AutoRtsToggle()) {
      if (UartBaseAddress == 0) return errBaseAddressNotSet;
      // In manual RS-485 mode RTS is raised before the bytes are written.
      EscapeFunction(escSetRts);
    }
    // WriteDevice copies into the ring (QueueOutput), which marks the ring
    // full when the block fills it exactly.
    if (WriteDevice(bytes, length) <= 0) {
      RefreshStatus();
      result = errPutBlockFail;
    }
    // OutputSent is set even when the write failed.
    OutputSent = true;
  }
  // Log and trace entries are made under StateLock only after OutputLock is released, so this path
  // never holds both.
  Hold state(StateLock);
  if (Logging) AddLogEntry(dtDispatch, dstWriteCom, length, bytes, length);
  if (Tracing) {
    for (std::uint32_t i = 0; i < length; ++i) AddTraceEntry(kTraceTransmit, bytes[i]);
  }
  return result;
}

int TApdBaseDispatcher::FlushOutBuffer() { return FlushQueue(0); }

// ---- Input ring

std::uint32_t TApdBaseDispatcher::UnreadCount() const {
  // InputFull tells a full ring from an empty one, as both have head equal to tail.
  if (InputFull) return kInputBufferSize;
  return (InputHead + kInputBufferSize - InputTail) % kInputBufferSize;
}

std::uint32_t TApdBaseDispatcher::FillInputBuffer() {
  Hold input(InputLock);
  if (InputBuffer.empty()) return 0;
  // A full ring takes nothing; it only notes in DeviceHasMore whether the device still holds
  // bytes, and checks once until that flag is cleared.
  if (InputFull) {
    if (!DeviceHasMore) {
      RefreshStatus();
      Hold output(OutputLock);
      DeviceHasMore = CommStatus.InQueue > 0;
    }
    return 0;
  }
  RefreshStatus();
  std::uint32_t waiting = 0;
  {
    Hold output(OutputLock);
    waiting = CommStatus.InQueue;
  }
  if (waiting == 0) return 0;

  // If the ring held 100 bytes, with head 90 and tail 20: space is 30 and contiguous is 10; with
  // 25 waiting, 10 bytes are read at 90, and then up to 20 more at 0.
  const std::uint32_t space = kInputBufferSize - UnreadCount();
  const std::uint32_t contiguous =
      InputTail > InputHead ? InputTail - InputHead : kInputBufferSize - InputHead;
  const bool more = waiting > space;
  DeviceHasMore = more;
  // With a surplus, read exactly the free space; otherwise ask for all of it
  // and take what has arrived.
  const auto readInto = [this](std::uint32_t at, std::uint32_t count) {
    int got = ReadDevice(InputBuffer.data() + at, count);
    if (got < 0) {
      // A failed read goes to DeviceErrorHook and counts as 0 bytes; a read longer than asked is
      // clipped to count.
      DeviceErrorHook(-1);
      got = 0;
    }
    const auto n = static_cast<std::uint32_t>(std::min<int>(got, static_cast<int>(count)));
    Hold state(StateLock);
    if (Logging) AddLogEntry(dtDispatch, dstReadCom, n, InputBuffer.data() + at, n);
    return n;
  };
  const std::uint32_t wanted = more ? space : waiting;
  const std::uint32_t first = readInto(InputHead, contiguous);
  std::uint32_t total = first;
  InputHead = (InputHead + first) % kInputBufferSize;
  // The ring's start only for bytes the device reported beyond its end.
  if (first == contiguous && wanted > contiguous) {
    const std::uint32_t second = readInto(InputHead, space - contiguous);
    InputHead = (InputHead + second) % kInputBufferSize;
    total += second;
  }
  if (total > 0) {
    // The head meeting the tail after a read means the ring filled.
    InputFull = InputHead == InputTail;
    Hold state(StateLock);
    // ScanPending counts bytes the trigger scan has yet to see, capped at the ring size.
    ScanPending = std::min(ScanPending + total, kInputBufferSize);
    ArrivedSinceAvail = true;
  }
  return total;
}

bool TApdBaseDispatcher::CharReady() {
  Hold input(InputLock);
  if (InputBuffer.empty()) return false;
  // In a pass only the bytes beyond those already peeked count as ready.
  return PeekMode ? PeekCount < UnreadCount() : UnreadCount() > 0;
}

int TApdBaseDispatcher::GetChar(std::uint8_t& c) {
  {
    Hold input(InputLock);
    if (InputBuffer.empty()) return errBufferIsEmpty;
    if (!PeekMode) {
      if (UnreadCount() == 0) return errBufferIsEmpty;
      c = InputBuffer[InputTail];
      InputTail = NextIndex(InputTail);
      InputFull = false;
    } else {
      // In a pass the tail stays put: PeekCount 1 hands out the byte at the tail, 2 the next one,
      // and so on.
      if (PeekCount >= UnreadCount()) return errBufferIsEmpty;
      ++PeekCount;
      c = InputBuffer[(InputTail + PeekCount - 1) % kInputBufferSize];
    }
  }
  if (Tracing) {
    Hold state(StateLock);
    // Tracing is tested again under StateLock, as it may have changed while the lock was free.
    if (Tracing) AddTraceEntry(kTraceReceive, c);
  }
  return 0;
}

int TApdBaseDispatcher::GetBlock(std::uint8_t* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  {
    Hold input(InputLock);
    // In a pass the block starts after what this handler has read already,
    // and only PeekCount moves: the tail moves when the pass ends.
    const std::uint32_t skip = PeekMode ? PeekCount : 0;
    // Fewer than count bytes after the skip fails the whole call with errGetBlockFail, and nothing
    // is taken.
    if (InputBuffer.empty() || UnreadCount() - std::min(skip, UnreadCount()) < count) {
      return errGetBlockFail;
    }
    const std::uint32_t from = (InputTail + skip) % kInputBufferSize;
    const std::uint32_t first = std::min(count, kInputBufferSize - from);
    std::memcpy(buffer, InputBuffer.data() + from, first);
    std::memcpy(buffer + first, InputBuffer.data(), count - first);
    if (PeekMode) {
      PeekCount += count;
    } else {
      InputTail = (InputTail + count) % kInputBufferSize;
      InputFull = false;
    }
  }
  if (Tracing) {
    Hold state(StateLock);
    if (Tracing) {
      for (std::uint32_t i = 0; i < count; ++i) AddTraceEntry(kTraceReceive, buffer[i]);
    }
  }
  return 0;
}

int TApdBaseDispatcher::PeekChar(std::uint8_t& c, std::uint32_t n) {
  Hold input(InputLock);
  // n counts from 1 at the tail and ignores peek mode: n = 1 is the oldest unread byte, while 0 or
  // a value beyond the unread count gives errBufferIsEmpty.
  if (InputBuffer.empty() || n == 0 || n > UnreadCount()) return errBufferIsEmpty;
  c = InputBuffer[(InputTail + n - 1) % kInputBufferSize];
  return 0;
}

std::uint32_t TApdBaseDispatcher::InputUsed() {
  Hold input(InputLock);
  if (InputBuffer.empty()) return 0;
  const std::uint32_t unread = UnreadCount();
  // In a pass the bytes already peeked are not counted.
  return PeekMode ? unread - std::min(PeekCount, unread) : unread;
}

int TApdBaseDispatcher::FlushInBuffer() {
  Hold input(InputLock);
  const int r = FlushQueue(1);
  // Outside a pass the unread bytes are dropped by moving the tail to the head; in a pass the tail
  // must stay, so the unread count goes to PeekMax instead.
  if (!PeekMode) {
    InputTail = InputHead;
    PeekCount = 0;
  } else {
    PeekMax = UnreadCount();
  }
  InputFull = false;
  Hold state(StateLock);
  // Flushed bytes are not scanned for triggers any more.
  ScanPosition = InputHead;
  ScanPending = 0;
  ResetDataMatches();
  return r;
}

// ---- Line errors and modem status

int TApdBaseDispatcher::GetLineError() {
  constexpr std::uint32_t kErrors = leRxOverflow | leOverrun | leParity | leFraming;
  // Read and clear in one step: an error a status refresh adds meanwhile is
  // either seen here or stays for the next call.
  std::uint32_t bits = LineErrorBits.load();
  int code = 0;
  // Only one code is reported, in this order: overflow 1, overrun 2, parity 3, framing 4, and
  // break 9 only when none of those is set. The break bit is never cleared here, only by
  // CheckLineBreak; a failed exchange reloads bits and the code is chosen again.
  do {
    code = 0;
    if (bits & leRxOverflow) code = 1;
    else if (bits & leOverrun) code = 2;
    else if (bits & leParity) code = 3;
    else if (bits & leFraming) code = 4;
    else if (bits & leBreak) code = 9;
  } while (code != 0 && !LineErrorBits.compare_exchange_weak(bits, bits & ~kErrors));
  return code;
}

bool TApdBaseDispatcher::CheckLineBreak() {
  // Clears only the break bit and tells whether it was set.
  return (LineErrorBits.fetch_and(~leBreak) & leBreak) != 0;
}

std::uint8_t TApdBaseDispatcher::ReadModemStatus(std::uint8_t keepMask) {
  // The device's lines and the image change in one step, so a refresh on
  // the dispatch thread is neither undone by a stale read nor computed
  // against one.
  Hold state(StateLock);
  const std::uint32_t lines = GetModemStatus() & 0xF0;
  ModemStatus = (ModemStatus & 0x0F) | lines;
  // A ring seen since the last read sets msTrailingRi once, and the exchange clears RingSeen.
  if (RingSeen.exchange(false)) ModemStatus |= msTrailingRi;
  const auto result = static_cast<std::uint8_t>(ModemStatus);
  // The full image is returned and then only the keepMask bits stay: 0xF0 drops the change bits,
  // 0xFF keeps them.
  ModemStatus &= keepMask;
  return result;
}

void TApdBaseDispatcher::RefreshModemStatus() {
  Hold state(StateLock);
  const std::uint32_t old = ModemStatus;
  ReadModemStatus(0xFF);
  // Each line that changed sets its change bit four places lower, so a flip of bit 4 sets bit 0;
  // these bits add up until a read with a mask clears them.
  ModemStatus |= ((old ^ ModemStatus) & 0xF0) >> 4;
}

// ---- The port stopped working

void TApdBaseDispatcher::MarkDeviceGone() {
  // The exchange posts once per open, since OpenPort clears DeviceGone_.
  if (!DeviceGone_.exchange(true)) PostPortLost(dgDeviceGone);
}

void TApdBaseDispatcher::ReportThreadFault(const std::string& message) {
  {
    Hold state(StateLock);
    if (Logging) {
      AddLogEntry(dtThread, dstThreadExit, platform::GetCurrentThreadId(),
                  reinterpret_cast<const std::uint8_t*>(message.data()),
                  static_cast<std::uint32_t>(message.size()));
    }
  }
  // Each fault is logged, but it is posted once per open, since OpenPort clears ThreadFaulted.
  if (!ThreadFaulted.exchange(true)) PostPortLost(dgThreadFault);
}

void TApdBaseDispatcher::PostPortLost(WPARAM reason) {
  std::vector<HWND> windows;
  {
    Hold state(StateLock);
    // The windows are copied under StateLock and posted outside it; deleted handlers are skipped.
    for (const TWindowHandler& handler : WindowHandlers) {
      if (!handler.Deleted) windows.push_back(handler.Window);
    }
  }
  // The registry index goes in the high word of lParam, where the notify window procedure reads it
  // back with HighWord to find this dispatcher; wParam carries the reason.
  const auto lParam = static_cast<LPARAM>(static_cast<std::uint32_t>(RegistryIndex_) << 16);
  for (HWND window : windows) platform::PostMessage(window, msgDeviceGone, reason, lParam);
}

}  // namespace vk
