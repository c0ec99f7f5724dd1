#pragma once
// A regular expression of a test plan, matched on the text a unit's reply
// leaves on the screen (its lines joined by "\n").
//
// Patterns are RE2 expressions: matching takes time linear in the text and
// never recurses on it, so a long or hostile reply cannot hang or overflow
// the run, whatever a plan's author wrote. "^" and "$" match at the start and
// end of every line; "(?i)" makes a pattern ignore case.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace re2 {
class RE2;
}

namespace vk::batch {

class Pattern {
 public:
  // The compiled pattern, or RE2's complaint about it.
  static std::variant<Pattern, std::string> Compile(std::string_view source);

  // The first match in `text`, or nothing.
  std::optional<std::string_view> Find(std::string_view text) const;
  bool Matches(std::string_view text) const { return Find(text).has_value(); }
  // As the plan wrote it.
  const std::string& Source() const { return source_; }

 private:
  std::string source_;
  std::shared_ptr<const re2::RE2> re_;  // shared: plans are copied per unit
};

// The whole line of `text` around `part` (a view into `text`, as Find gives).
std::string_view LineAround(std::string_view text, std::string_view part);

}  // namespace vk::batch
