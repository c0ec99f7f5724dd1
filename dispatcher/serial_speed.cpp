// Custom baud rates through termios2. Kept apart from every file that
// includes <termios.h>: the kernel's termios structures clash with the C
// library's.

#include <asm/termbits.h>

#include <cerrno>
#include <cstdint>

#include "dispatcher/serial_ioctl.h"

namespace vk {

int SetCustomBaudRate(SerialIoctl& io, int fd, std::uint32_t baud) {
  struct termios2 t2 {};
  if (io.Ioctl(fd, TCGETS2, &t2) != 0) return errno;
  t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t2.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t2.c_ispeed = baud;
  t2.c_ospeed = baud;
  if (io.Ioctl(fd, TCSETS2, &t2) != 0) return errno;
  return 0;
}

std::uint32_t ReadCustomBaudRate(SerialIoctl& io, int fd) {
  struct termios2 t2 {};
  if (io.Ioctl(fd, TCGETS2, &t2) != 0) return 0;
  return t2.c_ospeed;
}

}  // namespace vk
