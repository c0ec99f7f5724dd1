/*
 * RunBatch opens every unit's port, then starts them all. It pumps the thread's messages until
 * each unit's finished callback has counted running down to zero, checking the interrupt flag
 * between pumps and forwarding it once. Afterwards it collects each unit's result, writes the
 * requested reports and folds everything into one exit status.
 */
#include "batch/batch_run.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "batch/progress.h"
#include "batch/reports.h"
#include "batch/unit_runner.h"
#include "platform/window.h"

namespace vk::batch {

namespace {

// How often the loop looks at the interrupt flag while nothing happens.
constexpr platform::DWORD kIdleWaitMs = 100;

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Writes one report; false (after saying so) when it failed.
bool WriteReport(const std::string& path, const std::string& text) {
  // An empty path means the report was not asked for, which counts as success.
  if (path.empty()) return true;
  const std::string error = WriteTextFile(path, text);
  if (!error.empty()) std::fprintf(stderr, "vomblik7-batch: %s\n", error.c_str());
  return error.empty();
}

}  // namespace

int RunBatch(const Options& options, const Plan& plan, std::FILE* progressOut, const std::atomic<bool>* interrupted) {
  if (!options.reportDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.reportDir, error);
    if (error) {
      std::fprintf(stderr, "vomblik7-batch: cannot create the report folder %s: %s\n", options.reportDir.c_str(),
                   error.message().c_str());
      return kExitUsage;
    }
  }
  BatchResult batch;
  batch.planPath = options.planPath;
  batch.title = plan.title;
  batch.startedAt = LocalTimeNow();
  const TimePoint epoch = SteadyClock::now();
  Progress progress(progressOut);

  std::size_t running = options.ports.size();
  std::vector<std::unique_ptr<UnitRunner>> units;
  for (int port : options.ports) {
    UnitSettings settings;
    settings.port = port;
    settings.plan = &plan;
    settings.timeoutScale = options.timeoutScale;
    settings.reportDir = options.reportDir;
    settings.epoch = epoch;
    settings.progress = &progress;
    // running outlives every callback that counts it down, because the units are cleared before
    // the function returns.
    settings.finished = [&running] { --running; };
    units.push_back(std::make_unique<UnitRunner>(std::move(settings)));
    units.back()->Open();
  }
  for (auto& unit : units) unit->Start();

  bool interruptSent = false;
  while (running > 0) {
    platform::ProcessPendingMessages();
    // Handlers run by the pump may have finished the last unit; waiting would then cost up to 100
    // ms for nothing.
    if (running == 0) break;
    if (interrupted != nullptr && *interrupted && !interruptSent) {
      interruptSent = true;
      for (auto& unit : units) unit->Interrupt("interrupted");
      // After the interrupt, the loop goes straight back to pumping, so the units' reactions are
      // handled without a wait.
      continue;
    }
    platform::WaitForMessage(kIdleWaitMs);
  }
  batch.seconds = std::chrono::duration<double>(SteadyClock::now() - epoch).count();
  for (const auto& unit : units) batch.units.push_back(unit->Result());
  units.clear();  // every port is closed by now; this frees the components

  bool reportsWritten = WriteReport(options.junitPath, JUnitXml(batch));
  // WriteReport runs first in this expression, so the JSON report is still written when the JUnit
  // report failed.
  reportsWritten = WriteReport(options.jsonPath, JsonSummary(batch)) && reportsWritten;

  for (const UnitResult& unit : batch.units) {
    // A port that could not be opened outranks every other result.
    if (!unit.openError.empty()) return kExitOpenFailed;
  }
  return batch.Passed() && reportsWritten ? kExitPassed : kExitFailed;
}

}  // namespace vk::batch
