#pragma once
// TApdWin32Dispatcher: the serial device layer of the dispatcher. The name is
// the one the port component asks for; underneath it is a Linux terminal
// device (SerialDevice) reached through the port map.
//
// How the device operations are provided on Linux:
// - OpenDevice("\\.\COM<n>") resolves n through the port map and opens the
//   device exclusively, and nothing more: its settings stay as they were
//   until the open sequence writes them, so a probe that opens and closes
//   leaves the port alone. Failure: -1 with the system error in
//   platform::GetLastError(): 2 no such port, 5 held by another program,
//   kErrorDevicePermission no permission (its text names group "dialout").
// - The control block maps onto termios: baud (standard rates by constant,
//   others through termios2), byte size, parity incl. mark and space, stop
//   bits (1.5 is CSTOPB, which a UART honours with 5 data bits), CTS output
//   flow or RTS handshake -> CRTSCTS (Linux ties the two together), XON/XOFF
//   in either direction with the flow characters, RTS toggle -> the driver's
//   RS-485 mode. Kept in the block only, as Linux has no switch for them:
//   DSR output flow, DTR handshake, DSR sensitivity, the XON/XOFF limits,
//   parity checking, null discarding and "transmit continues after XOFF".
// - SetupDeviceQueues readies the device the first time after an open (raw
//   mode, wake-up descriptors; the settings found are restored on close);
//   the queue sizes have no effect: the kernel's queues have fixed sizes
//   (about 4 KB for output, 4 KB upwards for input on a UART).
// - EscapeFunction drives DTR and RTS (TIOCMBIS/TIOCMBIC; a device without
//   modem lines ignores it); the base-address query answers 0 (none).
// - Closing while the threads still run releases the locks and the settings
//   at once but keeps the descriptor until the threads have ended
//   (ReleaseBuffers), so no thread ever polls a closed or reused descriptor.
// - A device that goes away is reported through MarkDeviceGone.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "dispatcher/dispatcher.h"
#include "dispatcher/serial_device.h"

namespace vk {

class TApdWin32Dispatcher : public TApdBaseDispatcher {
 public:
  // `ioctl` carries the device's ioctl requests (a test's UART); it must
  // outlive the dispatcher.
  explicit TApdWin32Dispatcher(TComponent* owner, SerialIoctl& ioctl = SystemIoctl());
  ~TApdWin32Dispatcher() override;

  int EscapeFunction(int code) override;
  int FlushQueue(int which) override;
  std::uint32_t ReadStatus(TComStat& status) override;
  int DeviceErrorHook(int code) override;
  int GetDeviceSettings(TDeviceControlBlock& block) override;
  int ReadDevice(std::uint8_t* buffer, std::uint32_t count) override;
  int SetDeviceSettings(const TDeviceControlBlock& block) override;
  int WriteDevice(const std::uint8_t* data, std::uint32_t count) override;
  bool WaitDeviceEvent(std::uint32_t& mask) override;
  bool SetupDeviceQueues(std::uint32_t inSize, std::uint32_t outSize) override;
  void ReleaseBuffers() override;
  int OpenDevice(const char* name, std::uint32_t inSize, std::uint32_t outSize) override;
  int CloseDevice() override;
  int YieldDevice() override;
  void SetDeviceEventMask(std::uint32_t mask) override;
  int WriteRun(const std::uint8_t* data, std::uint32_t count) override;
  void AbandonWrite() override;
  void ResumeWrites() override;
  std::uint32_t GetModemStatus() override;

  // Bytes the device has taken but not yet sent (beyond the output ring).
  std::uint32_t DeviceOutputQueued() const { return device_.OutputQueued(); }

 protected:
  // Opens the device at a path (the port map's answer), or takes over an
  // open descriptor; the handle, or -1 with the system error set.
  int OpenDevicePath(const std::string& path);
  int AdoptDevice(int fd);

 private:
  int Opened(std::uint32_t error);
  void NoteIfGone();
  void FinishDeferredClose();

  SerialDevice device_;
  // Control-block fields termios cannot hold, as last written.
  TDeviceControlBlock written_;
  bool rs485_ = false;
  std::mutex closeMutex_;
  bool closeDeferred_ = false;  // guarded by closeMutex_
};

// The variant for a device some other component opened already; only the
// opening differs. A zero handle fails with errCommNotOpen.
class TApdTAPI32Dispatcher : public TApdWin32Dispatcher {
 public:
  TApdTAPI32Dispatcher(TComponent* owner, int deviceHandle);
  // The threads call the device operations through this object's type: they
  // end before any part of it goes.
  ~TApdTAPI32Dispatcher() override;
  int OpenDevice(const char* name, std::uint32_t inSize, std::uint32_t outSize) override;

 private:
  int givenHandle_;
};

// The control block <-> line settings mapping (exposed for tests).
// A block with a value termios cannot express gives nothing.
std::optional<SerialLineSettings> LineSettingsOfBlock(const TDeviceControlBlock& block);
// The block for what the device holds; `kept` supplies the fields termios
// cannot hold.
TDeviceControlBlock BlockOfLineSettings(const SerialLineSettings& s, const TDeviceControlBlock& kept);

}  // namespace vk
