#pragma once
// The one door through which the Linux device layer makes its ioctl requests:
// the exclusive-use lock (TIOCEXCL, TIOCNXCL), the queue fills (FIONREAD,
// TIOCOUTQ), the modem lines (TIOCMGET, TIOCMBIS, TIOCMBIC), the line and
// error counters (TIOCGICOUNT), RS-485 (TIOCGRS485, TIOCSRS485) and custom
// rates (TCGETS2, TCSETS2). A test replaces it to play a UART on a
// pseudo-terminal, which has none of these lines, counters or modes; reads,
// writes, poll and termios go to the device directly.
//
// No <termios.h> here: the custom-rate code includes the kernel's termios
// structures, which clash with the C library's.

#include <sys/ioctl.h>

namespace vk {

class SerialIoctl {
 public:
  virtual ~SerialIoctl() = default;
  // As ioctl(2): 0 (or the request's answer) on success, -1 with errno set.
  virtual int Ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
};

// The system's: ioctl(2) itself.
inline SerialIoctl& SystemIoctl() {
  static SerialIoctl system;
  return system;
}

}  // namespace vk
