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
// A replug fault pulls the adapter out a while after the tester first opened
// the port and plugs it in again after a gap (sim/adapter.h); meanwhile the
// unit keeps working and its output is lost too.

#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "sim/adapter.h"
#include "sim/pty.h"
#include "sim/transcript.h"
#include "sim/unit.h"

namespace vk::sim {

// The adapter is pulled out `after` the tester first opened the port and
// plugged in again `unpluggedFor` later, once.
struct ReplugFault {
  Clock::duration after{};
  Clock::duration unpluggedFor{};
  // Told when the adapter is registered again (main announces the new device).
  std::function<void(const Adapter&)> pluggedAgain;
};

class Simulator {
 public:
  Simulator(Adapter& adapter, Unit& unit, bool paced, Transcript* transcript, std::optional<ReplugFault> replug = {});

  // Runs until `stop` becomes non-zero. The caller blocks the stopping signals;
  // `waitMask` is the mask to wait with, in which they are unblocked. Throws
  // std::system_error when waiting fails.
  void Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

 private:
  struct Delivery {
    std::string bytes;
    Clock::time_point at;
  };

  // Pulls the adapter out and plugs it in again when their times come.
  void Replug(Clock::time_point now);
  // The tester's settings; the unit's own while the adapter is out.
  TesterLine ReadTesterLine() const;
  void WatchPeer(Clock::time_point now);
  void ReadInput(Clock::time_point now);
  void RunUnit(Clock::time_point now);
  // Puts the unit's bytes on the line from `start` on (the end of the previous
  // burst when the unit kept the line busy).
  void SendBurst(const std::string& unitBytes, Clock::time_point start, Clock::time_point now);
  void WriteDue(Clock::time_point now);
  void FlushPending(Clock::time_point now);
  void NoteLine(const TesterLine& line, Clock::time_point now);
  // Drops the output still on its way when it was formed for another setting
  // of the tester's line than `line`.
  void DropOutputFormedForAnotherLine(const TesterLine& line, Clock::time_point now);
  bool LineIdle(Clock::time_point now) const;
  std::optional<Clock::time_point> NextWakeup(Clock::time_point now) const;

  Adapter& adapter_;
  Unit& unit_;
  bool paced_;
  Transcript* transcript_;
  std::optional<ReplugFault> replug_;
  std::optional<Clock::time_point> unplugAt_;  // set when the tester first opened the port
  std::optional<Clock::time_point> plugAt_;    // set when the adapter was pulled out
  bool peerOpen_ = false;
  std::optional<TesterLine> notedLine_;
  std::deque<Delivery> deliveries_;  // bytes waiting for their time on the line
  Clock::time_point lineFreeAt_{};   // end of the last burst's last stop bit
  std::string pending_;              // due bytes the pseudo-terminal had no room for
  TesterLine queuedFor_;             // the tester's line the queued output was formed for
};

}  // namespace vk::sim
