// bench_batch: vomblik7-batch carrying many units in one process.
//
// Starts UNITS zev3sim --fast units (COM1..UNITS) whose faults cycle through
// none, memory, eprom, rtc, led, pins, bus and a missing jumper, and runs
// plans/zev3sim.plan with one more step, a listing of the whole RAM (about
// 100 KB a unit), on them. Each round runs every unit alone, one after
// another (the reference), then all of them at once, and measures:
//   - the wall time of all at once as a ratio to the slowest unit alone;
//   - CPU seconds of the batch process per unit, at once and alone;
//   - every verdict against the faults (a wrong one is counted);
//   - lost bytes: what each simulator put on the line (its transcript) that
//     the batch's transcript of the unit lacks.
//
// Usage: bench_batch [UNITS] [ROUNDS]   (default 16 units, 3 rounds)

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "batch/transcript.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/cpu_meter.h"
#include "tests/support/program_run.h"

namespace {

using nlohmann::json;
using vk::sim::harness::SimProcess;
using Names = std::set<std::string>;

struct UnitKind {
  std::vector<std::string> args;
  Names failing;        // steps that must fail
  std::size_t skipped;  // steps that must be left unrun
};

const std::vector<UnitKind> kKinds = {
    {{}, {}, 0},
    {{"--fault", "memory"}, {"Prepis pameti RAM", "Reset", "Test pameti"}, 0},
    {{"--fault", "eprom"}, {"Test kontrolniho souctu EPROM"}, 0},
    {{"--fault", "rtc"}, {"Test prechodu obvodu realneho casu", "Test obvodu realneho casu"}, 0},
    {{"--fault", "led"}, {"Test LED diod"}, 0},
    {{"--fault", "pins"}, {"Test pinovacich pripojek"}, 0},
    {{"--fault", "bus"}, {"Test adres sbernice"}, 0},
    {{"--no-jumper"}, {"Stav jednotky a propojka F"}, 14},
};

const char* const kWholeRamStep = R"(
[[step]]
name = "Vypis cele pameti RAM"
send = "D"
pass = '^Vypsano 32768 bajtu(.|\n)*^Vysledek: OK'
prompt = [ { when = 'ESC = zrusit:$', keys = "0000-7FFF\r" } ]
timeout = 60
)";

struct Run {
  int exit = -1;
  double wall = 0;
  double cpu = 0;
  json summary;
};

Run RunBatch(const std::string& plan, const std::string& ports, const std::string& reports,
             const vk::test::TempDir& temp) {
  Run run;
  const double cpu = vk::test::ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  vk::test::ProgramRun program(VK_BIN_DIR "/vomblik7-batch",
                               {"--plan", plan, "--port", ports, "--report-dir", reports}, temp / "out.txt",
                               temp / "err.txt");
  run.exit = program.Wait(std::chrono::minutes(5)).value_or(-1);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = vk::test::ChildrenCpuSeconds() - cpu;
  if (run.exit < 0) std::fprintf(stderr, "%s", program.Stderr().c_str());
  std::ifstream summary(reports + "/summary.json");
  if (summary) run.summary = json::parse(summary, nullptr, false);
  return run;
}

// The bytes a simulator sent in each session of the port being open.
std::vector<std::string> SimSessions(const std::string& path) {
  std::vector<std::string> sessions;
  std::ifstream in(path);
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string stamp, kind;
    fields >> stamp >> kind;
    if (kind == "#") {
      std::string event;
      std::getline(fields >> std::ws, event);
      if (event == "port opened") sessions.emplace_back();
      open = event == "port opened" || (open && event != "port closed");
    } else if (kind == "tx" && open) {
      for (std::string hex; fields >> hex;) sessions.back() += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  return sessions;
}

std::string BatchReceived(const std::string& path) {
  std::string bytes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space, 3, " < ") == 0) {
      bytes += vk::batch::UnescapeTranscriptBytes(line.substr(space + 3)).value_or("");
    }
  }
  return bytes;
}

// Wrong verdicts of one unit against its kind.
int WrongVerdicts(const json& unit, const UnitKind& kind) {
  Names failing;
  std::size_t skipped = 0;
  for (const auto& step : unit["steps"]) {
    if (step["verdict"] == "fail") failing.insert(step["name"].get<std::string>());
    if (step["verdict"] == "skipped") ++skipped;
  }
  return (failing == kind.failing ? 0 : 1) + (skipped == kind.skipped ? 0 : 1);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int units = argc > 1 ? std::atoi(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (units < 1 || units > 50 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_batch [UNITS 1-50] [ROUNDS]\n");
    return 2;
  }
  vk::test::TempDir temp;
  const std::string ports = temp / "ports";
  vk::test::ScopedEnv portsEnv("VOMBLIK7_PORTS_DIR", ports);
  const std::string plan = temp / "bench.plan";
  std::ofstream(plan) << vk::test::ReadFile(VK_SOURCE_DIR "/plans/zev3sim.plan") << kWholeRamStep;

  std::vector<std::unique_ptr<SimProcess>> sims;
  for (int com = 1; com <= units; ++com) {
    std::vector<std::string> args{"--ports-dir", ports, "--com", std::to_string(com), "--fast", "--transcript",
                                  temp / ("sim" + std::to_string(com) + ".txt")};
    const UnitKind& kind = kKinds[static_cast<std::size_t>(com - 1) % kKinds.size()];
    args.insert(args.end(), kind.args.begin(), kind.args.end());
    sims.push_back(std::make_unique<SimProcess>(args));
    if (sims.back()->Device().empty()) {
      std::fprintf(stderr, "bench_batch: simulator %d did not start\n", com);
      return 1;
    }
  }

  std::printf("%d units, plans/zev3sim.plan + whole RAM listing, %d rounds\n", units, rounds);
  std::printf("round  slowest alone  all at once  ratio  CPU/unit at once  CPU/unit alone  wrong verdicts  lost bytes\n");
  std::vector<double> ratios, cpuAtOnce, cpuAlone;
  int wrongTotal = 0;
  long long lostTotal = 0;
  for (int round = 1; round <= rounds; ++round) {
    double slowest = 0, aloneCpu = 0;
    for (int com = 1; com <= units; ++com) {
      const Run alone = RunBatch(plan, std::to_string(com), temp / ("alone" + std::to_string(com)), temp);
      slowest = std::max(slowest, alone.wall);
      aloneCpu += alone.cpu;
    }
    const std::string reports = temp / ("all" + std::to_string(round));
    const Run all = RunBatch(plan, "1-" + std::to_string(units), reports, temp);
    int wrong = all.summary.is_object() ? 0 : units;
    long long lost = 0;
    for (int com = 1; com <= units && all.summary.is_object(); ++com) {
      const UnitKind& kind = kKinds[static_cast<std::size_t>(com - 1) % kKinds.size()];
      wrong += WrongVerdicts(all.summary["units"][com - 1], kind);
      // The simulator notes the close when it sees it: wait for it.
      std::vector<std::string> sessions;
      for (int tries = 0; tries < 500; ++tries) {
        sessions = SimSessions(temp / ("sim" + std::to_string(com) + ".txt"));
        const std::string text = vk::test::ReadFile(temp / ("sim" + std::to_string(com) + ".txt"));
        std::size_t closes = 0;
        for (std::size_t at = text.find("# port closed"); at != std::string::npos; at = text.find("# port closed", at + 1)) {
          ++closes;
        }
        if (closes >= sessions.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const std::string sent = sessions.empty() ? std::string() : sessions.back();
      const std::string received = BatchReceived(reports + "/COM" + std::to_string(com) + ".transcript.txt");
      std::size_t common = 0;
      while (common < sent.size() && common < received.size() && sent[common] == received[common]) ++common;
      lost += static_cast<long long>(sent.size() - common) + static_cast<long long>(received.size() - common);
    }
    const double ratio = slowest > 0 ? all.wall / slowest : 0;
    ratios.push_back(ratio);
    cpuAtOnce.push_back(all.cpu / units);
    cpuAlone.push_back(aloneCpu / units);
    wrongTotal += wrong;
    lostTotal += lost;
    std::printf("%5d  %11.2f s  %9.2f s  %5.3f  %14.3f s  %12.3f s  %14d  %10lld\n", round, slowest, all.wall, ratio,
                all.cpu / units, aloneCpu / units, wrong, lost);
    std::fflush(stdout);
  }
  std::printf("median ratio %.3f (goal under 1.3), CPU per unit %.3f s at once, %.3f s alone; "
              "%d wrong verdicts, %lld lost bytes in all rounds\n",
              Median(ratios), Median(cpuAtOnce), Median(cpuAlone), wrongTotal, lostTotal);
  return wrongTotal == 0 && lostTotal == 0 ? 0 : 1;
}
