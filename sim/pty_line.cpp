// Reading the tester's line settings through the master side. Kept apart: the
// kernel's termios2 header cannot be combined with the C library's <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "sim/pty.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace vk::sim {

namespace {

int DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

Parity ParityOf(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return Parity::kNone;
  const bool odd = (cflag & PARODD) != 0;
  if ((cflag & CMSPAR) != 0) return odd ? Parity::kMark : Parity::kSpace;
  return odd ? Parity::kOdd : Parity::kEven;
}

}  // namespace

TesterLine PseudoTerminal::ReadTesterLine() const {
  termios2 settings{};
  if (ioctl(master_, TCGETS2, &settings) != 0) return TesterLine{kUnitFormat, kUnitFormat, {}};
  TesterLine line;
  line.sends.baud = settings.c_ospeed;
  line.sends.dataBits = DataBitsOf(settings.c_cflag);
  line.sends.parity = ParityOf(settings.c_cflag);
  line.sends.stopBits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
  line.receives = line.sends;
  // An input rate of 0 means "the same as the output rate"; without CREAD nothing is received.
  if (settings.c_ispeed != 0) line.receives.baud = settings.c_ispeed;
  if ((settings.c_cflag & CREAD) == 0) line.receives.baud = 0;
  const tcflag_t iflag = settings.c_iflag;
  line.inputFlags = {(iflag & INPCK) != 0,  (iflag & IGNPAR) != 0, (iflag & PARMRK) != 0,
                     (iflag & ISTRIP) != 0, (iflag & IGNBRK) != 0, (iflag & BRKINT) != 0};
  return line;
}

}  // namespace vk::sim
