#pragma once
// Reads a unit of the JSON summary for the mark an unplug leaves. When the
// device goes away depends on how fast the machine runs the steps before it,
// so the check accepts any step as the one it hit.

#include <nlohmann/json.hpp>
#include <string>

namespace vk::batch::test {

// Empty when the steps before one passed, that step failed with "device
// lost" and every step after it was left unrun for the lost device; else
// what differs.
inline std::string DeviceLostProblems(const nlohmann::json& unit) {
  const nlohmann::json& steps = unit["steps"];
  std::size_t lost = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i]["reason"] == "device lost") {
      lost = i;
      break;
    }
  }
  if (lost == steps.size()) return "no step failed with 'device lost': " + steps.dump();
  if (steps[lost]["verdict"] != "fail") return "the lost step is no failure: " + steps[lost].dump();
  for (std::size_t i = 0; i < lost; ++i) {
    if (steps[i]["verdict"] != "pass") return "a step before the unplug did not pass: " + steps[i].dump();
  }
  for (std::size_t i = lost + 1; i < steps.size(); ++i) {
    if (steps[i]["verdict"] != "skipped" || steps[i]["reason"] != "not run: the device was lost") {
      return "a step after the unplug was not left unrun for it: " + steps[i].dump();
    }
  }
  return {};
}

}  // namespace vk::batch::test
