// vomblik7-batch end to end: the built program against zev3sim units on
// pseudo-terminals, with its exit status, progress lines and reports. Every
// simulator is killed and reaped, and the temporary folder removed, also when
// a test fails.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "batch/transcript.h"
#include "platform/program_info.h"
#include "tests/batch/device_lost_check.h"
#include "tests/batch/junit_check.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/cpu_meter.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"

namespace vk::batch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sim::harness::SimProcess;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What one run of the program left.
struct Outcome {
  // Stays empty when Wait returned no status. The tests read that as the batch never ending within
  // its 60 s.
  std::optional<int> exit;
  std::string errors;    // standard error: the progress lines and messages
  double wallSeconds = 0;
  double cpuSeconds = 0;  // the program's own CPU time
  json summary;           // empty when none was written
  test::JUnitFile junit;
  // Each Batch call gets its own folder, so a second run in one test never sees the first run's
  // reports.
  fs::path reports;

  // The names of the steps of `port` with this verdict, from the summary.
  std::set<std::string> Steps(int port, const std::string& verdict) const {
    // Units are matched by their port number, so a port absent from the summary gives an empty
    // set. For example, Steps(8, "skipped") collects the names of every step COM8 left unrun.
    std::set<std::string> names;
    for (const auto& unit : summary["units"]) {
      if (unit["port"] != port) continue;
      for (const auto& step : unit["steps"]) {
        if (step["verdict"] == verdict) names.insert(step["name"].get<std::string>());
      }
    }
    return names;
  }
  // The index counts from 1, so Step(5, 9) is the ninth step of COM5, and at() throws past the
  // last step. When no unit has the port, this returns a reference to a shared null value.
  const json& Step(int port, std::size_t index) const {
    for (const auto& unit : summary["units"]) {
      if (unit["port"] == port) return unit["steps"].at(index - 1);
    }
    // Static, so the reference returned still refers to a live object after the function returns.
    static const json none;
    return none;
  }
};

class BatchAgainstSim : public ::testing::Test {
 protected:
  // A fast simulated unit on COM<n>, ready when this returns.
  void Sim(int com, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--ports-dir", ports_.string(), "--com", std::to_string(com), "--fast"};
    args.insert(args.end(), extra.begin(), extra.end());
    sims_.push_back(std::make_unique<SimProcess>(args));
    const std::string ready = sims_.back()->ReadyLine();
    // rfind with position 0 is a prefix test. A ready line such as "COM1 -> /dev/pts/3" passes,
    // while anything else stops the test with the line shown.
    ASSERT_EQ(ready.rfind("COM" + std::to_string(com) + " -> /dev/", 0), 0u) << ready;
  }

  // Writes the plan into the temp folder under `name` and returns its path. A test that needs two
  // plans gives them different names so the second does not overwrite the first.
  std::string Plan(const std::string& text, const std::string& name = "t.plan") {
    const std::string path = temp_ / name;
    std::ofstream(path) << text;
    return path;
  }

  Outcome Batch(const std::string& plan, const std::string& ports, std::vector<std::string> extra = {}) {
    Outcome outcome;
    // The pre-increment numbers the folders reports1, reports2 and so on. The bad-plan test relies
    // on its first run's folder being new to check that nothing was created.
    outcome.reports = temp_ / ("reports" + std::to_string(++runs_));
    std::vector<std::string> args{"--plan", plan, "--port", ports, "--report-dir", outcome.reports.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The program's CPU time is taken as the change in ChildrenCpuSeconds across the run, so later
    // runs do not inherit earlier ones.
    const double cpuBefore = vk::test::ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    vk::test::ProgramRun run(VK_BIN_DIR "/vomblik7-batch", args, temp_ / "out.txt", temp_ / "err.txt");
    outcome.exit = run.Wait(std::chrono::seconds(60));
    outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.cpuSeconds = vk::test::ChildrenCpuSeconds() - cpuBefore;
    outcome.errors = run.Stderr();
    // The summary and the JUnit file are read only if the program wrote them. A run that stops
    // before any step leaves summary as an empty json and junit default-built.
    if (fs::exists(outcome.reports / "summary.json")) {
      outcome.summary = json::parse(vk::test::ReadFile(outcome.reports / "summary.json"));
    }
    if (fs::exists(outcome.reports / "junit.xml")) {
      outcome.junit = test::ReadJUnit(vk::test::ReadFile(outcome.reports / "junit.xml"));
    }
    return outcome;
  }

  vk::test::TempDir temp_;
  fs::path ports_ = temp_ / "ports";
  vk::test::ScopedEnv portsEnv_{"VOMBLIK7_PORTS_DIR", ports_.string()};
  std::vector<std::unique_ptr<SimProcess>> sims_;
  int runs_ = 0;
};

TEST_F(BatchAgainstSim, APassingUnitLosesNoByteAndGetsEveryReport) {
  const fs::path simTranscript = temp_ / "sim.txt";
  // The simulator writes its own transcript of every byte it sent, which becomes the reference for
  // the byte-by-byte comparison below.
  Sim(1, {"--transcript", simTranscript.string()});
  const Outcome run = Batch(Plan(R"(
[defaults]
settle = 0.05
[[step]]
name = "Napoveda"
send = "H"
pass = '^ H  Tato napoveda$'
[[step]]
name = "Vypis RAM"
send = "D"
pass = '^Vypsano 64 bajtu(.|\n)*^Vysledek: OK'
prompt = [ { when = 'zrusit:$', keys = "0000-003F\r" } ]
)"),
                            "1");
  EXPECT_EQ(run.exit, 0) << run.errors;
  EXPECT_TRUE(Contains(run.errors, "COM1  1/2 pass Napoveda")) << run.errors;
  EXPECT_TRUE(Contains(run.errors, "COM1: PASS, 2 of 2 steps passed")) << run.errors;
  EXPECT_EQ(run.summary["verdict"], "pass");
  for (const std::string& problem : run.junit.problems) ADD_FAILURE() << problem;
  ASSERT_EQ(run.junit.suites.size(), 1u);
  EXPECT_EQ(run.junit.suites[0].cases.size(), 2u);

  // The transcript holds every byte the unit put on the line, in order.
  EXPECT_EQ(sims_[0]->Stop(), 0);
  // The simulator has been stopped just above, so its transcript file is complete before it is
  // parsed. Its tx field holds all the bytes it sent.
  const auto sent = sim::harness::ParseTranscript(simTranscript);
  std::string received;
  std::ifstream transcript(run.reports / "COM1.transcript.txt");
  for (std::string line; std::getline(transcript, line);) {
    const std::size_t space = line.find(' ');
    // Keeps only lines whose first space starts " < ", which are the received bytes. Their
    // payloads are unescaped and joined in order.
    if (space == std::string::npos || line.compare(space, 3, " < ") != 0) continue;
    // A payload that fails to unescape adds "<malformed>" instead of being dropped. The equality
    // check below then fails visibly.
    received += UnescapeTranscriptBytes(line.substr(space + 3)).value_or("<malformed>");
  }
  EXPECT_EQ(received, sent.tx);
  // The count in the summary must match the simulator's own count, not just the transcript text.
  EXPECT_EQ(run.summary["units"][0]["bytes_received"], sent.tx.size());
  // The prompt keys ask for 0000-003F, so a row at 0030 shows that the dump reached the capture
  // file.
  EXPECT_TRUE(Contains(vk::test::ReadFile(run.reports / "COM1.cap"), "0030: ")) << "the capture holds the dump";
}

TEST_F(BatchAgainstSim, EveryFaultFailsExactlyTheStepsItChanges) {
  // COM1 is healthy, COM2 to COM7 each carry one fault and COM8 runs without the jumper. The map
  // iterates in key order, so the simulators start from COM1 up to COM8.
  const std::map<int, std::vector<std::string>> units = {
      {1, {}},
      {2, {"--fault", "memory"}},
      {3, {"--fault", "eprom"}},
      {4, {"--fault", "rtc"}},
      {5, {"--fault", "led"}},
      {6, {"--fault", "pins"}},
      {7, {"--fault", "bus"}},
      {8, {"--no-jumper"}},
  };
  for (const auto& [com, args] : units) Sim(com, args);
  const Outcome run = Batch(VK_SOURCE_DIR "/plans/zev3sim.plan", "1-8");
  EXPECT_EQ(run.exit, 1) << run.errors;
  using Names = std::set<std::string>;
  EXPECT_EQ(run.Steps(1, "fail"), Names{});
  // On the healthy unit all 14 steps of the shipped plan pass. That 14 is also the 1 failed plus
  // 13 skipped steps expected for COM8.
  EXPECT_EQ(run.Steps(1, "pass").size(), 14u);
  EXPECT_EQ(run.Steps(2, "fail"), (Names{"Prepis pameti RAM", "Reset", "Test pameti"}));
  EXPECT_EQ(run.Steps(3, "fail"), Names{"Test kontrolniho souctu EPROM"});
  EXPECT_EQ(run.Steps(4, "fail"), (Names{"Test prechodu obvodu realneho casu", "Test obvodu realneho casu"}));
  EXPECT_EQ(run.Steps(5, "fail"), Names{"Test LED diod"});
  EXPECT_EQ(run.Steps(6, "fail"), Names{"Test pinovacich pripojek"});
  EXPECT_EQ(run.Steps(7, "fail"), Names{"Test adres sbernice"});
  // Units 2 to 7 skip nothing, so their failing steps do not stop the plan. Only COM8's first-step
  // failure does.
  for (int com = 2; com <= 7; ++com) EXPECT_EQ(run.Steps(com, "skipped"), Names{}) << "COM" << com;
  EXPECT_EQ(run.Steps(8, "fail"), Names{"Stav jednotky a propojka F"});
  EXPECT_EQ(run.Steps(8, "skipped").size(), 13u) << "the plan stops without the jumper";
  // A reason starting "fail text: " is followed by the line that matched the fail pattern.
  EXPECT_EQ(run.Step(8, 1)["reason"], "fail text: Propojka F neni zapojena - prikaz B nelze provest");
  EXPECT_EQ(run.Step(5, 9)["reason"], "fail text: Vysledek: CHYBA - LED 5 nesviti");
}

TEST_F(BatchAgainstSim, FourUnitsInParallelWithMixedResults) {
  Sim(1);
  Sim(2, {"--fault", "led"});
  Sim(3, {"--no-jumper"});
  Sim(4);
  // The default fail pattern applies to every step. stop_on_fail is set only on the first step, so
  // COM3 fails step 1 and leaves the other two unrun, while COM2 fails LED and still runs
  // Napoveda.
  const Outcome run = Batch(Plan(R"(
[defaults]
settle = 0.05
fail = '^Vysledek: CHYBA|neni zapojena'
[[step]]
name = "Propojka F"
send = "B"
pass = 'Propojka F +zapojena'
stop_on_fail = true
[[step]]
name = "LED"
send = "L"
pass = '^Vysledek: OK'
[[step]]
name = "Napoveda"
send = "H"
pass = 'Tato napoveda'
)"),
                            "1-4");
  EXPECT_EQ(run.exit, 1) << run.errors;
  for (const char* line : {"COM1: PASS", "COM2: FAIL, 2 of 3 steps passed; first failure: step 2 LED",
                           "COM3: FAIL, 0 of 3 steps passed, 2 not run; first failure: step 1 Propojka F", "COM4: PASS"}) {
    EXPECT_TRUE(Contains(run.errors, line)) << line << "\n" << run.errors;
  }
  for (const std::string& problem : run.junit.problems) ADD_FAILURE() << problem;
  // One suite per unit. The test takes suites[1] as COM2, so cases[1] is its LED step, whose
  // failure text must carry the unit's reply.
  ASSERT_EQ(run.junit.suites.size(), 4u);
  std::map<std::string, std::vector<std::string>> outcomes;
  for (const auto& suite : run.junit.suites) {
    for (const auto& c : suite.cases) outcomes[suite.name].push_back(c.outcome);
  }
  using Outcomes = std::vector<std::string>;
  EXPECT_EQ(outcomes["COM1"], (Outcomes{"pass", "pass", "pass"}));
  EXPECT_EQ(outcomes["COM2"], (Outcomes{"pass", "failure", "pass"}));
  EXPECT_EQ(outcomes["COM3"], (Outcomes{"failure", "skipped", "skipped"}));
  EXPECT_EQ(outcomes["COM4"], (Outcomes{"pass", "pass", "pass"}));
  EXPECT_TRUE(Contains(run.junit.suites[1].cases[1].text, "LED 5: CHYBA - proud 0 mA")) << "the reply is in it";
}

TEST_F(BatchAgainstSim, APortThatCannotBeOpenedExitsTwoWhileTheOthersRun) {
  Sim(1);
  // COM5 has no simulator. Listing it first also puts its suite first, which is why suites[0] must
  // show an "error" case.
  const Outcome run = Batch(Plan("[[step]]\nname = 'Napoveda'\nsend = 'H'\npass = 'Tato napoveda'\nsettle = 0\n"),
                            "5,1");
  // Status 2 marks a port that could not be opened, apart from the 1 that failing steps give. It
  // is still returned when COM1 passes.
  EXPECT_EQ(run.exit, 2) << run.errors;
  EXPECT_TRUE(Contains(run.errors,
                       "COM5: FAIL, the port could not be opened: EBadId: ie_BadId - Specified comport doesn't exist"))
      << run.errors;
  EXPECT_TRUE(Contains(run.errors, "COM1: PASS")) << run.errors;
  // A port that never opened prints only its summary line, with no per-step progress line.
  EXPECT_FALSE(Contains(run.errors, "COM5  1/1")) << "no line for a step that never ran";
  EXPECT_TRUE(run.junit.problems.empty());
  ASSERT_EQ(run.junit.suites.size(), 2u);
  EXPECT_EQ(run.junit.suites[0].cases[0].outcome, "error");
}

TEST_F(BatchAgainstSim, AGarbledLineFailsWithTheReason) {
  Sim(1);
  // The unit is left streaming its input messages; then a plan at the wrong
  // rate listens to it.
  const Outcome start = Batch(Plan("[[step]]\nname = 'M'\nsend = 'M'\npass = 'K1='\nsettle = 0\n", "m.plan"), "1");
  ASSERT_EQ(start.exit, 0) << start.errors;
  // This plan sends nothing; it only listens at baud 19200 for 1 s. The reason must name a garbled
  // reply and quote the plan's line settings.
  const Outcome run = Batch(Plan(R"(
[line]
baud = 19200
[[step]]
name = "Vstupni data"
pass = 'K1='
timeout = 1
)"),
                            "1");
  EXPECT_EQ(run.exit, 1);
  const std::string reason = run.Step(1, 1)["reason"];
  EXPECT_TRUE(Contains(reason, "time-out after 1 s: the reply is garbled (")) << reason;
  EXPECT_TRUE(Contains(reason, "the unit's line may not be the plan's 19200 8N2")) << reason;
}

TEST_F(BatchAgainstSim, AStepWithoutItsTextTimesOut) {
  Sim(1);
  // Without an Enter after 'J' the unit keeps waiting on its last line. The step therefore times
  // out, and the reason quotes the pass text, the time-out and that last line.
  const Outcome run = Batch(Plan(R"(
[[step]]
name = "Pins without Enter"
send = "J"
pass = 'Otestovano'
timeout = 1.5
)"),
                            "1");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.Step(1, 1)["reason"],
            "time-out after 1.5 s: the pass text 'Otestovano' did not appear; last line: 'Enter = konec testu'");
  // The reply holds every line received during the step, joined with "\n".
  EXPECT_EQ(run.Step(1, 1)["reply"],
            "=== J: Test pinovacich pripojek ===\nSpojte pripojku P1-P8 se zemi a stisknete jeji cislo.\n"
            "Enter = konec testu");
}

TEST_F(BatchAgainstSim, AnUnplugFailsOnlyThatUnitsStepAndNothingSpins) {
  Sim(1, {"--replug-after", "300", "--unplugged-for", "5000"});
  Sim(2);
  const Outcome run = Batch(Plan(R"(
[defaults]
settle = 0
[[step]]
name = "Napoveda"
send = "H"
pass = 'Tato napoveda'
[[step]]
name = "Vstupni data"
send = "M"
pass = '^0100 '
[[step]]
name = "Konec vstupnich dat"
send = " "
pass = 'Zobrazeni ukonceno'
)"),
                            "1,2");
  // A value here means the program exited within Batch's 60 s wait, so a stuck thread would show
  // up as a failed assertion rather than a hang.
  ASSERT_TRUE(run.exit.has_value()) << "the batch ended";
  EXPECT_EQ(*run.exit, 1) << run.errors;
  // The adapter goes out in the first or (mostly) the second step, as fast
  // as the machine runs the first.
  ASSERT_EQ(run.summary["units"].size(), 2u);
  EXPECT_EQ(test::DeviceLostProblems(run.summary["units"][0]), "");
  EXPECT_EQ(run.Steps(2, "pass").size(), 3u) << "the other unit went on";
  ASSERT_EQ(run.junit.suites.size(), 2u);
  std::size_t lostCases = 0;
  // Adds the bool as 0 or 1, counting the cases that failed with the message "device lost".
  for (const auto& c : run.junit.suites[0].cases) lostCases += c.outcome == "failure" && c.message == "device lost";
  EXPECT_EQ(lostCases, 1u) << "the JUnit file names the lost device";
  // The healthy unit streams for two seconds after the unplug; a thread that
  // spun on the vanished device would burn a core all that time.
  EXPECT_LT(run.cpuSeconds, 0.5 * run.wallSeconds) << "CPU " << run.cpuSeconds << " s in " << run.wallSeconds << " s";
}

TEST_F(BatchAgainstSim, ABadPlanOrCommandLineExitsWith64) {
  // The message gives file, line and column, then the step and the key at fault.
  const Outcome badPlan = Batch(Plan("[[step]]\nname = 'x'\n\npass = '(open'\n", "bad.plan"), "1");
  EXPECT_EQ(badPlan.exit, 64);
  EXPECT_TRUE(Contains(badPlan.errors, "bad.plan:4:8: step 1: 'pass' is no valid regular expression"))
      << badPlan.errors;
  // The plan is rejected before any unit is run, so this run's report folder is never created.
  EXPECT_FALSE(fs::exists(badPlan.reports)) << "nothing ran";
  // A timeout scale of 0 is refused as a usage error with the same status 64.
  const Outcome badLine = Batch(Plan("[[step]]\nname = 'x'\npass = 'y'\n"), "1", {"--timeout-scale", "0"});
  EXPECT_EQ(badLine.exit, 64);
  EXPECT_TRUE(Contains(badLine.errors, "usage: vomblik7-batch")) << badLine.errors;
}

TEST_F(BatchAgainstSim, HelpAndVersionGoToStandardOutputAndExitZero) {
  vk::test::ProgramRun help(VK_BIN_DIR "/vomblik7-batch", {"--help"}, temp_ / "help.txt", temp_ / "err1.txt");
  EXPECT_EQ(help.Wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(help.Stdout().starts_with("usage: vomblik7-batch --plan FILE --port N")) << help.Stdout();
  EXPECT_TRUE(Contains(help.Stdout(), "\nExit status: 0 every unit passed")) << help.Stdout();
  EXPECT_EQ(help.Stderr(), "");

  vk::test::ProgramRun version(VK_BIN_DIR "/vomblik7-batch", {"--version"}, temp_ / "version.txt", temp_ / "err2.txt");
  EXPECT_EQ(version.Wait(std::chrono::seconds(30)), 0);
  // "vomblik7-batch (Vomblik7) 1.2", then the line about the data folder.
  const std::string out = version.Stdout();
  // The first line must match exactly, including the version the library reports.
  const std::string first = out.substr(0, out.find('\n'));
  EXPECT_EQ(first, "vomblik7-batch (Vomblik7) " + std::string(vk::platform::ProgramVersion())) << out;
  // When there is no newline, second is empty and the check below fails.
  const std::string second = out.find('\n') == std::string::npos ? "" : out.substr(out.find('\n') + 1);
  // The rest must be exactly one line: it starts with "data: ", and its only newline is the final
  // character.
  EXPECT_TRUE(second.starts_with("data: ") && second.ends_with("\n") && second.find('\n') == second.size() - 1)
      << out;
  EXPECT_EQ(version.Stderr(), "");
}

}  // namespace
}  // namespace vk::batch
