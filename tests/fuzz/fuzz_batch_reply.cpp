// Fuzzes what a unit sends back while a plan runs on it: plans/zev3sim.plan
// driven through the plan run with a synthetic clock, the input deciding the
// bytes, how they are split, how time passes and when the device goes away.
// Nothing may crash, hang or read out of bounds, and:
//   - steps end in order, each once, with consecutive numbers; a failed or
//     unrun step says why; a run that finished has a result for every step
//     and nothing left to wake for;
//   - the run only sends what the plan and the terminal may send: each
//     step's text and prompt keys, and the terminal's own replies;
//   - the reply text holds printable ASCII and line breaks only.
//
// Input: operations of one byte, kind = byte % 4, argument = byte / 4 (0..63):
//   0 the next argument+1 bytes arrive in one piece
//   1 the clock moves on by argument * 20 ms, then the run is judged
//   2 the clock moves to the run's next deadline (a time-out or a settle)
//   3 argument 63: the device goes away; otherwise the run is judged now

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch/plan_run.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_batch_reply: %s\n", what);
    std::abort();
  }
}

const vk::batch::Plan& ShippedPlan() {
  static const vk::batch::Plan plan = [] {
    std::ifstream in(VK_SOURCE_DIR "/plans/zev3sim.plan");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = vk::batch::ParsePlan(text.str(), "zev3sim.plan");
    Require(std::holds_alternative<vk::batch::Plan>(parsed), "the shipped plan does not parse");
    return std::get<vk::batch::Plan>(std::move(parsed));
  }();
  return plan;
}

// The length of a terminal reply at the start of `out` (a cursor position
// report "ESC [ row ; col R", the identifications "ESC [ ? 1 ; 0 c" and
// "ESC / Z"), or 0.
std::size_t TerminalReply(std::string_view out) {
  if (out.starts_with("\x1b/Z")) return 3;
  if (!out.starts_with("\x1b[")) return 0;
  for (std::size_t i = 2; i < out.size(); ++i) {
    const char c = out[i];
    if (c == 'R' || c == 'c') return i + 1;
    if (!(c >= '0' && c <= '9') && c != ';' && c != '?') return 0;
  }
  return 0;
}

// Whether `out` is made only of step texts, prompt keys and terminal replies.
bool PlanMaySend(const vk::batch::Plan& plan, std::string_view out) {
  std::vector<bool> reached(out.size() + 1, false);
  reached[0] = true;
  for (std::size_t at = 0; at < out.size(); ++at) {
    if (!reached[at]) continue;
    const std::string_view rest = out.substr(at);
    auto mark = [&](std::size_t length) {
      if (length > 0 && length <= rest.size()) reached[at + length] = true;
    };
    for (const auto& step : plan.steps) {
      if (!step.send.empty() && rest.starts_with(step.send)) mark(step.send.size());
      for (const auto& prompt : step.prompts) {
        if (rest.starts_with(prompt.keys)) mark(prompt.keys.size());
      }
    }
    mark(TerminalReply(rest));
  }
  return reached[out.size()];
}

void CheckResults(const vk::batch::PlanRun& run) {
  const auto& results = run.Results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    Require(results[i].index == i + 1, "steps ended out of order");
    Require(results[i].verdict == vk::batch::Verdict::kPass || !results[i].reason.empty(), "a failure without reason");
    for (char c : results[i].reply) {
      Require(c == '\n' || (c >= 32 && c <= 126), "a reply character outside printable ASCII");
    }
  }
  if (run.Finished()) {
    Require(results.size() == run.StepCount(), "a finished run lacks results");
    Require(!run.NextDeadline().has_value(), "a finished run still wants to wake");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  const vk::batch::Plan& plan = ShippedPlan();
  vk::batch::PlanRun run(plan, 1.0);
  vk::batch::TimePoint now{};
  run.Start(now);
  auto drain = [&] { Require(PlanMaySend(plan, run.TakeOutput()), "sent something neither plan nor terminal holds"); };
  drain();
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t op = data[at++];
    const unsigned argument = op / 4;
    switch (op % 4) {
      case 0: {
        const std::size_t n = std::min<std::size_t>(argument + 1, size - at);
        run.Receive(std::string(reinterpret_cast<const char*>(data + at), n), now);
        at += n;
        break;
      }
      case 1:
        now += argument * 20ms;
        run.Update(now);
        break;
      case 2:
        if (const auto deadline = run.NextDeadline()) now = std::max(now, *deadline);
        run.Update(now);
        break;
      default:
        if (argument == 63) {
          run.DeviceLost(now);
        } else {
          run.Update(now);
        }
        break;
    }
    drain();
    CheckResults(run);
  }
  // With no more input the clock runs out every remaining step.
  for (std::size_t i = 0; i < 2 * plan.steps.size() + 2 && !run.Finished(); ++i) {
    if (const auto deadline = run.NextDeadline()) now = std::max(now, *deadline);
    run.Update(now);
    drain();
  }
  Require(run.Finished(), "the run did not end when every time-out passed");
  CheckResults(run);
  return 0;
}
