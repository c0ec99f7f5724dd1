/*
 * Writes one progress line per ended step and one per unit to a stdio stream, each starting with
 * the COM port name. StepEnded leaves skipped steps out; UnitEnded counts them instead. A null
 * stream turns all output off.
 */
#include "batch/progress.h"

#include <cstdio>

namespace vk::batch {

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string PortName(int port) { return "COM" + std::to_string(port); }

}  // namespace

void Progress::Write(const std::string& line) {
  if (out_ == nullptr) return;
  std::fputs((line + "\n").c_str(), out_);
  // Flushed per line so each line shows as soon as its step or unit ends.
  std::fflush(out_);
}

void Progress::StepEnded(int port, const StepResult& step, std::size_t stepCount) {
  // Unrun steps come all at once; the unit's line counts them.
  if (step.verdict == Verdict::kSkipped) return;
  // Indexed by the verdict's value, kPass 0 and kFail 1. kSkipped has already returned above.
  static constexpr const char* kWords[] = {"pass", "FAIL"};
  std::string line = PortName(port) + "  " + std::to_string(step.index) + "/" + std::to_string(stepCount) + " " +
                     kWords[static_cast<int>(step.verdict)] + " " + step.name;
  line += " (" + Seconds(step.seconds) + ")";
  if (!step.reason.empty()) line += ": " + step.reason;
  Write(line);
}

void Progress::UnitEnded(const UnitResult& unit) {
  std::string line = unit.PortName() + ": ";
  // An open error is reported alone, without step counts.
  if (!unit.openError.empty()) {
    line += "FAIL, the port could not be opened: " + unit.openError;
  } else if (unit.Passed()) {
    line += "PASS, " + PassedCount(unit) + " in " + Seconds(unit.seconds);
  } else {
    line += "FAIL, " + PassedCount(unit);
    std::size_t unrun = 0;
    // Counted here because StepEnded printed nothing for them.
    for (const StepResult& step : unit.steps) unrun += step.verdict == Verdict::kSkipped ? 1 : 0;
    if (unrun > 0) line += ", " + std::to_string(unrun) + " not run";
    if (const StepResult* failure = unit.FirstFailure()) {
      line += "; first failure: step " + std::to_string(failure->index) + " " + failure->name;
    }
  }
  Write(line);
}

}  // namespace vk::batch
