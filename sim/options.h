#pragma once
// The simulator's command line.

#include <filesystem>
#include <string>
#include <variant>

#include "sim/unit.h"

namespace vk::sim {

struct Options {
  std::filesystem::path portsDir;  // empty: the tester's ports folder (RegistrationFolder)
  int com = 1;                     // 1..50, the numbers the tester probes
  bool fast = false;               // no pacing, no pauses
  bool jumper = true;
  FaultSet faults;
  std::filesystem::path transcript;  // empty: none
  int replugAfterMs = 0;             // 0: the adapter stays in
  int unpluggedForMs = 1000;
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> ParseOptions(int argc, const char* const* argv);
std::string UsageText();

}  // namespace vk::sim
