// A plan's steps on one unit, driven with a synthetic clock: what is sent,
// when a step ends, and the verdict and reason it gets.
#include "batch/plan_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::batch {
namespace {

using namespace std::chrono_literals;

// Drives PlanRun through UnitSession, a harness that owns the plan, a synthetic clock, every byte
// sent and the indexes of the steps that started. Time moves only when a test calls Unit or Wait:
// Unit delivers bytes and then calls Update, and Wait steps the clock through each deadline the
// run reports up to the requested end. After every call the harness drains TakeOutput, so sent()
// holds, in order, the step keys, the prompt answers and the terminal's replies. MakePlan reports
// a parse error as a test failure and returns an empty Plan.
Plan MakePlan(const std::string& text) {
  auto parsed = ParsePlan(text, "t.plan");
  if (auto* error = std::get_if<PlanError>(&parsed)) {
    ADD_FAILURE() << error->ToString();
    return {};
  }
  return std::get<Plan>(std::move(parsed));
}

// A plan run with its clock, the bytes it sent and the steps it started.
class UnitSession {
 public:
  // plan_ is declared before run_, so it is built before run_ is constructed from it; Start at
  // time zero queues the first step's keys, and Collect records them.
  explicit UnitSession(const std::string& planText, double timeoutScale = 1.0)
      : plan_(MakePlan(planText)), run_(plan_, timeoutScale, Events()) {
    run_.Start(now_);
    Collect();
  }

  // Bytes arrive `after` the previous event; then the runner judges them.
  void Unit(const std::string& bytes, std::chrono::milliseconds after = 1ms) {
    // The clock moves before Receive, so the bytes carry their arrival time; the 1 ms default
    // keeps successive arrivals apart.
    now_ += after;
    run_.Receive(bytes, now_);
    // Calling Update right after Receive lets the run react at once, for example by answering a
    // prompt or ending a step whose settle time is 0.
    run_.Update(now_);
    Collect();
  }
  // Time passes with nothing arriving: the runner wakes at each deadline.
  void Wait(std::chrono::milliseconds span) {
    const TimePoint end = now_ + span;
    // Each Update may set a new deadline, such as a restarted settle or the next step's time-out,
    // and the loop picks it up until the next deadline lies beyond end.
    while (auto deadline = run_.NextDeadline()) {
      if (*deadline > end) break;
      // max keeps the clock from moving backwards when a reported deadline has already passed.
      now_ = std::max(now_, *deadline);
      run_.Update(now_);
      Collect();
    }
    // A final Update at end covers spans in which no deadline fell.
    now_ = end;
    run_.Update(now_);
    Collect();
  }

  PlanRun& run() { return run_; }
  const std::string& sent() const { return sent_; }
  const std::vector<std::size_t>& started() const { return started_; }
  const StepResult& result(std::size_t i) const { return run_.Results().at(i); }

 private:
  PlanRunEvents Events() {
    PlanRunEvents events;
    // The indexes are 1-based: the two-step plan records 1 and then 2.
    events.stepStarted = [this](const Step&, std::size_t index) { started_.push_back(index); };
    return events;
  }
  // Tests expect each byte only once, for example "TH" and not "TTH", so TakeOutput hands over
  // only what was queued since the last call.
  void Collect() { sent_ += run_.TakeOutput(); }

  Plan plan_;
  PlanRun run_;
  TimePoint now_{};
  std::string sent_;
  std::vector<std::size_t> started_;
};

// Both steps inherit the [defaults]: 0.1 s settle, 2 s time-out and the fail pattern.
const std::string kTwoSteps = R"(
[defaults]
settle = 0.1
timeout = 2
fail = '^Vysledek: CHYBA'
[[step]]
name = "memory"
send = "T"
pass = '^Vysledek: OK'
[[step]]
name = "help"
send = "H"
pass = 'Tato napoveda'
)";

TEST(PlanRun, PassesAfterTheLineSettlesAndGoesOnToTheNextStep) {
  UnitSession run(kTwoSteps);
  EXPECT_EQ(run.sent(), "T");
  run.Unit("\r\n\x1b[1;37m=== T: Test pameti ===\x1b[0;1;33;44m\r\nVysledek: \x1b[1;32mOK");
  // Matching the pass text alone does not end the step; the line must also stay quiet for the
  // settle time.
  EXPECT_EQ(run.run().CurrentStep(), 1u) << "still settling";
  run.Unit("\x1b[0;1;33;44m - 32768 bajtu\r\n", 50ms);
  // The last bytes arrived at 51 ms; waiting until 150 ms gives 99 ms of quiet, 1 ms short of the
  // 100 ms settle, and the next 2 ms pass it.
  run.Wait(99ms);
  EXPECT_EQ(run.run().CurrentStep(), 1u) << "the line was not quiet for 0.1 s yet";
  run.Wait(2ms);
  ASSERT_EQ(run.run().Results().size(), 1u);
  EXPECT_EQ(run.result(0).verdict, Verdict::kPass);
  EXPECT_EQ(run.result(0).reply, "=== T: Test pameti ===\nVysledek: OK - 32768 bajtu")
      << "colours gone, the tail that came while settling kept";
  EXPECT_EQ(run.sent(), "TH");
  // The second step started as soon as the first passed, and its H went out at the same moment.
  EXPECT_EQ(run.started(), (std::vector<std::size_t>{1, 2}));
  run.Unit(" H  Tato napoveda\r\n");
  run.Wait(200ms);
  EXPECT_TRUE(run.run().Finished());
  EXPECT_EQ(run.result(1).verdict, Verdict::kPass);
  EXPECT_EQ(run.result(1).reply, " H  Tato napoveda") << "each step's reply starts on a clear screen";
}

TEST(PlanRun, AFailTextArrivingWhileSettlingWinsOverThePassText) {
  UnitSession run(R"(
[[step]]
name = "leds"
send = "L"
pass = 'LED 1: sviti'
fail = '^Vysledek: CHYBA'
settle = 0.1
)");
  // The pass text arrives at 1 ms and the fail text at 61 ms, still inside the 100 ms settle, so
  // the fail pattern wins and the reason quotes its whole line without colour codes.
  run.Unit("LED 1: sviti\r\n");
  run.Unit("LED 5: CHYBA\r\nVysledek: \x1b[1;31mCHYBA\x1b[0m - LED 5 nesviti\r\n", 60ms);
  run.Wait(1s);
  ASSERT_TRUE(run.run().Finished());
  EXPECT_EQ(run.result(0).verdict, Verdict::kFail);
  EXPECT_EQ(run.result(0).reason, "fail text: Vysledek: CHYBA - LED 5 nesviti");
}

struct TimeoutCase {
  const char* name;
  std::string bytes;
  const char* reason;
};

class TimeOuts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeOuts, SayWhyTheStepEndedWithoutItsText) {
  // A 1.5 s time-out scaled by 2.0 gives 3 s, which the reasons report as 'after 3 s'.
  UnitSession run(R"(
[[step]]
name = "t"
send = "T"
pass = '^Vysledek: OK'
timeout = 1.5
)",
          2.0);
  // A 0 ms delay delivers the bytes at time zero, so the deadline stays exactly 3000 ms after the
  // start.
  if (!GetParam().bytes.empty()) run.Unit(GetParam().bytes, 0ms);
  run.Wait(2999ms);
  EXPECT_FALSE(run.run().Finished()) << "the scale doubles the time-out";
  // 2999 ms is one short of the deadline, and this millisecond reaches it.
  run.Wait(1ms);
  ASSERT_TRUE(run.run().Finished());
  EXPECT_EQ(run.result(0).verdict, Verdict::kFail);
  EXPECT_EQ(run.result(0).reason, GetParam().reason);
}

// Covers no bytes at all, text that never matched the pass pattern (the reason quotes the pattern
// and the last line), and mostly non-text bytes (the reason names the plan's line settings). The
// explicit length of 10 keeps the bytes after the embedded zero.
INSTANTIATE_TEST_SUITE_P(
    PlanRun, TimeOuts,
    ::testing::Values(
        TimeoutCase{"silent_unit", "", "time-out after 3 s: no reply at all"},
        TimeoutCase{"unfinished_reply", "=== T ===\r\nVzorek 55: ..",
                    "time-out after 3 s: the pass text '^Vysledek: OK' did not appear; last line: 'Vzorek 55: ..'"},
        TimeoutCase{"wrong_rate", std::string("\xf8\x80x\x00\xfe\x86\x9e\xe0\x80\xf0", 10),
                    "time-out after 3 s: the reply is garbled (9 of 10 bytes are no text): the unit's line may not "
                    "be the plan's 9600 8N2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanRun, PromptsSendTheirKeysOnceWhenTheirTextAppears) {
  UnitSession run(R"(
[[step]]
name = "dump"
send = "D"
pass = 'Vypsano'
settle = 0
prompt = [ { when = 'zrusit:$', keys = "0000-000F\r" }, { when = 'CHYBA:', keys = "\u001b" } ]
)");
  EXPECT_EQ(run.sent(), "D");
  // 'zr' does not yet complete 'zrusit:', so nothing is sent.
  run.Unit("=== D ===\r\nZadejte rozsah (od-do), ESC = zr");
  EXPECT_EQ(run.sent(), "D") << "the question is not complete yet";
  run.Unit("usit: ");
  // The trailing space after 'zrusit:' must not stop the $ anchor from matching, so the answer
  // goes out.
  EXPECT_EQ(run.sent(), "D0000-000F\r");
  run.Unit("0000-000F\r\n");  // the echo: the question is still on the screen
  EXPECT_EQ(run.sent(), "D0000-000F\r") << "each prompt answers once";
  run.Unit("CHYBA: neplatny zapis\r\n");
  // The second prompt answers with ESC as soon as 'CHYBA:' appears, before the pass text has been
  // seen.
  EXPECT_EQ(run.sent(), "D0000-000F\r\x1b");
  run.Unit("Vypsano 16 bajtu\r\n");
  // With settle 0, a 1 ms wait is enough for the pass to be judged.
  run.Wait(1ms);
  EXPECT_EQ(run.result(0).verdict, Verdict::kPass);
}

TEST(PlanRun, TheReplyIsTheScreenNotTheBytes) {
  UnitSession run(R"(
[[step]]
name = "state"
send = "B"
pass = '^  Propojka F +zapojena$'
settle = 0
)");
  // A form laid out with cursor moves, a typed digit erased again, and a
  // cursor position request the terminal answers as it would on the bench.
  run.Unit("\x1b[2J\x1b[H\x1b[6;3HPropojka F\x1b[6;26H\x1b[1;37mzapojenx\bx\b \ba\x1b[0m\x1b[6n");
  run.Wait(1ms);
  ASSERT_TRUE(run.run().Finished());
  EXPECT_EQ(run.result(0).verdict, Verdict::kPass) << run.result(0).reply;
  EXPECT_EQ(run.result(0).reply, "  Propojka F             zapojena");
  // Row 6 gets text at column 3 and at column 26; the backspaces overwrite column 33 until the
  // final 'a' leaves the cursor at column 34, hence the report 6;34.
  EXPECT_EQ(run.sent(), "B\x1b[6;34R") << "the cursor report went back to the unit";
}

TEST(PlanRun, AUnitThatKeepsTalkingIsCutOffAtTheTimeOut) {
  UnitSession run(R"(
[[step]]
name = "stream"
send = "M"
pass = 'K1='
timeout = 1
settle = 0.2
)");
  // Chunks arrive every 100 ms, so the line is never quiet for 0.2 s; only the 1 s time-out ends
  // the step, and it passes because its pass text had matched.
  for (int i = 0; i < 20; ++i) run.Unit("0001 K1=0\r\n", 100ms);
  ASSERT_TRUE(run.run().Finished()) << "a never quiet line still ends by the time-out";
  EXPECT_EQ(run.result(0).verdict, Verdict::kPass);
  // 1.2 leaves slack over the 1 s time-out because the harness calls Update only when a chunk
  // arrives.
  EXPECT_LE(run.result(0).seconds, 1.2);
}

TEST(PlanRun, AFailureThatStopsThePlanLeavesTheRestUnrun) {
  UnitSession run(R"(
[defaults]
settle = 0
fail = 'neni zapojena'
[[step]]
name = "jumper"
send = "B"
pass = 'zapojena'
stop_on_fail = true
[[step]]
name = "help"
send = "H"
pass = 'napoveda'
[[step]]
name = "memory"
send = "T"
pass = 'OK'
)");
  // This one line holds both the fail text 'neni zapojena' and the pass text 'zapojena'.
  run.Unit("Propojka F neni zapojena - prikaz B nelze provest\r\n");
  run.Wait(1ms);
  ASSERT_TRUE(run.run().Finished());
  EXPECT_EQ(run.sent(), "B") << "nothing more was sent";
  ASSERT_EQ(run.run().Results().size(), 3u);
  EXPECT_EQ(run.result(0).verdict, Verdict::kFail) << "the fail text wins although the pass text matches too";
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(run.result(i).verdict, Verdict::kSkipped);
    // Reasons count steps from 1, so result(0) is 'step 1'.
    EXPECT_EQ(run.result(i).reason, "not run: step 1 failed and stops the plan");
  }
}

TEST(PlanRun, ALostDeviceFailsTheRunningStepAndLeavesTheRestUnrun) {
  UnitSession run(kTwoSteps);
  run.Unit("=== T ===\r\n");
  // Called directly with a time; the reply received so far is kept in the failed result.
  run.run().DeviceLost(TimePoint{} + 5ms);
  EXPECT_TRUE(run.run().Finished());
  EXPECT_FALSE(run.run().NextDeadline().has_value()) << "nothing left to wake for";
  ASSERT_EQ(run.run().Results().size(), 2u);
  EXPECT_EQ(run.result(0).verdict, Verdict::kFail);
  EXPECT_EQ(run.result(0).reason, "device lost");
  EXPECT_EQ(run.result(0).reply, "=== T ===");
  EXPECT_EQ(run.result(1).verdict, Verdict::kSkipped);
  EXPECT_EQ(run.result(1).reason, "not run: the device was lost");
  // Once the run has finished, further bytes are not judged and no result is added.
  run.Unit("late bytes\r\n");
  EXPECT_EQ(run.run().Results().size(), 2u) << "a finished run takes nothing more";
}

TEST(PlanRun, StoppedBeforeItsStartRunsNoStep) {
  const Plan plan = MakePlan(kTwoSteps);
  // Built without events, so no step-start callback runs; Stop before Start marks every step as
  // skipped with the given reason.
  PlanRun run(plan, 1.0);
  run.Stop("the port could not be opened", TimePoint{});
  ASSERT_TRUE(run.Finished());
  EXPECT_TRUE(run.TakeOutput().empty());
  for (const StepResult& step : run.Results()) {
    EXPECT_EQ(step.verdict, Verdict::kSkipped);
    EXPECT_EQ(step.reason, "not run: the port could not be opened");
  }
}

}  // namespace
}  // namespace vk::batch
