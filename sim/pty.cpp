/*
 * Opens a pseudo-terminal pair for the unit's end of the line and keeps only the master
 * descriptor, which is made non-blocking and is closed in the destructor. The slave is opened
 * once, set to raw mode with the unit's rate and framing, and closed again, so those settings are
 * in place before the tester opens the slave path. IsPeerOpen polls the master without waiting and
 * reads a hang-up as nobody holding the slave.
 */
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

// Throws with the current errno, so it must run straight after the failing call, before anything
// else can change errno.
[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

speed_t SpeedConstant(unsigned baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // A rate not listed falls back to B9600, for example 14400 becomes 9600. SizeFlag likewise
    // falls back to 8 data bits.
    default: return B9600;
  }
}

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Raw mode at the given rate and framing; false (errno set) when refused.
bool MakeRaw(int fd, const FrameFormat& format) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  cfsetispeed(&settings, SpeedConstant(format.baud));
  cfsetospeed(&settings, SpeedConstant(format.baud));
  // Every framing and flow-control bit is cleared first, so only the bits set below survive,
  // whatever the terminal held before.
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= SizeFlag(format.dataBits) | CREAD | CLOCAL;
  if (format.stopBits == 2) settings.c_cflag |= CSTOPB;
  if (format.parity != Parity::kNone) settings.c_cflag |= PARENB;
  if (format.parity == Parity::kOdd || format.parity == Parity::kMark) settings.c_cflag |= PARODD;
  if (format.parity == Parity::kMark || format.parity == Parity::kSpace) settings.c_cflag |= CMSPAR;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

PseudoTerminal::PseudoTerminal(const FrameFormat& format) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  try {
    if (grantpt(master_) != 0) Fail("grantpt");
    if (unlockpt(master_) != 0) Fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname");
    slavePath_ = name;

    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Fail("open slave");
    const bool ok = MakeRaw(slave, format);
    // close may overwrite errno, so the value left by MakeRaw is saved and restored for Fail.
    const int saved = errno;
    close(slave);
    errno = saved;
    if (!ok) Fail("set up the slave side");

    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
  } catch (...) {
    close(master_);
    throw;
  }
}

PseudoTerminal::~PseudoTerminal() { close(master_); }

bool PseudoTerminal::IsPeerOpen() const {
  pollfd watch{master_, POLLIN, 0};
  if (poll(&watch, 1, 0) < 0) return true;  // interrupted: ask again next time
  return (watch.revents & POLLHUP) == 0;
}

}  // namespace vk::sim
