// vomblik7-batch: runs a test plan on one or many units at once through the
// tester's own serial engine and writes a verdict per step and per unit.
// See options.cpp for the command line and README.md, "Batch testing", for
// the plan format and the reports.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/options.h"
#include "batch/plan.h"
#include "dispatcher/dispatcher.h"
#include "errors/serial_layer.h"
#include "platform/program_info.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnStopSignal(int) { g_interrupted = true; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vk::batch;
  const auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "vomblik7-batch: %s\n%s", error->c_str(), kUsage);
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) return vk::platform::PrintProgramAnswer(kUsage);
  if (options.version) return vk::platform::PrintProgramAnswer(vk::platform::VersionText("vomblik7-batch"));
  const auto loaded = LoadPlan(options.planPath);
  if (const auto* error = std::get_if<PlanError>(&loaded)) {
    std::fprintf(stderr, "vomblik7-batch: %s\n", error->ToString().c_str());
    return kExitUsage;
  }
  try {
    vk::SerialLayerScope layer(vk::DispatcherRegistrySteps());
    InstallSignalHandlers();
    return RunBatch(options, std::get<Plan>(loaded), stderr, &g_interrupted);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vomblik7-batch: %s\n", e.what());
    return kExitFailed;
  }
}
