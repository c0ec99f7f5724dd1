// The batch in this process, with its engine threads (three per port) beside
// the window thread that pumps every unit: run under ThreadSanitizer too.
// The units are zev3sim processes on pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "batch/batch_run.h"
#include "dispatcher/dispatcher.h"
#include "errors/serial_layer.h"
#include "tests/batch/device_lost_check.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"

namespace vk::batch {
namespace {

using nlohmann::json;
using sim::harness::SimProcess;

// Parses the plan text under the name "t.plan". A parse failure is recorded as a non-fatal test
// failure, and an empty Plan comes back so the test still reaches its own checks.
Plan MakePlan(const std::string& text) {
  auto parsed = ParsePlan(text, "t.plan");
  EXPECT_TRUE(std::holds_alternative<Plan>(parsed));
  return std::holds_alternative<Plan>(parsed) ? std::get<Plan>(std::move(parsed)) : Plan{};
}

class BatchInProcess : public ::testing::Test {
 protected:
  // Starts one simulator on COM<com> in fast mode, sharing the fixture's ports folder, and stops
  // the test if the process reports no device path. Any extra arguments go after the fixed ones.
  void Sim(int com, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--ports-dir", ports_, "--com", std::to_string(com), "--fast"};
    args.insert(args.end(), extra.begin(), extra.end());
    sims_.push_back(std::make_unique<SimProcess>(args));
    ASSERT_FALSE(sims_.back()->Device().empty());
  }
  // Both the report folder and the JSON summary live under the temp folder's "r". Summary() and
  // the operator thread in the interrupt test read them back from there.
  Options OptionsFor(std::vector<int> ports) {
    Options options;
    options.planPath = "t.plan";
    options.ports = std::move(ports);
    options.reportDir = temp_ / "r";
    options.jsonPath = temp_ / "r/summary.json";
    return options;
  }
  json Summary() { return json::parse(vk::test::ReadFile(temp_ / "r/summary.json")); }

  vk::test::TempDir temp_;
  // Members are built in declaration order, so deriving ports_ from temp_ works only because temp_
  // is declared above it.
  std::string ports_ = temp_ / "ports";
  vk::test::ScopedEnv portsEnv_{"VOMBLIK7_PORTS_DIR", ports_};
  std::vector<std::unique_ptr<SimProcess>> sims_;
  SerialLayerScope layer_{DispatcherRegistrySteps()};
};

TEST_F(BatchInProcess, UnitsRunSideBySideAndAnUnplugEndsOnlyItsUnit) {
  // Only COM1 gets the replug options. So only its unit should show the device-lost pattern, while
  // COM2 runs all three steps.
  Sim(1, {"--replug-after", "200", "--unplugged-for", "5000"});
  Sim(2);
  const Plan plan = MakePlan(R"(
[defaults]
settle = 0
[[step]]
name = "help"
send = "H"
pass = 'Tato napoveda'
[[step]]
name = "stream"
send = "M"
pass = '^0040 '
[[step]]
name = "stop"
send = " "
pass = 'Zobrazeni ukonceno'
)");
  // A single lost unit makes the whole run kExitFailed even though COM2 passes. The test reads
  // units[0] as COM1 and units[1] as COM2.
  EXPECT_EQ(RunBatch(OptionsFor({1, 2}), plan, nullptr), kExitFailed);
  const json summary = Summary();
  EXPECT_EQ(test::DeviceLostProblems(summary["units"][0]), "");
  EXPECT_EQ(summary["units"][1]["verdict"], "pass");
}

TEST_F(BatchInProcess, AnInterruptEndsTheRunningSteps) {
  Sim(1);
  Sim(2);
  const Plan plan = MakePlan("[[step]]\nname = 'pins'\nsend = 'J'\npass = 'Otestovano'\ntimeout = 600\n");
  std::atomic<bool> interrupted{false};
  // Interrupts once both units are waiting in their step.
  std::thread operatorThread([&] {
    // Polls both transcripts every 10 ms for the step's waiting line and gives up after 30 s. In
    // either case the flag is set afterwards, so RunBatch always sees an interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waiting = [&](int com) {
      return vk::test::ReadFile(temp_ / ("r/COM" + std::to_string(com) + ".transcript.txt"))
                 .find("Enter = konec testu") != std::string::npos;
    };
    while (!(waiting(1) && waiting(2)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    interrupted = true;
  });
  // The batch's threads read the flag while the operator thread writes it, which is why it is an
  // std::atomic.
  const int status = RunBatch(OptionsFor({1, 2}), plan, nullptr, &interrupted);
  operatorThread.join();
  EXPECT_EQ(status, kExitFailed);
  const json summary = Summary();
  for (const auto& unit : summary["units"]) {
    EXPECT_EQ(unit["steps"][0]["reason"], "interrupted");
    // The step's timeout is 600. A unit time under 300 therefore shows that the interrupt ended
    // the step, not the time-out.
    EXPECT_LT(unit["seconds"].get<double>(), 300.0) << "it did not wait for the time-out";
  }
}

}  // namespace
}  // namespace vk::batch
