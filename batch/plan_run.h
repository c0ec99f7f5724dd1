#pragma once
// The plan's steps on one unit, as a state machine over received bytes and
// time. It knows nothing of ports or threads: the unit runner feeds it what
// arrives and the clock, and sends what it asks to send. The fuzz target and
// the tests drive it the same way with a synthetic clock.
//
// A step:
//   1. starts: the screen is cleared and the step's text queued for sending;
//   2. waits: every change of the screen is matched against the prompts
//      (each sends its keys once, the first time it matches), the fail
//      pattern and the pass pattern;
//   3. settles once either pattern matched: the reply goes on until the line
//      has been quiet for the step's settle time (or, for a unit that keeps
//      talking, until the time-out), so the verdict sees the whole reply and
//      no tail of it leaks into the next step;
//   4. ends: fail when the fail pattern matches the whole reply, else pass
//      when the pass pattern does. Without a match by the time-out it fails,
//      saying whether nothing came, the reply was garbled, or the pass text
//      never appeared.
// A failed step with stop_on_fail leaves the rest unrun; a lost device fails
// the current step with "device lost" and leaves the rest unrun.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan.h"
#include "batch/reply_screen.h"
#include "batch/results.h"
#include "terminal/buffer_window.h"

namespace vk::batch {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

struct PlanRunEvents {
  std::function<void(const Step& step, std::size_t index)> stepStarted;  // index 1-based
  std::function<void(const StepResult& result)> stepEnded;
};

class PlanRun final : private TReplySink {
 public:
  // The plan must outlive the run. Every time-out is multiplied by timeoutScale.
  PlanRun(const Plan& plan, double timeoutScale, PlanRunEvents events = {});
  PlanRun(const PlanRun&) = delete;
  PlanRun& operator=(const PlanRun&) = delete;

  // Starts the first step; `now` is time zero of the results.
  void Start(TimePoint now);
  // Bytes from the unit.
  void Receive(std::string_view bytes, TimePoint now);
  // Matches what changed, sends prompt keys, ends steps whose time came.
  // Call it after Receive (once for a batch is enough) and at NextDeadline.
  void Update(TimePoint now);
  // The device went away: the current step fails with "device lost".
  void DeviceLost(TimePoint now);
  // Ends the run for another reason (interrupted, could not be opened): the
  // current step fails with it, the rest are not run. Before Start no step
  // is run at all.
  void Stop(const std::string& reason, TimePoint now);

  // Bytes to send now: step texts, prompt keys, the terminal's replies.
  std::string TakeOutput();
  // When Update must run next for a time-out or the end of a settle.
  std::optional<TimePoint> NextDeadline() const;
  bool Finished() const { return phase_ == Phase::kFinished; }
  // 1-based index of the running step; 0 before the start and after the end.
  std::size_t CurrentStep() const { return phase_ == Phase::kFinished || phase_ == Phase::kIdle ? 0 : current_ + 1; }
  std::size_t StepCount() const { return plan_.steps.size(); }
  const std::vector<StepResult>& Results() const { return results_; }

  ReplyScreen& Screen() { return screen_; }

 private:
  enum class Phase : std::uint8_t { kIdle, kWaiting, kSettling, kFinished };

  int PutBlock(const char* block, std::size_t length) override;

  void BeginStep(std::size_t index, TimePoint now);
  // Adds the running step's result.
  void Record(Verdict verdict, std::string reason, std::string reply, TimePoint now);
  // Records it and goes on: the next step, the rest unrun, or the end.
  void EndStep(Verdict verdict, std::string reason, std::string reply, TimePoint now);
  // The running step fails with `reason`, the rest are not run.
  void FailRunning(const std::string& reason, const std::string& restReason, TimePoint now);
  // Records every step from `from` on as not run, and finishes.
  void SkipRest(std::size_t from, const std::string& reason);
  // Prompts and the verdict patterns against the screen's text.
  void Match(TimePoint now);
  void Decide(TimePoint now);
  std::string TimeoutReason(const std::string& text) const;
  TimePoint SettleEnd() const;
  double SecondsSince(TimePoint start, TimePoint now) const;

  const Plan& plan_;
  double timeoutScale_;
  PlanRunEvents events_;
  ReplyScreen screen_;
  std::vector<StepResult> results_;
  std::string output_;
  Phase phase_ = Phase::kIdle;
  std::size_t current_ = 0;
  TimePoint runStart_{};
  TimePoint stepStart_{};
  TimePoint deadline_{};
  TimePoint verdictSeen_{};
  TimePoint lastByte_{};
  bool changed_ = false;
  std::vector<bool> promptsSent_;
  std::uint64_t stepBytes_ = 0;
  std::uint64_t stepTextBytes_ = 0;
};

}  // namespace vk::batch
