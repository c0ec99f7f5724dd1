#pragma once
// The progress lines a run writes to standard error while it runs: one per
// step as it ends (steps left unrun are only counted) and one per unit at its
// end, each starting with the port, so the lines of many units running at
// once stay readable:
//
//   COM3  6/14 FAIL Test pameti (0.12 s): fail text: Vysledek: CHYBA - ...
//   COM3: FAIL, 13 of 14 steps passed; first failure: step 6 Test pameti
//   COM5: FAIL, 0 of 14 steps passed, 13 not run; first failure: step 1 ...
//   COM4: PASS, 14 of 14 steps passed in 3.21 s

#include <cstdio>
#include <string>

#include "batch/results.h"

namespace vk::batch {

class Progress {
 public:
  explicit Progress(std::FILE* out) : out_(out) {}

  void StepEnded(int port, const StepResult& step, std::size_t stepCount);
  void UnitEnded(const UnitResult& unit);

 private:
  void Write(const std::string& line);

  std::FILE* out_;
};

}  // namespace vk::batch
