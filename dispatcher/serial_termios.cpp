/*
 * Builds termios records for the Linux device layer: raw mode, then one setter each for data bits,
 * parity, stop bits and flow control. Each setter that takes a number rejects an out-of-range
 * value before it touches the record. ApplyLineSettings runs the setters on a copy and writes the
 * copy back only when all of them succeed. ReadLineSettings maps a record back to a
 * SerialLineSettings. One table pairs numeric rates with speed constants and serves the speed
 * lookup in both directions.
 */
#include "dispatcher/serial_termios.h"

#include <array>
#include <utility>

namespace vk {
namespace {

// The final {0, B0} pair lets BaudOfSpeed turn B0 into 0. StandardSpeed skips it, so a requested
// rate of 0 finds no constant and falls back like a custom rate.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 31> kSpeeds = {{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}, {0, B0},
}};

}  // namespace

void SetRawMode(termios& t) {
  ::cfmakeraw(&t);
  // Clearing these flags here keeps parity checking, marking, stripping and any-character restart
  // off, whatever cfmakeraw left in them.
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP | IGNPAR | PARMRK | IXANY);
  t.c_cflag |= CLOCAL | CREAD;
  // With VMIN 1 and VTIME 0, a read blocks until at least one byte arrives and there is no
  // inter-byte timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

bool SetDataBits(termios& t, int dataBits) {
  tcflag_t size;
  switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  // CSIZE is cleared first because the CSn values share those bits; for example, OR-ing CS7 onto a
  // CS8 record would still read as CS8.
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
  return true;
}

bool SetParity(termios& t, int parity) {
  tcflag_t bits;
  switch (parity) {
    case 0: bits = 0; break;
    case 1: bits = PARENB | PARODD; break;
    case 2: bits = PARENB; break;
    case 3: bits = PARENB | PARODD | CMSPAR; break;  // mark: the bit is always 1
    case 4: bits = PARENB | CMSPAR; break;           // space: always 0
    default: return false;
  }
  // All three parity bits are cleared before the new ones go in, so switching from mark to even
  // also drops CMSPAR and PARODD.
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR)) | bits;
  return true;
}

bool SetStopBits(termios& t, int stopBits) {
  // Both 1 and 2 set CSTOPB and only 0 clears it, so ReadLineSettings can tell them apart only
  // through the data-bit count.
  if (stopBits < 0 || stopBits > 2) return false;
  if (stopBits == 0) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  } else {
    t.c_cflag |= CSTOPB;
  }
  return true;
}

void SetHardwareFlow(termios& t, bool on) {
  if (on) {
    t.c_cflag |= CRTSCTS;
  } else {
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
}

void SetSoftwareFlow(termios& t, bool obeyXoff, bool sendXoff, std::uint8_t xon, std::uint8_t xoff) {
  // Clearing the flags first makes each call replace the previous software-flow state instead of
  // adding to it.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (obeyXoff) t.c_iflag |= IXON;
  if (sendXoff) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(xon);
  t.c_cc[VSTOP] = static_cast<cc_t>(xoff);
}

std::optional<speed_t> StandardSpeed(std::uint32_t baud) {
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud && baud != 0) return speed;
  }
  return std::nullopt;
}

std::uint32_t BaudOfSpeed(speed_t speed) {
  for (const auto& [rate, s] : kSpeeds) {
    if (s == speed) return rate;
  }
  return 0;
}

bool ApplyLineSettings(termios& t, const SerialLineSettings& s) {
  // The checked setters run on a copy before any of the unconditional ones, so a rejected
  // data-bit, parity or stop-bit value leaves t exactly as it was.
  termios work = t;
  if (!SetDataBits(work, s.dataBits) || !SetParity(work, s.parity) ||
      !SetStopBits(work, s.stopBits)) {
    return false;
  }
  SetHardwareFlow(work, s.hardwareFlow);
  SetSoftwareFlow(work, s.xonXoffOut, s.xonXoffIn, s.xonChar, s.xoffChar);
  // A custom rate is set through termios2 afterwards; the record then keeps
  // 38400 as a placeholder the driver replaces.
  speed_t speed = StandardSpeed(s.baud).value_or(B38400);
  ::cfsetispeed(&work, speed);
  ::cfsetospeed(&work, speed);
  t = work;
  return true;
}

SerialLineSettings ReadLineSettings(const termios& t) {
  SerialLineSettings s;
  // A speed constant that is not in the table gives 0.
  s.baud = BaudOfSpeed(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    // Only CS5 to CS7 are matched by name; CS8 falls to the default and reads as 8.
    default: s.dataBits = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    s.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    s.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
  } else {
    s.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
  }
  if ((t.c_cflag & CSTOPB) == 0) {
    s.stopBits = 0;
  } else {
    // For example, CS5 with CSTOPB reads back as 1 (one and a half), and CS8 with CSTOPB reads
    // back as 2.
    s.stopBits = s.dataBits == 5 ? 1 : 2;
  }
  s.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
  s.xonXoffOut = (t.c_iflag & IXON) != 0;
  s.xonXoffIn = (t.c_iflag & IXOFF) != 0;
  s.xonChar = t.c_cc[VSTART];
  s.xoffChar = t.c_cc[VSTOP];
  return s;
}

}  // namespace vk
