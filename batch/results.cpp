#include "batch/results.h"

namespace vk::batch {

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::skipped: return "skipped";
  }
  return "?";
}

bool UnitResult::Passed() const {
  if (!openError.empty() || steps.empty()) return false;
  for (const StepResult& step : steps) {
    if (step.verdict != Verdict::pass) return false;
  }
  return true;
}

const StepResult* UnitResult::FirstFailure() const {
  for (const StepResult& step : steps) {
    if (step.verdict == Verdict::fail) return &step;
  }
  return nullptr;
}

std::string PassedCount(const UnitResult& unit) {
  std::size_t passed = 0;
  for (const StepResult& step : unit.steps) passed += step.verdict == Verdict::pass ? 1 : 0;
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
