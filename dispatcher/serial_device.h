#pragma once
// One open Linux serial device: the system half of the device layer.
//
// Principles of operation
// - Open is exclusive: open(O_RDWR|O_NOCTTY|O_NONBLOCK), then flock(LOCK_EX|
//   LOCK_NB) (another process holding the port, also root) and TIOCEXCL
//   (further opens by others); both are released by Close. Claiming the
//   device stops there; taking it into use switches it to raw mode, and
//   Close restores the termios found then.
// - Failures are system error numbers in the Windows numbering the engine
//   uses: 2 no such device, 5 held by another program, kErrorDevicePermission
//   when the user may not open the device (not "in use": the text tells the
//   operator how to get access).
// - Reads never block: they return what has arrived.
// - WaitEvents blocks in poll() on the device and a wake-up descriptor and
//   reports device events in the engine's numbering (received data, modem
//   line changes, break, line errors). SetEventMask(0) wakes it, as clearing
//   the event mask does on the system the engine was written for.
// - "Received data" is reported when bytes arrive, not while unread bytes
//   merely sit in the device (poll is level-triggered; a full input ring
//   would otherwise make the event and dispatch threads chase each other).
// - A hung-up device (unplugged adapter, closed pseudo-terminal master) makes
//   poll() report POLLHUP and read() return 0 or EIO forever. The device is
//   then marked gone; waits and writes on a gone device fail at once instead
//   of spinning, and Close still completes.
// - Modem lines and line-error counters come from TIOCMGET and TIOCGICOUNT.
//   Drivers that answer ENOTTY/EINVAL (pseudo-terminals) do not support them:
//   the lines read as all off and no such events occur; that is no failure.
//   Where they are supported, poll() cannot wake on a line change, so the wait
//   looks at them every kModemPollMs.
// - Its ioctl requests go through a SerialIoctl (serial_ioctl.h).
// - Thread use: WaitEvents on the event thread, Read on the dispatch thread,
//   Write on the writer thread, the rest on any thread; the flags shared
//   between them are atomics.

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "dispatcher/dispatcher.h"
#include "dispatcher/serial_ioctl.h"
#include "dispatcher/serial_termios.h"
#include "platform/syserror.h"

namespace vk {

// The device exists but the user lacks the permission: a system error number
// of its own, whose text tells the operator how to get access (group
// "dialout"), instead of the "in use" of access denied.
inline constexpr std::uint32_t kErrorDevicePermission = platform::ERROR_DEVICE_PERMISSION;

// Events, modem lines and line errors are reported in the engine's numbering
// (ev*, ms*, le* of dispatcher.h); Write answers kWriteAbandoned when
// CancelWrites stopped it.

// The system error number for an errno met while opening a device.
std::uint32_t DeviceOpenError(int err);

class SerialDevice {
 public:
  static constexpr int kModemPollMs = 20;
  // While unread bytes wait in the device and nothing new arrives, the wait
  // looks for new bytes this often instead of waking on the old ones.
  static constexpr int kBacklogPollMs = 10;

  // Every ioctl request goes through `ioctl` (a test's UART), which must
  // outlive the device.
  explicit SerialDevice(SerialIoctl& ioctl = SystemIoctl()) : io_(ioctl) {}
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Claim, then TakeIntoUse: 0, or a system error number; on failure
  // nothing stays open.
  std::uint32_t Open(const std::string& path);
  // Opens the device exclusively and nothing more: its settings stay as they
  // are (a port probe opens, checks and closes). 0 or a system error number;
  // on failure nothing stays open.
  std::uint32_t Claim(const std::string& path);
  // Readies a claimed device for the engine: raw mode (Release puts the
  // settings found here back), the wake-up descriptors and what the driver
  // supports. Once per open; later calls do nothing. 0 or a system error
  // number (the device then stays claimed, its settings unchanged).
  std::uint32_t TakeIntoUse();
  // Takes over a descriptor someone else opened (no locking of our own) and
  // takes it into use; 0 or a system error number (the descriptor is then
  // left open).
  std::uint32_t Adopt(int fd);
  // Releases the exclusive locks and restores the original settings but
  // keeps the descriptor, so that threads still ending never meet a closed
  // (or reused) descriptor; Close finishes.
  void Release();
  // Release, then close. True when the descriptor closed cleanly (or
  // nothing was open). No other thread may be using the device.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool IsGone() const { return gone_.load(std::memory_order_acquire); }

  // ---- Data
  // Bytes read (0 when nothing has arrived or the device is gone).
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t count);
  // The whole run; waits (poll for POLLOUT) while the device is full.
  // count, kWriteAbandoned, or a negated system error (the run is lost).
  int Write(const std::uint8_t* data, std::uint32_t count);
  // Makes a blocked or later Write return kWriteAbandoned until ResumeWrites.
  void CancelWrites();
  void ResumeWrites();
  std::uint32_t InputQueued() const;   // bytes waiting in the receive queue
  std::uint32_t OutputQueued() const;  // bytes the driver has not sent yet
  // tcflush of either direction: 0 or a system error number.
  std::uint32_t Purge(bool input, bool output);

  // ---- Events
  // Sets the events WaitEvents reports. A wait in progress then returns true
  // with mask 0; clearing the mask (0) also ends the next wait if none is in
  // progress, so that a thread told to stop never blocks again.
  void SetEventMask(std::uint32_t mask);
  // Blocks until an event in the mask occurs (mask = what occurred) or the
  // mask changes (mask = 0). False when the device is gone or unusable.
  bool WaitEvents(std::uint32_t& mask);

  // ---- Lines and settings
  std::uint32_t ModemLines() const;      // ms* line bits; 0 where unsupported
  bool ModemLinesSupported() const { return modemSupported_; }
  // Raises or drops DTR or RTS: 0 or a system error; 0 where unsupported.
  std::uint32_t SetDtr(bool on);
  std::uint32_t SetRts(bool on);
  // RS-485 half-duplex through the driver (TIOCSRS485): RTS on while sending.
  std::uint32_t SetRs485(bool on);
  // le* bits for errors and breaks counted since the last call.
  std::uint32_t TakeLineErrors();
  // Writes the line settings: 0 or a system error; on failure the device
  // keeps its previous settings.
  std::uint32_t ApplySettings(const SerialLineSettings& settings);
  std::optional<SerialLineSettings> ReadSettings() const;

 private:
  struct Counters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0;
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  };
  std::optional<Counters> ReadCounters() const;
  std::uint32_t SetModemLine(int bit, bool on);
  void MarkGone() { gone_.store(true, std::memory_order_release); }

  SerialIoctl& io_;
  int fd_ = -1;
  // The wake-up descriptors live as long as the object, so that a late
  // SetEventMask or CancelWrites (a thread being stopped after the close)
  // never meets a closed or reused descriptor.
  int eventWake_ = -1;  // eventfd: SetEventMask wakes WaitEvents
  int writeWake_ = -1;  // eventfd: CancelWrites wakes Write
  bool locked_ = false;  // flock and TIOCEXCL are ours to release
  termios original_{};
  bool haveOriginal_ = false;
  bool inUse_ = false;  // TakeIntoUse done since the open
  bool modemSupported_ = false;
  bool countersSupported_ = false;

  std::atomic<bool> gone_{false};
  std::atomic<bool> abandonWrites_{false};
  std::atomic<std::uint32_t> eventMask_{0};
  std::atomic<int> waiters_{0};  // WaitEvents calls in progress
  // Receive-queue fill when data was last reported (0 after each read).
  std::atomic<std::uint32_t> rxReported_{0};
  // Event-side snapshots (touched only by WaitEvents).
  std::uint32_t lastLines_ = 0;
  Counters lastEventCounters_{};
  // Error-side snapshot for TakeLineErrors (called from several threads).
  std::mutex errorsMutex_;
  Counters lastErrorCounters_{};
};

}  // namespace vk
