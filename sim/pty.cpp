#include "sim/pty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace vk::sim {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

speed_t speed_constant(unsigned baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

tcflag_t size_flag(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Raw mode at the given rate and framing; false (errno set) when refused.
bool make_raw(int fd, const FrameFormat& format) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  cfsetispeed(&settings, speed_constant(format.baud));
  cfsetospeed(&settings, speed_constant(format.baud));
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= size_flag(format.data_bits) | CREAD | CLOCAL;
  if (format.stop_bits == 2) settings.c_cflag |= CSTOPB;
  if (format.parity != Parity::none) settings.c_cflag |= PARENB;
  if (format.parity == Parity::odd || format.parity == Parity::mark) settings.c_cflag |= PARODD;
  if (format.parity == Parity::mark || format.parity == Parity::space) settings.c_cflag |= CMSPAR;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

PseudoTerminal::PseudoTerminal(const FrameFormat& format) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("posix_openpt");
  try {
    if (grantpt(master_) != 0) fail("grantpt");
    if (unlockpt(master_) != 0) fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) fail("ptsname");
    slave_path_ = name;

    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) fail("open slave");
    const bool ok = make_raw(slave, format);
    const int saved = errno;
    close(slave);
    errno = saved;
    if (!ok) fail("set up the slave side");

    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
  } catch (...) {
    close(master_);
    throw;
  }
}

PseudoTerminal::~PseudoTerminal() { close(master_); }

bool PseudoTerminal::peer_open() const {
  pollfd watch{master_, POLLIN, 0};
  if (poll(&watch, 1, 0) < 0) return true;  // interrupted: ask again next time
  return (watch.revents & POLLHUP) == 0;
}

}  // namespace vk::sim
