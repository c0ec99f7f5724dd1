/*
 * Builds the JSON summary of a batch from ordered objects, so keys appear in the order they are
 * set: the batch fields, then each unit with its counts, then that unit's steps.
 */
#include <nlohmann/json.hpp>

#include "batch/reports.h"

namespace vk::batch {

namespace {

using Json = nlohmann::ordered_json;

// Empty strings become null, so a missing reason, open error or file path reads as null rather
// than as an empty string.
Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json StepJson(const StepResult& step) {
  Json json;
  json["index"] = step.index;
  json["name"] = step.name;
  json["send"] = step.send;
  json["verdict"] = VerdictName(step.verdict);
  json["reason"] = OrNull(step.reason);
  json["start_seconds"] = step.startSeconds;
  json["seconds"] = step.seconds;
  json["reply"] = step.reply;
  return json;
}

Json UnitJson(const UnitResult& unit) {
  Json json;
  json["port"] = unit.port;
  json["name"] = unit.PortName();
  json["verdict"] = unit.Passed() ? "pass" : "fail";
  json["open_error"] = OrNull(unit.openError);
  std::size_t counts[3] = {};
  // There is one slot per verdict, indexed by the enum's value; for example, steps that pass, fail
  // and pass give passed 2, failed 1 and skipped 0.
  for (const StepResult& step : unit.steps) ++counts[static_cast<int>(step.verdict)];
  json["passed"] = counts[static_cast<int>(Verdict::kPass)];
  json["failed"] = counts[static_cast<int>(Verdict::kFail)];
  json["skipped"] = counts[static_cast<int>(Verdict::kSkipped)];
  json["start_seconds"] = unit.startSeconds;
  json["seconds"] = unit.seconds;
  json["bytes_sent"] = unit.bytesSent;
  json["bytes_received"] = unit.bytesReceived;
  json["transcript"] = OrNull(unit.transcriptPath);
  json["capture"] = OrNull(unit.capturePath);
  json["steps"] = Json::array();
  for (const StepResult& step : unit.steps) json["steps"].push_back(StepJson(step));
  return json;
}

}  // namespace

// The text is indented by two spaces, keeps non-ASCII characters as UTF-8 instead of escaping
// them, and ends with a newline.
std::string JsonSummary(const BatchResult& batch) {
  Json json;
  json["plan"] = batch.planPath;
  json["title"] = batch.title;
  json["started"] = batch.startedAt;
  json["seconds"] = batch.seconds;
  json["verdict"] = batch.Passed() ? "pass" : "fail";
  json["units"] = Json::array();
  for (const UnitResult& unit : batch.units) json["units"].push_back(UnitJson(unit));
  // Replies are screen text (ASCII) and plan names valid UTF-8; anything
  // else would still be written, with replacement characters.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vk::batch
