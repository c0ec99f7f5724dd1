/*
 * Runs a plan's steps against one unit as a state machine driven by bytes and a clock. Start
 * queues the first step's text. Receive feeds bytes into the ReplyScreen and counts them, and
 * Update matches the screen's text, queues prompt keys, and ends steps on a settled verdict or a
 * time-out. Everything to send collects in one output string that TakeOutput hands over: step
 * texts, prompt keys, and the emulator's replies through PutBlock. Each ended step adds a
 * StepResult and fires stepEnded. A failing stopOnFail step, DeviceLost or Stop records the
 * remaining steps as skipped.
 */
#include "batch/plan_run.h"

#include <algorithm>
#include <cstdio>

namespace vk::batch {

namespace {

// A reply this long with fewer text bytes than this share is garbled: the
// unit's text at another rate or framing turns into bytes outside ASCII and
// stray control codes.
constexpr std::uint64_t kGarbleSampleBytes = 8;
constexpr double kMinTextShare = 0.8;

// Printable ASCII plus carriage return, line feed, tab, backspace and escape count as text, so a
// reply full of colour sequences is not taken for garbled.
bool IsTextByte(unsigned char c) {
  return (c >= 0x20 && c <= 0x7e) || c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == 0x1b;
}

std::string FormatSeconds(double seconds) {
  char text[32];
  // %g drops trailing zeros: a 2.5 s time-out prints "2.5 s", a 30 s one "30 s".
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string LastLine(const std::string& text) {
  // Text with no line feed is its own last line; text ending in a line feed gives an empty last
  // line.
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace

PlanRun::PlanRun(const Plan& plan, double timeoutScale, PlanRunEvents events)
    : plan_(plan), timeoutScale_(timeoutScale), events_(std::move(events)), screen_(this) {}

int PlanRun::PutBlock(const char* block, std::size_t length) {
  output_.append(block, length);
  return 0;
}

std::string PlanRun::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

void PlanRun::Start(TimePoint now) {
  // A second Start is ignored. An empty plan finishes at once with no results and never calls
  // stepStarted.
  if (phase_ != Phase::kIdle) return;
  runStart_ = now;
  if (plan_.steps.empty()) {
    phase_ = Phase::kFinished;
    return;
  }
  BeginStep(0, now);
}

void PlanRun::BeginStep(std::size_t index, TimePoint now) {
  const Step& step = plan_.steps[index];
  current_ = index;
  phase_ = Phase::kWaiting;
  screen_.Clear();
  stepStart_ = now;
  lastByte_ = now;
  // The time-out is scaled and converted from fractional seconds: 2 s with a scale of 1.5 puts the
  // deadline 3 s after the step starts.
  deadline_ = now + std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(step.timeoutSeconds * timeoutScale_));
  // Prompt flags and byte counts are per step, so a prompt can fire again in a later step, and the
  // time-out reason judges only this step's reply.
  promptsSent_.assign(step.prompts.size(), false);
  stepBytes_ = 0;
  stepTextBytes_ = 0;
  // A pass pattern may match the empty screen (a step that only waits).
  changed_ = true;
  // Only queued; the caller picks it up through TakeOutput.
  output_ += step.send;
  if (events_.stepStarted) events_.stepStarted(step, index + 1);
}

void PlanRun::Receive(std::string_view bytes, TimePoint now) {
  // Bytes before Start or after the run finished are dropped and not counted.
  if (phase_ != Phase::kWaiting && phase_ != Phase::kSettling) return;
  screen_.Feed(bytes);
  lastByte_ = now;
  stepBytes_ += bytes.size();
  // Counted per byte for the garble check in TimeoutReason.
  for (unsigned char c : bytes) stepTextBytes_ += IsTextByte(c) ? 1 : 0;
  changed_ = true;
}

void PlanRun::Update(TimePoint now) {
  // Each pass ends at most one step; the next starts at once and may be
  // decided by the same call (a step that passes on an empty screen).
  for (std::size_t guard = 0; guard <= 2 * plan_.steps.size() + 1; ++guard) {
    const std::size_t before = current_;
    const Phase phaseBefore = phase_;
    if (phase_ == Phase::kWaiting) Match(now);
    // Match runs first, so a verdict found in the same call as the deadline starts settling
    // instead of timing out.
    if (phase_ == Phase::kWaiting && now >= deadline_) {
      std::string text = screen_.Text();
      std::string reason = TimeoutReason(text);
      EndStep(Verdict::kFail, std::move(reason), std::move(text), now);
    } else if (phase_ == Phase::kSettling && now >= SettleEnd()) {
      Decide(now);
    }
    // Another pass is needed only when the step or phase moved, so a newly begun step is matched
    // at the same time.
    if (phase_ == Phase::kFinished || (current_ == before && phase_ == phaseBefore)) return;
  }
}

void PlanRun::Match(TimePoint now) {
  // Without new bytes or a new step the screen text is unchanged, so matching again would find
  // nothing new.
  if (!changed_) return;
  changed_ = false;
  const Step& step = plan_.steps[current_];
  const std::string text = screen_.Text();
  for (std::size_t i = 0; i < step.prompts.size(); ++i) {
    // Several prompts may fire on the same text, each only the first time it matches in this step.
    if (!promptsSent_[i] && step.prompts[i].when.Matches(text)) {
      promptsSent_[i] = true;
      output_ += step.prompts[i].keys;
    }
  }
  // Either pattern only starts the settle; which verdict wins is decided on the final text in
  // Decide.
  if ((step.fail && step.fail->Matches(text)) || step.pass.Matches(text)) {
    phase_ = Phase::kSettling;
    verdictSeen_ = now;
  }
}

TimePoint PlanRun::SettleEnd() const {
  const auto settle = std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double>(plan_.steps[current_].settleSeconds));
  // Example with a settle of 0.5 s, the verdict at 4 s, the last byte at 5 s and the deadline at
  // 10 s: quiet is 5.5 and the cap is max(10, 4.5) = 10, so 5.5 s. If bytes run until 12 s and the
  // verdict came at 10.2 s, the cap max(10, 10.7) ends it at 10.7 s.
  const TimePoint quiet = std::max(lastByte_, verdictSeen_) + settle;
  // A unit that keeps talking is cut off at the time-out (or right after the
  // verdict text when that came late).
  return std::min(quiet, std::max(deadline_, verdictSeen_ + settle));
}

void PlanRun::Decide(TimePoint now) {
  const Step& step = plan_.steps[current_];
  std::string text = screen_.Text();
  // Checked first, so a reply matching both the fail and the pass pattern fails.
  if (step.fail) {
    if (const auto match = step.fail->Find(text)) {
      // The reason carries what LineAround returns for the match's position in the text.
      std::string reason = "fail text: " + std::string(LineAround(text, *match));
      EndStep(Verdict::kFail, std::move(reason), std::move(text), now);
      return;
    }
  }
  if (step.pass.Matches(text)) {
    EndStep(Verdict::kPass, {}, std::move(text), now);
  } else {
    // The pass text matched when settling began, but the screen changed during the settle and no
    // longer holds it.
    EndStep(Verdict::kFail, "the pass text '" + step.pass.Source() + "' was no longer on the screen", std::move(text),
            now);
  }
}

std::string PlanRun::TimeoutReason(const std::string& text) const {
  const Step& step = plan_.steps[current_];
  std::string reason = "time-out after " + FormatSeconds(step.timeoutSeconds * timeoutScale_) + ": ";
  if (stepBytes_ == 0) return reason + "no reply at all";
  // Example: 10 bytes with 7 text bytes is below 0.8 × 10 = 8, giving "3 of 10 bytes are no text".
  // Six non-text bytes stay under the 8-byte sample and fall through to the pass-text reason.
  if (stepBytes_ >= kGarbleSampleBytes &&
      static_cast<double>(stepTextBytes_) < kMinTextShare * static_cast<double>(stepBytes_)) {
    return reason + "the reply is garbled (" + std::to_string(stepBytes_ - stepTextBytes_) + " of " +
           std::to_string(stepBytes_) + " bytes are no text): the unit's line may not be the plan's " +
           LineText(plan_.line);
  }
  // The last row of the screen text shows where the reply stopped.
  return reason + "the pass text '" + step.pass.Source() + "' did not appear; last line: '" + LastLine(text) + "'";
}

double PlanRun::SecondsSince(TimePoint start, TimePoint now) const {
  return std::chrono::duration<double>(now - start).count();
}

void PlanRun::Record(Verdict verdict, std::string reason, std::string reply, TimePoint now) {
  const Step& step = plan_.steps[current_];
  StepResult result;
  result.index = current_ + 1;
  result.name = step.name;
  result.send = step.send;
  result.verdict = verdict;
  result.reason = std::move(reason);
  result.reply = std::move(reply);
  // startSeconds is measured from Start's time, seconds over this step alone.
  result.startSeconds = SecondsSince(runStart_, stepStart_);
  result.seconds = SecondsSince(stepStart_, now);
  results_.push_back(std::move(result));
  if (events_.stepEnded) events_.stepEnded(results_.back());
}

void PlanRun::EndStep(Verdict verdict, std::string reason, std::string reply, TimePoint now) {
  Record(verdict, std::move(reason), std::move(reply), now);
  const std::size_t next = current_ + 1;
  // next is also the failed step's 1-based number, so the reason names that step. A failing last
  // step simply finishes.
  if (verdict == Verdict::kFail && plan_.steps[current_].stopOnFail && next < plan_.steps.size()) {
    SkipRest(next, "step " + std::to_string(next) + " failed and stops the plan");
  } else if (next < plan_.steps.size()) {
    BeginStep(next, now);
  } else {
    phase_ = Phase::kFinished;
  }
}

void PlanRun::SkipRest(std::size_t from, const std::string& reason) {
  for (std::size_t i = from; i < plan_.steps.size(); ++i) {
    StepResult result;
    result.index = i + 1;
    result.name = plan_.steps[i].name;
    result.send = plan_.steps[i].send;
    result.verdict = Verdict::kSkipped;
    // Unrun steps keep zero times and an empty reply.
    result.reason = "not run: " + reason;
    results_.push_back(std::move(result));
    if (events_.stepEnded) events_.stepEnded(results_.back());
  }
  // With from equal to the step count nothing is recorded and the run just finishes.
  phase_ = Phase::kFinished;
}

void PlanRun::FailRunning(const std::string& reason, const std::string& restReason, TimePoint now) {
  if (phase_ == Phase::kFinished) return;
  // Before Start no step ran, so every step is recorded as skipped with restReason.
  if (phase_ == Phase::kIdle) {
    SkipRest(0, restReason);
    return;
  }
  // A waiting or settling step fails with the current screen text as its reply.
  Record(Verdict::kFail, reason, screen_.Text(), now);
  SkipRest(current_ + 1, restReason);
}

void PlanRun::DeviceLost(TimePoint now) { FailRunning("device lost", "the device was lost", now); }

void PlanRun::Stop(const std::string& reason, TimePoint now) { FailRunning(reason, reason, now); }

std::optional<TimePoint> PlanRun::NextDeadline() const {
  // Idle and finished runs return nothing, so the caller has nothing to schedule.
  if (phase_ == Phase::kWaiting) return deadline_;
  if (phase_ == Phase::kSettling) return SettleEnd();
  return std::nullopt;
}

}  // namespace vk::batch
