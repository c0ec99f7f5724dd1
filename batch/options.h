#pragma once
// The command line of vomblik7-batch.

#include <string>
#include <variant>
#include <vector>

namespace vk::batch {

inline constexpr int kExitPassed = 0;      // every unit passed
inline constexpr int kExitFailed = 1;      // a unit failed (or the run was interrupted)
inline constexpr int kExitOpenFailed = 2;  // a port could not be opened
inline constexpr int kExitUsage = 64;      // bad command line or plan

// More units than this in one run are refused (each holds a port and three
// engine threads).
inline constexpr std::size_t kMaxUnits = 64;
inline constexpr double kMaxTimeoutScale = 100;

struct Options {
  std::string planPath;
  std::vector<int> ports;  // in the order given
  std::string reportDir;   // empty: no transcripts and captures
  std::string junitPath;   // empty: <report-dir>/junit.xml when a report folder is given
  std::string jsonPath;    // empty: <report-dir>/summary.json likewise
  double timeoutScale = 1.0;
  bool help = false;     // --help: the usage on standard output, nothing run
  bool version = false;  // --version: the program's name and version likewise
};

extern const char* const kUsage;

// The options, or what is wrong with them.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

}  // namespace vk::batch
