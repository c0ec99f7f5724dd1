#pragma once
// What a run found: a verdict per step and per unit, as the reports write it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::batch {

enum class Verdict : std::uint8_t { kPass, kFail, kSkipped };

// "pass", "fail", "skipped".
std::string_view VerdictName(Verdict verdict);

struct StepResult {
  std::size_t index = 0;  // 1-based, as the plan counts its steps
  std::string name;
  std::string send;
  Verdict verdict = Verdict::kSkipped;
  std::string reason;     // why it failed or was not run; empty when it passed
  std::string reply;      // the reply as the screen showed it at the verdict
  double startSeconds = 0;  // from the start of the run
  double seconds = 0;       // how long it took
};

struct UnitResult {
  int port = 0;
  std::string openError;  // the component's message when the port could not be opened
  std::vector<StepResult> steps;
  double startSeconds = 0;
  double seconds = 0;
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::string transcriptPath;  // empty when none was written
  std::string capturePath;

  std::string PortName() const { return "COM" + std::to_string(port); }
  // Opened, and every step passed.
  bool Passed() const;
  // The first step that failed, or none.
  const StepResult* FirstFailure() const;
};

// "13 of 14 steps passed".
std::string PassedCount(const UnitResult& unit);

// A whole batch: every unit of one plan.
struct BatchResult {
  std::string planPath;
  std::string title;
  std::string startedAt;  // local time, "2026-12-12T14:03:07"
  double seconds = 0;
  std::vector<UnitResult> units;

  bool Passed() const;
};

}  // namespace vk::batch
