#pragma once
// The unit's end of the serial line: the master side of a pseudo-terminal.
//
// The tester opens the slave side as it would open a serial device. The master
// stays open for the simulator's whole life, so the slave never sees a hang-up
// while the tester closes and reopens the port. On Linux the master sees the
// slave's terminal settings: TCGETS2 on the master fd reports the termios the
// tester set on the slave, with the exact rates (custom ones too). The
// pseudo-terminal driver forces 8 data bits and no parity on every change, so
// of the framing only the stop bits come through.

#include <string>

#include "sim/line.h"

namespace vk::sim {

// The line as the tester set it up on its side.
struct TesterLine {
  FrameFormat sends;     // the tester's output rate and framing
  FrameFormat receives;  // its input rate and framing (rate 0: receiver off)
  TtyInputFlags inputFlags;

  bool operator==(const TesterLine&) const = default;
  bool MatchesUnit() const { return sends == kUnitFormat && receives == kUnitFormat; }
};

class PseudoTerminal {
 public:
  // Opens a pair and puts the slave side in raw mode with `format`, so that a
  // program opening it without settings finds the unit's line. Throws
  // std::system_error when the system refuses.
  explicit PseudoTerminal(const FrameFormat& format);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int masterFd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Whether some program holds the slave side open. While nobody does, the
  // master reports a hang-up at once on every poll, so callers must not wait on
  // it then.
  bool IsPeerOpen() const;

  // The settings on the slave side; the unit's own format when they cannot be read.
  TesterLine ReadTesterLine() const;

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace vk::sim
