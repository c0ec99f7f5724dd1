#pragma once
// The simulator's event loop: the unit on one side, the pseudo-terminal on the
// other, the modelled serial line in between.
//
// Output: when the line is idle the unit runs its next step; the text goes
// through the line model (unit's 9600 8N2 frames, sampled at the tester's
// settings) and each resulting byte is written to the tester when its last bit
// would have arrived, so the tester sees about 872 characters a second. With
// `paced` off everything is written at once.
// Input: what the tester writes is read as its frames and sampled at the unit's
// 9600 8N2; characters with framing errors are dropped, as the unit's firmware
// does.
// While nobody holds the port open, the unit keeps working and its output is
// lost, as on an unplugged cable.

#include <csignal>
#include <deque>
#include <optional>
#include <string>

#include "sim/pty.h"
#include "sim/transcript.h"
#include "sim/unit.h"

namespace vk::sim {

class Simulator {
 public:
  Simulator(PseudoTerminal& port, Unit& unit, bool paced, Transcript* transcript);

  // Runs until `stop` becomes non-zero. The caller blocks the stopping signals;
  // `waitMask` is the mask to wait with, in which they are unblocked. Throws
  // std::system_error when waiting fails.
  void Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

 private:
  struct Delivery {
    std::string bytes;
    Clock::time_point at;
  };

  void WatchPeer(Clock::time_point now);
  void ReadInput(Clock::time_point now);
  void RunUnit(Clock::time_point now);
  // Puts the unit's bytes on the line from `start` on (the end of the previous
  // burst when the unit kept the line busy).
  void SendBurst(const std::string& unitBytes, Clock::time_point start, Clock::time_point now);
  void WriteDue(Clock::time_point now);
  void FlushPending(Clock::time_point now);
  void NoteLine(const TesterLine& line, Clock::time_point now);
  bool LineIdle(Clock::time_point now) const;
  std::optional<Clock::time_point> NextWakeup(Clock::time_point now) const;

  PseudoTerminal& port_;
  Unit& unit_;
  bool paced_;
  Transcript* transcript_;
  bool peerOpen_ = false;
  std::optional<TesterLine> notedLine_;
  std::deque<Delivery> deliveries_;  // bytes waiting for their time on the line
  Clock::time_point lineFreeAt_{};   // end of the last burst's last stop bit
  std::string pending_;              // due bytes the pseudo-terminal had no room for
};

}  // namespace vk::sim
