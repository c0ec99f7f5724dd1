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
#pragma once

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
  // `wait_mask` is the mask to wait with, in which they are unblocked. Throws
  // std::system_error when waiting fails.
  void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

 private:
  struct Delivery {
    std::string bytes;
    Clock::time_point at;
  };

  void watch_peer(Clock::time_point now);
  void read_input(Clock::time_point now);
  void run_unit(Clock::time_point now);
  // Puts the unit's bytes on the line from `start` on (the end of the previous
  // burst when the unit kept the line busy).
  void send_burst(const std::string& unit_bytes, Clock::time_point start, Clock::time_point now);
  void write_due(Clock::time_point now);
  void flush_pending(Clock::time_point now);
  void note_line(const TesterLine& line, Clock::time_point now);
  bool line_idle(Clock::time_point now) const;
  std::optional<Clock::time_point> next_wakeup(Clock::time_point now) const;

  PseudoTerminal& port_;
  Unit& unit_;
  bool paced_;
  Transcript* transcript_;
  bool peer_open_ = false;
  std::optional<TesterLine> noted_line_;
  std::deque<Delivery> deliveries_;  // bytes waiting for their time on the line
  Clock::time_point line_free_at_{};  // end of the last burst's last stop bit
  std::string pending_;              // due bytes the pseudo-terminal had no room for
};

}  // namespace vk::sim
