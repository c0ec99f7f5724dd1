// The simulator's command line.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "sim/unit.h"

namespace vk::sim {

struct Options {
  std::filesystem::path ports_dir;   // empty: the tester's ports folder (registration_folder)
  int com = 1;                       // 1..50, the numbers the tester probes
  bool fast = false;                 // no pacing, no pauses
  bool jumper = true;
  FaultSet faults;
  std::filesystem::path transcript;  // empty: none
  bool help = false;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parse_options(int argc, const char* const* argv);
std::string usage_text();

}  // namespace vk::sim
