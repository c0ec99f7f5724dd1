#pragma once
// termios helpers of the Linux device layer: one small function per concern.
// Each works on a termios record the caller then writes with tcsetattr, so a
// failure half-way never leaves the device with half the settings; what the
// caller does not pass is left as the record holds it.

#include <termios.h>

#include <cstdint>
#include <optional>

namespace vk {

class SerialIoctl;

// The line settings the device layer can give a Linux serial device. Fields
// of the engine's control block that Linux has no switch for (DSR output
// flow, DTR handshake, DSR sensitivity, the XON/XOFF limits, null discarding,
// "transmit continues after XOFF") are not here; the control block keeps them.
struct SerialLineSettings {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;  // 5..8
  std::uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
  bool hardwareFlow = false;  // CRTSCTS: RTS handshake and CTS output flow together
  bool xonXoffOut = false;    // obey XOFF/XON from the peer (IXON)
  bool xonXoffIn = false;     // send XOFF/XON to the peer (IXOFF)
  std::uint8_t xonChar = 17;
  std::uint8_t xoffChar = 19;
  bool operator==(const SerialLineSettings&) const = default;
};

// Raw 8-bit binary mode: no line editing, echo, signals, CR/LF translation,
// parity checking or stripping; receiver on, modem control lines not needed
// to receive (CLOCAL).
void SetRawMode(termios& t);

// CS5..CS8; false (record untouched) for any other count.
bool SetDataBits(termios& t, int dataBits);

// PARENB/PARODD/CMSPAR; false (untouched) for a parity number above 4.
bool SetParity(termios& t, int parity);

// CSTOPB for two stop bits; one and a half is CSTOPB as well, which UARTs
// turn into 1.5 with 5 data bits. False (untouched) above 2.
bool SetStopBits(termios& t, int stopBits);

void SetHardwareFlow(termios& t, bool on);

// IXON/IXOFF and the two flow characters (VSTART/VSTOP); IXANY stays off.
void SetSoftwareFlow(termios& t, bool obeyXoff, bool sendXoff, std::uint8_t xon, std::uint8_t xoff);

// The speed constant for a standard rate (B9600 for 9600), nothing for any
// other rate, which needs SetCustomBaudRate.
std::optional<speed_t> StandardSpeed(std::uint32_t baud);
// The rate of a speed constant; 0 for an unknown one.
std::uint32_t BaudOfSpeed(speed_t speed);

// Everything above at once, in the order a terminal driver expects. False
// when a value is out of range; the record is then untouched.
bool ApplyLineSettings(termios& t, const SerialLineSettings& s);

// The settings a record holds (baud from its output speed constant; 0 when
// that is a custom rate, which ReadCustomBaudRate gives).
SerialLineSettings ReadLineSettings(const termios& t);

// Custom rates through termios2 (BOTHER), after the record was written.
// 0 or an errno.
int SetCustomBaudRate(SerialIoctl& io, int fd, std::uint32_t baud);
// The output rate the driver holds, read through termios2; 0 when unknown.
std::uint32_t ReadCustomBaudRate(SerialIoctl& io, int fd);

}  // namespace vk
