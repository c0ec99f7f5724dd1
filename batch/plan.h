#pragma once
// The test plan: what a technician writes down about a unit. An ordered list
// of steps, each sending a command letter (or any text) and deciding its
// verdict from the reply as the screen shows it; the line settings of the
// unit; defaults the steps share. The plan is a TOML file (README, "Batch
// testing", documents it and plans/zev3sim.plan is the example).
//
// Loading never raises: a plan that does not parse, or says something the
// runner cannot do, gives one error with the file's line and column, as a
// compiler would ("zev3sim.plan:12:9: step 3: 'timeout' must be ...").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/pattern.h"
#include "comport/com_port.h"

namespace vk::batch {

// The unit's line; the program's own default is the Zev3's 9600 8N2.
struct LineSettings {
  std::int32_t baud = 9600;
  std::uint16_t dataBits = 8;
  TParity parity = pNone;
  std::uint16_t stopBits = 2;
};

// "9600 8N2".
std::string LineText(const LineSettings& line);

// Keys sent once, the first time `when` matches the reply (an interactive
// test's question).
struct Prompt {
  Pattern when;
  std::string keys;
};

struct Step {
  std::string name;
  std::string send;  // may be empty: the step only waits for the unit
  Pattern pass;
  std::optional<Pattern> fail;
  std::vector<Prompt> prompts;
  double timeoutSeconds = 0;  // from the step's start to its verdict text
  double settleSeconds = 0;   // quiet line after the verdict text, so the reply is whole
  bool stopOnFail = false;    // a failure here leaves the remaining steps unrun
  int line = 0;               // where the step begins in the plan
};

struct Plan {
  std::string title;
  LineSettings line;
  std::vector<Step> steps;
};

struct PlanError {
  std::string file;
  int line = 0;    // 1-based; 0 when the error has no place (an unreadable file)
  int column = 0;  // 1-based; 0 when unknown
  std::string message;

  // "file:line:column: message" (the parts that are known).
  std::string ToString() const;
};

// Limits that keep a plan within what a run can carry.
inline constexpr std::size_t kMaxSteps = 1000;
inline constexpr std::size_t kMaxPromptsPerStep = 32;
inline constexpr std::size_t kMaxSendBytes = 1024;  // of `send` and of each prompt's keys
inline constexpr double kMaxTimeoutSeconds = 3600;
inline constexpr double kMaxSettleSeconds = 60;
// Used when neither the step nor [defaults] names one.
inline constexpr double kDefaultTimeoutSeconds = 10;
inline constexpr double kDefaultSettleSeconds = 0.2;

// Parses a plan's text; `fileName` only names it in errors.
std::variant<Plan, PlanError> ParsePlan(std::string_view text, std::string_view fileName);
// Reads and parses the file.
std::variant<Plan, PlanError> LoadPlan(const std::string& path);

}  // namespace vk::batch
