// zev3sim: a simulated Zev3 unit on a pseudo-terminal registered as COM<n>.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/program_info.h"
#include "sim/adapter.h"
#include "sim/options.h"
#include "sim/port_link.h"
#include "sim/pty.h"
#include "sim/simulator.h"
#include "sim/transcript.h"
#include "sim/unit.h"

namespace {

// The exit statuses listed in the usage text; kSystemFailure also covers any exception escaping
// Simulate.
enum ExitStatus { kDone = 0, kSystemFailure = 1, kUsage = 2, kFolderNotWritable = 3, kPortTaken = 4 };

// Written only by the signal handler and read by the run loop, hence the signal-safe volatile
// type.
volatile std::sig_atomic_t g_stop = 0;

void RequestStop(int) { g_stop = 1; }

// Blocks the stopping signals (they are taken only while the loop waits) and
// returns the mask to wait with.
sigset_t CatchStopSignals() {
  sigset_t stopping;
  sigemptyset(&stopping);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stopping, signal);
    sigaction(signal, &action, nullptr);
  }
  sigset_t waitMask;
  // Blocking them here means a signal that arrives between the loop's check of g_stop and its wait
  // stays pending until the wait unmasks it, so a stop is not lost. The returned mask is the
  // previous one minus the three signals.
  sigprocmask(SIG_BLOCK, &stopping, &waitMask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waitMask, signal);
  return waitMask;
}

int Simulate(const vk::sim::Options& options) {
  using namespace vk::sim;
  // Set up before the port exists, so a stop during start-up is held pending instead of taking the
  // default action.
  const sigset_t waitMask = CatchStopSignals();
  const Clock::time_point start = Clock::now();

  std::unique_ptr<Transcript> transcript;
  if (!options.transcript.empty()) transcript = std::make_unique<Transcript>(options.transcript, start);

  const std::filesystem::path folder = RegistrationFolder(options, vk::platform::ConfigEnvironment::FromProcess());
  if (folder.empty()) {
    std::fprintf(stderr, "zev3sim: no port folder: no home folder is known (HOME, XDG_CONFIG_HOME, the password "
                         "database); use --ports-dir\n");
    return kFolderNotWritable;
  }

  std::optional<Adapter> adapter;
  try {
    adapter.emplace(folder, options.com);
  } catch (const PortLinkError& error) {
    std::fprintf(stderr, "zev3sim: %s\n", error.what());
    // A number already registered gives status 4; any other link problem counts as an unusable
    // folder, 3. A pseudo-terminal failure throws std::system_error and reaches main as status 1.
    return error.kind() == PortLinkError::Kind::kTaken ? kPortTaken : kFolderNotWritable;
  }
  if (adapter->link()->replacedStale()) {
    std::fprintf(stderr, "zev3sim: replaced a stale link %s\n", adapter->link()->path().c_str());
  }
  // Used for the first plug-in and handed to ReplugFault for later ones; stdout is flushed so a
  // reader on a pipe sees each line at once.
  const auto announce = [&](const Adapter& plugged) {
    if (transcript) transcript->Note(plugged.Describe() + " in " + folder.string(), Clock::now());
    std::printf("%s\n", plugged.Describe().c_str());
    std::fflush(stdout);
  };
  announce(*adapter);

  UnitConfig config;
  config.fast = options.fast;
  config.jumper = options.jumper;
  config.faults = options.faults;
  Unit unit(std::move(config));
  std::optional<ReplugFault> replug;
  // Without --replug-after no fault is armed and unpluggedForMs goes unused.
  if (options.replugAfterMs > 0) {
    replug = ReplugFault{std::chrono::milliseconds(options.replugAfterMs),
                         std::chrono::milliseconds(options.unpluggedForMs), announce};
  }
  Simulator simulator(*adapter, unit, !options.fast, transcript.get(), std::move(replug));
  simulator.Run(g_stop, waitMask);
  if (transcript) transcript->Note("stopped", Clock::now());
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = vk::sim::ParseOptions(argc, argv);
  if (const auto* error = std::get_if<vk::sim::UsageError>(&parsed)) {
    std::fprintf(stderr, "zev3sim: %s\n%s", error->message.c_str(), vk::sim::UsageText().c_str());
    return kUsage;
  }
  const auto& options = std::get<vk::sim::Options>(parsed);
  // Help is checked before version, so giving both prints only the usage text; neither reaches
  // Simulate.
  if (options.help) return vk::platform::PrintProgramAnswer(vk::sim::UsageText());
  if (options.version) return vk::platform::PrintProgramAnswer(vk::platform::VersionText("zev3sim"));
  try {
    return Simulate(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zev3sim: %s\n", error.what());
    return kSystemFailure;
  }
}
