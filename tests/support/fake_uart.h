#pragma once
// Test support: a UART played under a real device. The device layer's ioctl
// requests for the modem lines (TIOCMGET, TIOCMBIS, TIOCMBIC), the line and
// error counters (TIOCGICOUNT) and RS-485 (TIOCGRS485, TIOCSRS485) are
// answered here, as a serial driver would; every other request goes to the
// device (a pseudo-terminal carrying the data). The test changes lines,
// counts breaks and errors, makes requests unsupported or failing, and reads
// back what the layer drove. Thread-safe: the event thread polls it while the
// test plays the unit.
//
// Header-only; include by path: #include "tests/support/fake_uart.h".

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "dispatcher/serial_ioctl.h"

namespace vk::test {

class FakeUart : public SerialIoctl {
 public:
  // The input lines the unit drives now (TIOCM_CTS, TIOCM_DSR, TIOCM_CD,
  // TIOCM_RI). Each edge is counted as the 8250 driver counts it: every
  // change of CTS, DSR and DCD, and the trailing edge of RI.
  void SetLines(int lines) {
    std::lock_guard lock(mutex_);
    const int changed = (lines ^ lines_) & kInputLines;
    if (changed & TIOCM_CTS) ++icount_.cts;
    if (changed & TIOCM_DSR) ++icount_.dsr;
    if (changed & TIOCM_CD) ++icount_.dcd;
    if ((changed & TIOCM_RI) && !(lines & TIOCM_RI)) ++icount_.rng;
    lines_ = lines & kInputLines;
  }
  // A line that goes and comes back before anyone looks: counted twice, its
  // level unchanged (for RI: one ring).
  void Pulse(int line) {
    SetLines(lines() ^ line);
    SetLines(lines() ^ line);
  }
  struct Errors {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
  };
  void Count(const Errors& e) {
    std::lock_guard lock(mutex_);
    icount_.frame += e.frame;
    icount_.overrun += e.overrun;
    icount_.parity += e.parity;
    icount_.brk += e.brk;
    icount_.buf_overrun += e.bufOverrun;
  }
  // A driver without modem lines, counters or RS-485 answers as a
  // pseudo-terminal does (EINVAL / ENOTTY). The layer asks at open.
  void SupportModemLines(bool on) { Set(modemSupported_, on); }
  void SupportCounters(bool on) { Set(countersSupported_, on); }
  void SupportRs485(bool on) { Set(rs485Supported_, on); }
  // Custom rates (TCSETS2) fail with `err` from now on (0: accepted again).
  void RefuseCustomRates(int err) {
    std::lock_guard lock(mutex_);
    customRateError_ = err;
  }
  // The request fails with `err` from now on (0: answers again).
  void Fail(unsigned long request, int err) {
    std::lock_guard lock(mutex_);
    if (err == 0) {
      failing_.erase(request);
    } else {
      failing_[request] = err;
    }
  }

  int lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // DTR and RTS as the layer drove them (TIOCM_DTR, TIOCM_RTS).
  int DrivenLines() const {
    std::lock_guard lock(mutex_);
    return driven_;
  }
  serial_rs485 Rs485() const {
    std::lock_guard lock(mutex_);
    return rs485_;
  }
  int Requests(unsigned long request) const {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(request);
    return it == requests_.end() ? 0 : it->second;
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::unique_lock lock(mutex_);
    ++requests_[request];
    if (auto it = failing_.find(request); it != failing_.end()) return Refuse(it->second);
    if (customRateError_ != 0 && IsCustomRateWrite(request)) return Refuse(customRateError_);
    switch (request) {
      case TIOCMGET:
        if (!modemSupported_) return Refuse(EINVAL);
        *static_cast<int*>(arg) = lines_ | driven_;
        return 0;
      case TIOCMBIS:
      case TIOCMBIC: {
        if (!modemSupported_) return Refuse(EINVAL);
        const int bits = *static_cast<const int*>(arg) & (TIOCM_DTR | TIOCM_RTS);
        driven_ = request == TIOCMBIS ? driven_ | bits : driven_ & ~bits;
        return 0;
      }
      case TIOCGICOUNT:
        if (!countersSupported_) return Refuse(EINVAL);
        *static_cast<serial_icounter_struct*>(arg) = icount_;
        return 0;
      case TIOCGRS485:
        if (!rs485Supported_) return Refuse(ENOTTY);
        *static_cast<serial_rs485*>(arg) = rs485_;
        return 0;
      case TIOCSRS485:
        if (!rs485Supported_) return Refuse(ENOTTY);
        rs485_ = *static_cast<const serial_rs485*>(arg);
        return 0;
      default:
        lock.unlock();
        return ::ioctl(fd, request, arg);
    }
  }

 private:
  static constexpr int kInputLines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;

  // TCSETS2, told by its type and number: its size needs the kernel's
  // termios2, which cannot share a file with <termios.h>.
  static bool IsCustomRateWrite(unsigned long request) {
    return _IOC_DIR(request) == _IOC_WRITE && _IOC_TYPE(request) == 'T' && _IOC_NR(request) == 0x2B;
  }
  static int Refuse(int err) {
    errno = err;
    return -1;
  }
  void Set(bool& flag, bool on) {
    std::lock_guard lock(mutex_);
    flag = on;
  }

  mutable std::mutex mutex_;
  int lines_ = 0;
  int driven_ = 0;
  serial_icounter_struct icount_{};
  serial_rs485 rs485_{};
  bool modemSupported_ = true;
  bool countersSupported_ = true;
  bool rs485Supported_ = true;
  std::map<unsigned long, int> failing_;
  int customRateError_ = 0;
  std::map<unsigned long, int> requests_;
};

}  // namespace vk::test
