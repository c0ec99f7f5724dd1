/*
 * Reads a TOML test plan into a Plan, or into one PlanError with a file position. ParsePlan first
 * refuses any byte above 0x7F, then lets the TOML library parse the text and ReadPlan check the
 * document. Every table goes through ForEachKey, which refuses unknown keys, and every value goes
 * through a Field accessor that checks its kind and range. Any failed check throws Invalid with
 * the node's start position. ParsePlan turns that, like the library's own parse_error, into the
 * returned error, so the reading functions need no error paths of their own.
 */
#include "batch/plan.h"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

// The TOML library states some of its expectations as assertions that are
// optimiser assumptions in release builds under clang. One is false for
// plan text: after the '[' of a table header it expects a key character,
// and "[#" breaks that, where its parser then reports the error properly.
// A hostile plan must reach that error, never an assertion or an assumption
// the compiler builds on: the expectations are not stated here.
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
// Expands to a declaration that does nothing and is valid wherever a statement or declaration may
// stand, so each use still compiles with its semicolon.
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

namespace vk::batch {

namespace {

// Cap in bytes on titles and step names, checked by Field::Label.
constexpr std::size_t kMaxNameBytes = 200;

// A plan that parsed as TOML but says something wrong; carries its place.
struct Invalid {
  toml::source_position at;
  std::string message;
};

[[noreturn]] void Fail(const toml::source_region& where, std::string message) {
  throw Invalid{where.begin, std::move(message)};
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Names the TOML kind in the words errors use; every kind not listed falls to the date-and-time
// wording.
std::string KindOf(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "a whole number";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a list";
    default: return "a date or time";
  }
}

// One key of a table, with the words that name it in errors ("step 3: 'pass'").
struct Field {
  std::string_view key;
  // A reference into the parsed document: a Field is valid only while that table lives, as it does
  // for the length of ForEachKey's call.
  const toml::node& node;
  std::string context;  // "step 3: " or empty

  std::string Name() const { return context + Quoted(key); }

  [[noreturn]] void Wrong(const std::string& needs) const {
    // Names the value's actual kind, for example "step 3: 'timeout' must be a number of seconds,
    // not a string".
    Fail(node.source(), Name() + " must be " + needs + ", not " + KindOf(node));
  }

  const std::string& Text() const {
    // Fail and Wrong never return, so this and the other accessors need no return statement on
    // their failing path.
    if (const auto* value = node.as_string()) return value->get();
    Wrong("a string");
  }

  // Printable text for names and titles that reports show.
  std::string Label() const {
    // Control characters, tab included, are refused so a report line cannot be split or garbled;
    // the length is counted in bytes, not characters.
    const std::string& text = Text();
    if (text.empty()) Fail(node.source(), Name() + " must not be empty");
    if (text.size() > kMaxNameBytes) {
      Fail(node.source(), Name() + " is longer than " + std::to_string(kMaxNameBytes) + " bytes");
    }
    for (unsigned char c : text) {
      if (c < 0x20 || c == 0x7f) Fail(node.source(), Name() + " must not hold control characters");
    }
    return text;
  }

  // Bytes for the line: at most kMaxSendBytes, empty only when allowed.
  std::string Bytes(bool mayBeEmpty) const {
    // Unlike Label, this lets control characters through: send text and prompt keys may hold any
    // byte the unit needs.
    const std::string& text = Text();
    if (text.empty() && !mayBeEmpty) Fail(node.source(), Name() + " must not be empty");
    if (text.size() > kMaxSendBytes) {
      Fail(node.source(), Name() + " is longer than " + std::to_string(kMaxSendBytes) + " bytes");
    }
    return text;
  }

  std::int64_t Whole(std::int64_t min, std::int64_t max) const {
    const auto* value = node.as_integer();
    if (value == nullptr) Wrong("a whole number");
    // Checked on the 64-bit value before callers narrow it, so their casts to smaller types cannot
    // wrap.
    if (value->get() < min || value->get() > max) {
      Fail(node.source(), Name() + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                              ", not " + std::to_string(value->get()));
    }
    return value->get();
  }

  double Seconds(double min, bool minAllowed, double max) const {
    double seconds = 0;
    // Whole numbers and decimals are both accepted: timeout = 5 and timeout = 5.0 give the same
    // value.
    if (const auto* whole = node.as_integer()) {
      seconds = static_cast<double>(whole->get());
    } else if (const auto* real = node.as_floating_point()) {
      seconds = real->get();
    } else {
      Wrong("a number of seconds");
    }
    // minAllowed makes the lower bound inclusive, so settle may be 0 but timeout must be above 0;
    // the message then reads "from 0 to 60" or "above 0 and at most 3600".
    const bool low = minAllowed ? seconds < min : seconds <= min;
    // isfinite is needed because a TOML nan fails both comparisons and would otherwise pass.
    if (!std::isfinite(seconds) || low || seconds > max) {
      std::ostringstream range;
      range << (minAllowed ? "from " : "above ") << min << (minAllowed ? " to " : " and at most ") << max;
      Fail(node.source(), Name() + " must be a number of seconds " + range.str());
    }
    return seconds;
  }

  bool Flag() const {
    if (const auto* value = node.as_boolean()) return value->get();
    Wrong("true or false");
  }

  Pattern Regex() const {
    // Compiles the plan's own pattern text, and RE2's message is placed after the field's name.
    auto compiled = Pattern::Compile(Text());
    if (auto* error = std::get_if<std::string>(&compiled)) {
      Fail(node.source(), Name() + " is no valid regular expression: " + *error);
    }
    return std::get<Pattern>(std::move(compiled));
  }

  const toml::table& Table() const {
    if (const auto* table = node.as_table()) return *table;
    Wrong("a table");
  }
};

// Calls visit(Field) for every key of `table`, refusing keys not in `known`.
template <typename Visit>
void ForEachKey(const toml::table& table, std::initializer_list<std::string_view> known, const std::string& context,
                const std::string& where, Visit visit) {
  for (const auto& [key, node] : table) {
    bool isKnown = false;
    // Keys are compared exactly as written, so case matters: 'Name' is an unknown key.
    for (std::string_view name : known) isKnown = isKnown || key.str() == name;
    if (!isKnown) {
      std::string list;
      for (std::string_view name : known) list += (list.empty() ? "" : ", ") + std::string(name);
      // The error points at the key itself and lists every allowed key.
      Fail(key.source(), context + "unknown key " + Quoted(key.str()) + " " + where + " (known: " + list + ")");
    }
    // A key that depends on another key being read first cannot rely on this visiting order;
    // ReadPlan reads [defaults] beforehand for that reason.
    visit(Field{key.str(), node, context});
  }
}

// What [defaults] gives every step that does not say otherwise.
struct StepDefaults {
  double timeoutSeconds = kDefaultTimeoutSeconds;
  double settleSeconds = kDefaultSettleSeconds;
  std::optional<Pattern> fail;
  bool stopOnFail = false;
};

LineSettings ReadLine(const Field& field) {
  LineSettings line;
  // Keys left out keep LineSettings' defaults, and the ranges checked fit the narrower field types
  // the values are cast to.
  ForEachKey(field.Table(), {"baud", "data_bits", "parity", "stop_bits"}, "", "in [line]", [&](const Field& f) {
    if (f.key == "baud") {
      line.baud = static_cast<std::int32_t>(f.Whole(50, 4'000'000));
    } else if (f.key == "data_bits") {
      line.dataBits = static_cast<std::uint16_t>(f.Whole(5, 8));
    } else if (f.key == "stop_bits") {
      line.stopBits = static_cast<std::uint16_t>(f.Whole(1, 2));
    } else {
      static constexpr std::pair<std::string_view, TParity> kParities[] = {
          {"none", pNone}, {"odd", pOdd}, {"even", pEven}, {"mark", pMark}, {"space", pSpace}};
      const std::string& name = f.Text();
      bool found = false;
      for (const auto& [word, parity] : kParities) {
        if (name == word) {
          line.parity = parity;
          found = true;
        }
      }
      // The parity word must match exactly, so "None" is refused.
      if (!found) Fail(f.node.source(), "'parity' must be none, odd, even, mark or space, not " + Quoted(name));
    }
  });
  return line;
}

StepDefaults ReadDefaults(const Field& field) {
  StepDefaults defaults;
  ForEachKey(field.Table(), {"timeout", "settle", "fail", "stop_on_fail"}, "", "in [defaults]",
             [&](const Field& f) {
               // [defaults] uses the same ranges as a step's own keys, so any value accepted here
               // is also valid for a step.
               if (f.key == "timeout") defaults.timeoutSeconds = f.Seconds(0, false, kMaxTimeoutSeconds);
               if (f.key == "settle") defaults.settleSeconds = f.Seconds(0, true, kMaxSettleSeconds);
               if (f.key == "fail") defaults.fail = f.Regex();
               if (f.key == "stop_on_fail") defaults.stopOnFail = f.Flag();
             });
  return defaults;
}

Prompt ReadPrompt(const toml::node& node, const std::string& context) {
  const auto* table = node.as_table();
  if (table == nullptr) Fail(node.source(), context + "each prompt must be a table {when = '...', keys = \"...\"}");
  std::optional<Pattern> when;
  std::optional<std::string> keys;
  ForEachKey(*table, {"when", "keys"}, context, "in a prompt", [&](const Field& f) {
    if (f.key == "when") when = f.Regex();
    if (f.key == "keys") keys = f.Bytes(false);
  });
  // Both keys are required, and keys must not be empty because Bytes is called with false.
  if (!when) Fail(node.source(), context + "a prompt needs 'when', the text it answers");
  if (!keys) Fail(node.source(), context + "a prompt needs 'keys', what it sends");
  return Prompt{std::move(*when), std::move(*keys)};
}

Step ReadStep(const toml::node& node, std::size_t number, const StepDefaults& defaults) {
  const std::string context = "step " + std::to_string(number) + ": ";
  const auto* table = node.as_table();
  if (table == nullptr) Fail(node.source(), context + "must be a table ([[step]])");
  Step step;
  // The plan line where the step's table begins, stored in Step::line.
  step.line = static_cast<int>(node.source().begin.line);
  // Defaults are copied before the keys are read, so a step's own key overrides them whatever its
  // place in the table; a step's 'fail' replaces the default pattern rather than adding to it.
  step.timeoutSeconds = defaults.timeoutSeconds;
  step.settleSeconds = defaults.settleSeconds;
  step.fail = defaults.fail;
  step.stopOnFail = defaults.stopOnFail;
  std::optional<Pattern> pass;
  bool named = false;
  ForEachKey(*table, {"name", "send", "pass", "fail", "timeout", "settle", "stop_on_fail", "prompt"}, context,
             "in a step", [&](const Field& f) {
               if (f.key == "name") {
                 step.name = f.Label();
                 named = true;
               } else if (f.key == "send") {
                 step.send = f.Bytes(true);
               } else if (f.key == "pass") {
                 pass = f.Regex();
               } else if (f.key == "fail") {
                 step.fail = f.Regex();
               } else if (f.key == "timeout") {
                 step.timeoutSeconds = f.Seconds(0, false, kMaxTimeoutSeconds);
               } else if (f.key == "settle") {
                 step.settleSeconds = f.Seconds(0, true, kMaxSettleSeconds);
               } else if (f.key == "stop_on_fail") {
                 step.stopOnFail = f.Flag();
               } else {
                 // Only 'prompt' reaches this branch, since ForEachKey admits just the listed
                 // keys.
                 const auto* list = f.node.as_array();
                 if (list == nullptr) f.Wrong("a list of prompts");
                 // The count is checked before any prompt is read, so at most kMaxPromptsPerStep
                 // patterns are compiled.
                 if (list->size() > kMaxPromptsPerStep) {
                   Fail(f.node.source(), context + "more than " + std::to_string(kMaxPromptsPerStep) + " prompts");
                 }
                 for (const toml::node& prompt : *list) step.prompts.push_back(ReadPrompt(prompt, context));
               }
             });
  // Missing keys have no node of their own, so the error points at the step's table.
  if (!named) Fail(node.source(), context + "needs a 'name'");
  if (!pass) Fail(node.source(), context + "needs 'pass', the text that means the unit passed");
  step.pass = std::move(*pass);
  return step;
}

Plan ReadPlan(const toml::table& document, std::string_view fileName) {
  Plan plan;
  // The file name after its last '/' is the default title: "plans/zev3sim.plan" gives
  // "zev3sim.plan", and with no '/' the npos + 1 wraps to 0 so the whole name is kept.
  plan.title = std::string(fileName.substr(fileName.find_last_of('/') + 1));
  StepDefaults defaults;
  const toml::node* steps = nullptr;
  // [defaults] may come after the steps in the file; read it first.
  if (const toml::node* node = document.get("defaults")) {
    defaults = ReadDefaults(Field{"defaults", *node, ""});
  }
  // 'defaults' is listed only so that it is accepted here; its content was already read above.
  ForEachKey(document, {"title", "line", "defaults", "step"}, "", "at the top of the plan", [&](const Field& f) {
    if (f.key == "title") plan.title = f.Label();
    if (f.key == "line") plan.line = ReadLine(f);
    if (f.key == "step") steps = &f.node;
  });
  if (steps == nullptr) throw Invalid{{}, "the plan has no steps: add [[step]] tables"};
  const auto* list = steps->as_array();
  // A single [step] parses as a table, not an array of tables, and gets its own hint.
  if (list == nullptr) Fail(steps->source(), "write each step as [[step]] (two brackets), not [step]");
  if (list->empty()) Fail(steps->source(), "the plan has no steps: add [[step]] tables");
  if (list->size() > kMaxSteps) Fail(steps->source(), "more than " + std::to_string(kMaxSteps) + " steps");
  // Numbers steps from 1 by the count already read, for the "step N: " context of errors.
  for (const toml::node& node : *list) plan.steps.push_back(ReadStep(node, plan.steps.size() + 1, defaults));
  return plan;
}

}  // namespace

std::string LineText(const LineSettings& line) {
  // The parity letter is picked from this table by the parity's integer value.
  static constexpr const char* kParity[] = {"N", "O", "E", "M", "S"};
  return std::to_string(line.baud) + " " + std::to_string(line.dataBits) + kParity[static_cast<int>(line.parity)] +
         std::to_string(line.stopBits);
}

std::string PlanError::ToString() const {
  std::string text = file;
  // A column is shown only together with a line: "a.plan:12:9: msg", or "a.plan: msg" when line is
  // 0.
  if (line > 0) text += ":" + std::to_string(line);
  if (line > 0 && column > 0) text += ":" + std::to_string(column);
  return text + ": " + message;
}

std::variant<Plan, PlanError> ParsePlan(std::string_view text, std::string_view fileName) {
  PlanError error;
  error.file = std::string(fileName);
  // The TOML library reaches undefined behaviour on some non-ASCII characters
  // where it looks for white space (a fuzz run found a plan that starts with
  // U+FECF): a plan is ASCII, other characters are written as escapes.
  int line = 1, column = 1;
  // Counts lines and columns by byte while scanning, so the error points at the first non-ASCII
  // byte; a line feed moves to the next line at column 1.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return PlanError{error.file, line, column,
                       "a plan is written in ASCII: write other characters as \\uXXXX in a double-quoted "
                       "string (a pattern may also use \\x{XXXX})"};
    }
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  try {
    // parse throws parse_error on bad TOML and ReadPlan throws Invalid on bad content; both fill
    // the error below instead of returning.
    const toml::table document = toml::parse(text, fileName);
    return ReadPlan(document, fileName);
  } catch (const toml::parse_error& e) {
    error.line = static_cast<int>(e.source().begin.line);
    error.column = static_cast<int>(e.source().begin.column);
    error.message = std::string(e.description());
  } catch (const Invalid& invalid) {
    error.line = static_cast<int>(invalid.at.line);
    error.column = static_cast<int>(invalid.at.column);
    error.message = invalid.message;
  }
  return error;
}

std::variant<Plan, PlanError> LoadPlan(const std::string& path) {
  // Binary mode passes the bytes unchanged, so the ASCII check sees exactly what the file holds.
  std::ifstream in(path, std::ios::binary);
  // Line and column 0 mark an error with no place in the file.
  if (!in) return PlanError{path, 0, 0, "cannot read the plan file"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return PlanError{path, 0, 0, "cannot read the plan file"};
  // An empty file reads as empty text, parses to an empty document and gets "path: the plan has no
  // steps: ..." from ReadPlan.
  return ParsePlan(text.str(), path);
}

}  // namespace vk::batch
