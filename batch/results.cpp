/*
 * Names verdicts and applies the pass rules. A unit passes only when its port opened, it has at
 * least one step and every step passed. A batch passes only when it holds at least one unit and
 * every unit passes.
 */
#include "batch/results.h"

namespace vk::batch {

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass: return "pass";
    case Verdict::kFail: return "fail";
    case Verdict::kSkipped: return "skipped";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

bool UnitResult::Passed() const {
  if (!openError.empty() || steps.empty()) return false;
  for (const StepResult& step : steps) {
    if (step.verdict != Verdict::kPass) return false;
  }
  return true;
}

const StepResult* UnitResult::FirstFailure() const {
  for (const StepResult& step : steps) {
    // Skipped steps are passed over. The result is null when no step failed, for example when all
    // passed.
    if (step.verdict == Verdict::kFail) return &step;
  }
  return nullptr;
}

std::string PassedCount(const UnitResult& unit) {
  std::size_t passed = 0;
  // Failed and skipped steps count toward the total only: 13 passes of 14 steps gives "13 of 14
  // steps passed".
  for (const StepResult& step : unit.steps) passed += step.verdict == Verdict::kPass ? 1 : 0;
  return std::to_string(passed) + " of " + std::to_string(unit.steps.size()) + " steps passed";
}

bool BatchResult::Passed() const {
  if (units.empty()) return false;
  for (const UnitResult& unit : units) {
    if (!unit.Passed()) return false;
  }
  return true;
}

}  // namespace vk::batch
