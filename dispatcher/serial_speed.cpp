// Custom baud rates through termios2. Kept apart from every file that
// includes <termios.h>: the kernel's termios structures clash with the C
// library's.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace vk {

int SetCustomBaudRate(int fd, std::uint32_t baud) {
  struct termios2 t2 {};
  if (::ioctl(fd, TCGETS2, &t2) != 0) return errno;
  t2.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t2.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t2.c_ispeed = baud;
  t2.c_ospeed = baud;
  if (::ioctl(fd, TCSETS2, &t2) != 0) return errno;
  return 0;
}

std::uint32_t ReadCustomBaudRate(int fd) {
  struct termios2 t2 {};
  if (::ioctl(fd, TCGETS2, &t2) != 0) return 0;
  return t2.c_ospeed;
}

}  // namespace vk
