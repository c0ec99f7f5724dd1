#include "dispatcher/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "errors/error_codes.h"
#include "platform/syserror.h"

namespace vk {
namespace {

namespace p = vk::platform;

// "The driver has no such request": pseudo-terminals and some USB drivers.
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL; }

// The device vanished under an open descriptor.
bool GoneError(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }

void Drain(int eventFd) {
  std::uint64_t value;
  while (::read(eventFd, &value, sizeof value) == sizeof value) {
  }
}

void Signal(int eventFd) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

}  // namespace

std::uint32_t DeviceOpenError(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTTY:  // not a terminal device: no serial port there
      return p::ERROR_FILE_NOT_FOUND;
    case EBUSY:        // TIOCEXCL of another program
    case EWOULDBLOCK:  // flock of another program
      return p::ERROR_ACCESS_DENIED;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorDevicePermission;
    default:
      return p::SystemErrorFromErrno(err);
  }
}

std::uint32_t SerialDevice::Claim(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DeviceOpenError(errno);
  int err = 0;
  if (!::isatty(fd)) {
    err = ENOTTY;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
  } else if (io_.Ioctl(fd, TIOCEXCL, nullptr) != 0 && !Unsupported(errno)) {
    err = errno;
    ::flock(fd, LOCK_UN);
  }
  if (err != 0) {
    ::close(fd);
    return DeviceOpenError(err);
  }
  locked_ = true;
  fd_ = fd;
  return 0;
}

std::uint32_t SerialDevice::Open(const std::string& path) {
  if (std::uint32_t failed = Claim(path); failed != 0) return failed;
  if (std::uint32_t failed = TakeIntoUse(); failed != 0) {
    Close();
    return failed;
  }
  return 0;
}

std::uint32_t SerialDevice::Adopt(int fd) {
  Close();
  if (fd < 0 || !::isatty(fd)) return p::ERROR_INVALID_HANDLE;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return p::SystemErrorFromErrno(errno);
  }
  fd_ = fd;
  if (std::uint32_t failed = TakeIntoUse(); failed != 0) {
    fd_ = -1;  // not ours to close
    return failed;
  }
  return 0;
}

// Raw mode, the wake-up descriptors and what the driver supports.
std::uint32_t SerialDevice::TakeIntoUse() {
  if (fd_ < 0) return p::ERROR_INVALID_HANDLE;
  if (inUse_) return 0;
  gone_ = false;
  abandonWrites_ = false;
  eventMask_ = 0;
  rxReported_ = 0;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return DeviceOpenError(errno);
  termios original = t;
  SetRawMode(t);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return DeviceOpenError(errno);
  if (eventWake_ < 0) eventWake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (writeWake_ < 0) writeWake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventWake_ < 0 || writeWake_ < 0) {
    int err = errno;
    ::tcsetattr(fd_, TCSANOW, &original);
    return DeviceOpenError(err);
  }
  // Wake-ups left from the previous open must not end the first wait.
  Drain(eventWake_);
  Drain(writeWake_);
  original_ = original;
  haveOriginal_ = true;
  inUse_ = true;
  int lines = 0;
  modemSupported_ = io_.Ioctl(fd_, TIOCMGET, &lines) == 0;
  lastLines_ = ModemLines();
  auto counters = ReadCounters();
  countersSupported_ = counters.has_value();
  if (counters) lastEventCounters_ = lastErrorCounters_ = *counters;
  return 0;
}

void SerialDevice::Release() {
  if (fd_ < 0) return;
  if (haveOriginal_) ::tcsetattr(fd_, TCSANOW, &original_);
  haveOriginal_ = false;
  if (locked_) {
    io_.Ioctl(fd_, TIOCNXCL, nullptr);
    ::flock(fd_, LOCK_UN);
  }
  locked_ = false;
}

SerialDevice::~SerialDevice() {
  Close();
  if (eventWake_ >= 0) ::close(eventWake_);
  if (writeWake_ >= 0) ::close(writeWake_);
}

bool SerialDevice::Close() {
  if (fd_ < 0) return true;
  Release();
  bool ok = ::close(fd_) == 0;
  fd_ = -1;
  inUse_ = false;
  modemSupported_ = countersSupported_ = false;
  return ok;
}

std::uint32_t SerialDevice::Read(std::uint8_t* buffer, std::uint32_t count) {
  // Whatever stays behind in the device counts as unreported again, so the
  // next event wait announces it rather than waiting for fresh bytes.
  rxReported_.store(0, std::memory_order_relaxed);
  if (fd_ < 0 || count == 0) return 0;
  // A tty hands out at most one line-discipline buffer per read(); taking
  // what has arrived meanwhile too lets one notification carry up to the
  // whole free ring instead of a fixed slice.
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(fd_, buffer + total, count - total);
    if (n > 0) {
      total += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more now. A hang-up (0 from a tty) or a device error met after
    // some bytes is seen again, and reported, by the next read.
    if (total == 0 && (n == 0 || GoneError(errno))) MarkGone();
    break;
  }
  return total;
}

int SerialDevice::Write(const std::uint8_t* data, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    if (abandonWrites_.load(std::memory_order_acquire)) return kWriteAbandoned;
    if (IsGone() || fd_ < 0) return CodeOfSystemError(p::ERROR_GEN_FAILURE);
    ssize_t n = ::write(fd_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The "pending write": the device is full; wait until it takes more
      // or a flush abandons the run.
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {writeWake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
        return CodeOfSystemError(p::SystemErrorFromErrno(errno));
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        MarkGone();
        return CodeOfSystemError(p::ERROR_GEN_FAILURE);
      }
      // A wake-up that a racing ResumeWrites left behind must not keep the
      // descriptor readable (and this loop turning).
      if ((fds[1].revents & POLLIN) && !abandonWrites_.load(std::memory_order_acquire)) {
        Drain(writeWake_);
      }
      continue;
    }
    int err = n == 0 ? EIO : errno;
    if (GoneError(err)) MarkGone();
    return CodeOfSystemError(p::SystemErrorFromErrno(err));
  }
  return static_cast<int>(count);
}

void SerialDevice::CancelWrites() {
  abandonWrites_.store(true, std::memory_order_release);
  if (writeWake_ >= 0) Signal(writeWake_);
}

void SerialDevice::ResumeWrites() {
  if (writeWake_ >= 0) Drain(writeWake_);
  abandonWrites_.store(false, std::memory_order_release);
}

std::uint32_t SerialDevice::InputQueued() const {
  int n = 0;
  if (fd_ < 0 || io_.Ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t SerialDevice::OutputQueued() const {
  int n = 0;
  if (fd_ < 0 || io_.Ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t SerialDevice::Purge(bool input, bool output) {
  if (fd_ < 0) return p::ERROR_INVALID_HANDLE;
  if (!input && !output) return 0;
  int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  if (input) rxReported_.store(0, std::memory_order_relaxed);
  if (::tcflush(fd_, which) == 0 || IsGone()) return 0;
  return p::SystemErrorFromErrno(errno);
}

void SerialDevice::SetEventMask(std::uint32_t mask) {
  // A wait in progress completes on any change; a wait that starts later is
  // not disturbed by an earlier non-zero change. Clearing always leaves the
  // wake-up pending, so a wait that starts just after a close still ends.
  eventMask_.store(mask);
  if (eventWake_ >= 0 && (mask == 0 || waiters_.load() > 0)) Signal(eventWake_);
}

bool SerialDevice::WaitEvents(std::uint32_t& mask) {
  constexpr std::uint32_t kModemEvents = evCts | evDsr | evRlsd | evRing;
  constexpr std::uint32_t kErrorEvents = evBreak | evErr;
  struct Waiting {
    std::atomic<int>& count;
    explicit Waiting(std::atomic<int>& c) : count(c) { ++count; }
    ~Waiting() { --count; }
  } waiting(waiters_);
  bool backlog = false;  // unread bytes sit in the device, none new
  for (;;) {
    if (fd_ < 0 || IsGone()) return false;
    std::uint32_t wanted = eventMask_.load();
    bool watchData = (wanted & evRxChar) != 0 && !backlog;
    bool lookAtLines = ((wanted & kModemEvents) != 0 && modemSupported_) ||
                       ((wanted & kErrorEvents) != 0 && countersSupported_);
    int timeout = -1;
    if (backlog) timeout = kBacklogPollMs;
    if (lookAtLines) timeout = timeout < 0 ? kModemPollMs : std::min(timeout, kModemPollMs);

    // The device stays in the set even when data is not watched, so that a
    // hang-up is still seen; events 0 still reports POLLHUP and POLLERR.
    pollfd fds[2] = {{eventWake_, POLLIN, 0}, {fd_, static_cast<short>(watchData ? POLLIN : 0), 0}};
    int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) {
      Drain(eventWake_);
      mask = 0;
      return true;
    }
    std::uint32_t occurred = 0;
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Let the dispatch thread take what the device still holds; the next
      // wait fails.
      MarkGone();
      mask = evRxChar & wanted;
      return true;
    }
    if ((wanted & evRxChar) != 0) {
      std::uint32_t queued = InputQueued();
      std::uint32_t reported = rxReported_.load(std::memory_order_relaxed);
      if (queued > reported) {
        occurred |= evRxChar;
        rxReported_.store(queued, std::memory_order_relaxed);
        backlog = false;
      } else {
        if (queued < reported) rxReported_.store(queued, std::memory_order_relaxed);
        backlog = queued > 0;
      }
    }
    if ((wanted & kModemEvents) != 0 && modemSupported_) {
      std::uint32_t lines = ModemLines();
      std::uint32_t changed = lines ^ lastLines_;
      lastLines_ = lines;
      if (changed & msCts) occurred |= evCts;
      if (changed & msDsr) occurred |= evDsr;
      if (changed & msDcd) occurred |= evRlsd;
      if ((changed & msRing) && (lines & msRing)) occurred |= evRing;
    }
    if ((wanted & kErrorEvents) != 0 && countersSupported_) {
      if (auto c = ReadCounters()) {
        if (c->brk != lastEventCounters_.brk) occurred |= evBreak;
        if (c->frame != lastEventCounters_.frame || c->overrun != lastEventCounters_.overrun ||
            c->parity != lastEventCounters_.parity ||
            c->bufOverrun != lastEventCounters_.bufOverrun) {
          occurred |= evErr;
        }
        // Line changes counted between two looks still count as a change.
        if (c->cts != lastEventCounters_.cts) occurred |= evCts & wanted;
        if (c->dsr != lastEventCounters_.dsr) occurred |= evDsr & wanted;
        if (c->dcd != lastEventCounters_.dcd) occurred |= evRlsd & wanted;
        if (c->rng != lastEventCounters_.rng) occurred |= evRing & wanted;
        lastEventCounters_ = *c;
      }
    }
    occurred &= wanted;
    if (occurred != 0) {
      mask = occurred;
      return true;
    }
  }
}

std::uint32_t SerialDevice::ModemLines() const {
  int lines = 0;
  if (fd_ < 0 || !modemSupported_ || io_.Ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
  std::uint32_t status = 0;
  if (lines & TIOCM_CTS) status |= msCts;
  if (lines & TIOCM_DSR) status |= msDsr;
  if (lines & TIOCM_RI) status |= msRing;
  if (lines & TIOCM_CD) status |= msDcd;
  return status;
}

std::uint32_t SerialDevice::SetModemLine(int bit, bool on) {
  if (fd_ < 0) return p::ERROR_INVALID_HANDLE;
  if (io_.Ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return 0;
  if (Unsupported(errno) || IsGone()) return 0;
  return p::SystemErrorFromErrno(errno);
}

std::uint32_t SerialDevice::SetDtr(bool on) { return SetModemLine(TIOCM_DTR, on); }
std::uint32_t SerialDevice::SetRts(bool on) { return SetModemLine(TIOCM_RTS, on); }

std::uint32_t SerialDevice::SetRs485(bool on) {
  if (fd_ < 0) return p::ERROR_INVALID_HANDLE;
  serial_rs485 rs{};
  if (io_.Ioctl(fd_, TIOCGRS485, &rs) != 0) {
    // No RS-485 support in the driver: switching it off is no failure.
    return on ? p::SystemErrorFromErrno(errno) : 0;
  }
  if (on) {
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
  } else {
    rs.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
  }
  if (io_.Ioctl(fd_, TIOCSRS485, &rs) != 0) return p::SystemErrorFromErrno(errno);
  return 0;
}

std::optional<SerialDevice::Counters> SerialDevice::ReadCounters() const {
  serial_icounter_struct ic{};
  if (fd_ < 0 || io_.Ioctl(fd_, TIOCGICOUNT, &ic) != 0) return std::nullopt;
  return Counters{ic.cts, ic.dsr, ic.rng, ic.dcd, ic.frame, ic.overrun, ic.parity, ic.brk,
                  ic.buf_overrun};
}

std::uint32_t SerialDevice::TakeLineErrors() {
  if (!countersSupported_) return 0;
  auto c = ReadCounters();
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(errorsMutex_);
  std::uint32_t bits = 0;
  if (c->bufOverrun != lastErrorCounters_.bufOverrun) bits |= leRxOverflow;
  if (c->overrun != lastErrorCounters_.overrun) bits |= leOverrun;
  if (c->parity != lastErrorCounters_.parity) bits |= leParity;
  if (c->frame != lastErrorCounters_.frame) bits |= leFraming;
  if (c->brk != lastErrorCounters_.brk) bits |= leBreak;
  lastErrorCounters_ = *c;
  return bits;
}

std::uint32_t SerialDevice::ApplySettings(const SerialLineSettings& settings) {
  if (fd_ < 0) return p::ERROR_INVALID_HANDLE;
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return p::SystemErrorFromErrno(errno);
  termios before = t;
  if (!ApplyLineSettings(t, settings)) return p::ERROR_INVALID_PARAMETER;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return p::SystemErrorFromErrno(errno);
  if (!StandardSpeed(settings.baud)) {
    if (int err = SetCustomBaudRate(io_, fd_, settings.baud); err != 0) {
      ::tcsetattr(fd_, TCSANOW, &before);
      return p::SystemErrorFromErrno(err);
    }
  }
  return 0;
}

std::optional<SerialLineSettings> SerialDevice::ReadSettings() const {
  termios t{};
  if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return std::nullopt;
  SerialLineSettings s = ReadLineSettings(t);
  if (std::uint32_t rate = ReadCustomBaudRate(io_, fd_); rate != 0) s.baud = rate;
  return s;
}

}  // namespace vk
