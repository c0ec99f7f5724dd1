#include "dispatcher/win32_dispatcher.h"

#include "dispatcher/port_map.h"
#include "errors/error_codes.h"
#include "platform/clock.h"
#include "platform/syserror.h"

namespace vk {
namespace {

namespace p = vk::platform;

// What a freshly opened Linux serial device holds besides its termios: binary
// mode, and DTR and RTS raised by the open.
TDeviceControlBlock InitialBlock() {
  TDeviceControlBlock block;
  block.Flags = dcbBinary | dcbDtrEnable | dcbRtsEnable;
  return block;
}

}  // namespace

std::optional<SerialLineSettings> LineSettingsOfBlock(const TDeviceControlBlock& block) {
  SerialLineSettings s;
  s.baud = BaudFromCode(block.BaudRate);
  if (s.baud == 0 || block.ByteSize < 5 || block.ByteSize > 8 || block.Parity > 4 ||
      block.StopBits > kTwoStopBits) {
    return std::nullopt;
  }
  s.dataBits = block.ByteSize;
  s.parity = block.Parity;
  s.stopBits = block.StopBits;
  s.hardwareFlow = (block.Flags & dcbOutxCtsFlow) != 0 ||
                   (block.Flags & dcbRtsControlMask) == dcbRtsHandshake;
  s.xonXoffOut = (block.Flags & dcbOutX) != 0;
  s.xonXoffIn = (block.Flags & dcbInX) != 0;
  s.xonChar = static_cast<std::uint8_t>(block.XonChar);
  s.xoffChar = static_cast<std::uint8_t>(block.XoffChar);
  return s;
}

TDeviceControlBlock BlockOfLineSettings(const SerialLineSettings& s, const TDeviceControlBlock& kept) {
  TDeviceControlBlock block = kept;
  block.BaudRate = s.baud;
  block.ByteSize = s.dataBits;
  block.Parity = s.parity;
  block.StopBits = s.stopBits;
  block.Flags |= dcbBinary;
  bool rtsHandshake = (block.Flags & dcbRtsControlMask) == dcbRtsHandshake;
  if (s.hardwareFlow) {
    // CRTSCTS set by someone else: both halves of it are on.
    if ((block.Flags & dcbOutxCtsFlow) == 0 && !rtsHandshake) {
      block.Flags = (block.Flags & ~dcbRtsControlMask) | dcbOutxCtsFlow | dcbRtsHandshake;
    }
  } else {
    block.Flags &= ~dcbOutxCtsFlow;
    if (rtsHandshake) block.Flags = (block.Flags & ~dcbRtsControlMask) | dcbRtsEnable;
  }
  block.Flags = (block.Flags & ~(dcbOutX | dcbInX)) | (s.xonXoffOut ? dcbOutX : 0) |
                (s.xonXoffIn ? dcbInX : 0);
  block.XonChar = static_cast<char>(s.xonChar);
  block.XoffChar = static_cast<char>(s.xoffChar);
  return block;
}

TApdWin32Dispatcher::TApdWin32Dispatcher(TComponent* owner, SerialIoctl& ioctl)
    : TApdBaseDispatcher(owner), device_(ioctl) {}

TApdWin32Dispatcher::~TApdWin32Dispatcher() {
  DestroyDispatcher();
  FinishDeferredClose();
  device_.Close();
}

int TApdWin32Dispatcher::EscapeFunction(int code) {
  std::uint32_t err = 0;
  switch (code) {
    case escSetRts: err = device_.SetRts(true); break;
    case escClrRts: err = device_.SetRts(false); break;
    case escSetDtr: err = device_.SetDtr(true); break;
    case escClrDtr: err = device_.SetDtr(false); break;
    case escGetBaseAddress: return 0;  // no I/O-port UART access on Linux
    default: err = p::ERROR_INVALID_FUNCTION; break;
  }
  return CodeOfSystemError(err);
}

int TApdWin32Dispatcher::FlushQueue(int which) {
  if (which != 0) return CodeOfSystemError(device_.Purge(true, false));
  // The writer drops a write in progress (AbandonWrite) and answers; the ring
  // is emptied, then the device's transmit queue.
  FlushOutputRing();
  return CodeOfSystemError(device_.Purge(false, true));
}

std::uint32_t TApdWin32Dispatcher::ReadStatus(TComStat& status) {
  // Runs under OutputLock (every status refresh takes it), so it must not
  // report a vanished device: that takes StateLock, which never nests inside
  // OutputLock. Nothing here can find the device gone anyway; the reads,
  // writes and event waits that can report it themselves, holding no lock
  // but InputLock.
  std::uint32_t errors = device_.TakeLineErrors();
  status.Flags = 0;
  status.InQueue = device_.InputQueued();
  {
    platform::CriticalSectionLock lock(OutputLock);
    status.OutQueue = OutputRingFill();
  }
  return errors;
}

int TApdWin32Dispatcher::DeviceErrorHook(int) { return 0; }

int TApdWin32Dispatcher::GetDeviceSettings(TDeviceControlBlock& block) {
  auto s = device_.ReadSettings();
  if (!s) return -1;
  block = BlockOfLineSettings(*s, written_);
  return 0;
}

int TApdWin32Dispatcher::ReadDevice(std::uint8_t* buffer, std::uint32_t count) {
  std::uint32_t n = device_.Read(buffer, count);
  NoteIfGone();
  return static_cast<int>(n);
}

int TApdWin32Dispatcher::SetDeviceSettings(const TDeviceControlBlock& block) {
  auto s = LineSettingsOfBlock(block);
  if (!s) {
    p::SetLastError(p::ERROR_INVALID_PARAMETER);
    return CodeOfSystemError(p::ERROR_INVALID_PARAMETER);
  }
  if (std::uint32_t err = device_.ApplySettings(*s); err != 0) {
    p::SetLastError(err);
    return CodeOfSystemError(err);
  }
  // RTS toggle is RS-485 mode, which the driver does where it can; on a
  // device without it the transceiver must switch direction by itself.
  bool rs485 = (block.Flags & dcbRtsControlMask) == dcbRtsToggle;
  if (rs485 != rs485_ && device_.SetRs485(rs485) == 0) rs485_ = rs485;
  written_ = block;
  return 0;
}

int TApdWin32Dispatcher::WriteDevice(const std::uint8_t* data, std::uint32_t count) {
  return QueueOutput(data, count);
}

bool TApdWin32Dispatcher::WaitDeviceEvent(std::uint32_t& mask) {
  bool ok = device_.WaitEvents(mask);
  NoteIfGone();
  return ok;
}

bool TApdWin32Dispatcher::SetupDeviceQueues(std::uint32_t, std::uint32_t) {
  // The first call after the open readies the device; OpenDevice alone
  // leaves its settings as they were.
  if (!device_.IsOpen()) return true;
  if (const std::uint32_t error = device_.TakeIntoUse(); error != 0) {
    p::SetLastError(error);
    return false;
  }
  return true;
}

void TApdWin32Dispatcher::ReleaseBuffers() {
  TApdBaseDispatcher::ReleaseBuffers();
  // The threads have ended (or the caller is the ending dispatch thread,
  // done with the device): the descriptor can go now.
  FinishDeferredClose();
}

int TApdWin32Dispatcher::OpenDevice(const char* name, std::uint32_t, std::uint32_t) {
  std::optional<int> n = name != nullptr ? ParseComName(name) : std::nullopt;
  std::optional<std::string> path = n ? ResolveComNumber(*n) : std::nullopt;
  if (!path) {
    p::SetLastError(p::ERROR_FILE_NOT_FOUND);
    return -1;
  }
  return OpenDevicePath(*path);
}

int TApdWin32Dispatcher::OpenDevicePath(const std::string& path) {
  FinishDeferredClose();
  return Opened(device_.Claim(path));
}

int TApdWin32Dispatcher::AdoptDevice(int fd) {
  FinishDeferredClose();
  return Opened(device_.Adopt(fd));
}

int TApdWin32Dispatcher::Opened(std::uint32_t error) {
  if (error != 0) {
    p::SetLastError(error);
    return -1;
  }
  written_ = InitialBlock();
  rs485_ = false;
  DeviceGone_ = false;
  DeviceHandle_ = device_.fd();
  return device_.fd();
}

int TApdWin32Dispatcher::CloseDevice() {
  RequestThreadsStop();
  device_.CancelWrites();
  DeviceHandle_ = -1;
  if (ThreadsRunning()) {
    device_.Release();
    std::lock_guard<std::mutex> lock(closeMutex_);
    closeDeferred_ = true;
    return 0;
  }
  return device_.Close() ? 0 : -1;
}

void TApdWin32Dispatcher::FinishDeferredClose() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closeDeferred_) device_.Close();
  closeDeferred_ = false;
}

int TApdWin32Dispatcher::YieldDevice() {
  platform::Sleep(0);
  return 0;
}

void TApdWin32Dispatcher::SetDeviceEventMask(std::uint32_t mask) { device_.SetEventMask(mask); }

int TApdWin32Dispatcher::WriteRun(const std::uint8_t* data, std::uint32_t count) {
  int result = device_.Write(data, count);
  NoteIfGone();
  return result;
}

void TApdWin32Dispatcher::AbandonWrite() { device_.CancelWrites(); }

void TApdWin32Dispatcher::ResumeWrites() { device_.ResumeWrites(); }

std::uint32_t TApdWin32Dispatcher::GetModemStatus() { return device_.ModemLines(); }

// Called right after each device call that can find the device gone, by the
// thread that made it, with no dispatcher lock held but InputLock (the fill).
void TApdWin32Dispatcher::NoteIfGone() {
  if (device_.IsGone() && !IsDeviceGone()) MarkDeviceGone();
}

TApdTAPI32Dispatcher::TApdTAPI32Dispatcher(TComponent* owner, int deviceHandle)
    : TApdWin32Dispatcher(owner), givenHandle_(deviceHandle) {}

TApdTAPI32Dispatcher::~TApdTAPI32Dispatcher() { DestroyDispatcher(); }

int TApdTAPI32Dispatcher::OpenDevice(const char*, std::uint32_t, std::uint32_t) {
  if (givenHandle_ == 0) {
    p::SetLastError(static_cast<std::uint32_t>(-errCommNotOpen));
    return errCommNotOpen;
  }
  int handle = AdoptDevice(givenHandle_);
  if (handle < 0) CloseDevice();
  return handle;
}

}  // namespace vk
