// Fuzzes the test plan parser with any text a technician (or a broken
// editor) may leave in a plan file. Nothing may crash, hang or read out of
// bounds, and:
//   - an error names a place inside the text (a line from 1 to the number of
//     lines, or 0 for a plan without steps) and says something;
//   - an accepted plan holds what the runner relies on: at least one and at
//     most kMaxSteps steps, each named, with times and texts in their limits
//     and a prompt list within its limit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "batch/plan.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_batch_plan: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = vk::batch::ParsePlan(text, "fuzz.plan");
  if (const auto* error = std::get_if<vk::batch::PlanError>(&parsed)) {
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    Require(error->line >= 0 && error->line <= lines, "an error's line lies outside the text");
    Require(!error->message.empty(), "an error without a message");
    Require(error->ToString().starts_with("fuzz.plan"), "an error that does not name the file");
    return 0;
  }
  const auto& plan = std::get<vk::batch::Plan>(parsed);
  Require(!plan.steps.empty() && plan.steps.size() <= vk::batch::kMaxSteps, "step count out of its limits");
  Require(plan.line.dataBits >= 5 && plan.line.dataBits <= 8, "data bits out of range");
  Require(plan.line.stopBits == 1 || plan.line.stopBits == 2, "stop bits out of range");
  for (const auto& step : plan.steps) {
    Require(!step.name.empty(), "a step without a name");
    Require(step.timeoutSeconds > 0 && step.timeoutSeconds <= vk::batch::kMaxTimeoutSeconds, "time-out out of range");
    Require(step.settleSeconds >= 0 && step.settleSeconds <= vk::batch::kMaxSettleSeconds, "settle out of range");
    Require(step.send.size() <= vk::batch::kMaxSendBytes, "send text too long");
    Require(step.prompts.size() <= vk::batch::kMaxPromptsPerStep, "too many prompts");
    for (const auto& prompt : step.prompts) {
      Require(!prompt.keys.empty() && prompt.keys.size() <= vk::batch::kMaxSendBytes, "prompt keys out of limits");
    }
    Require(step.line >= 1, "a step without its line");
  }
  return 0;
}
