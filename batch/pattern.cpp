#include "batch/pattern.h"

#include <re2/re2.h>

namespace vk::batch {

namespace {

// A plan's patterns are small; this keeps one that compiles to a huge
// program from taking the run's memory.
constexpr std::int64_t kMaxPatternMemory = 1 << 20;

}  // namespace

std::variant<Pattern, std::string> Pattern::Compile(std::string_view source) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kMaxPatternMemory);
  // Lines of the screen are what a technician reads: anchors work per line.
  const std::string anchored = "(?m)" + std::string(source);
  auto re = std::make_shared<const re2::RE2>(anchored, options);
  if (!re->ok()) {
    // RE2 quotes the pattern it was given: show the plan's own.
    std::string error = re->error();
    if (const std::size_t at = error.find(anchored); at != std::string::npos) error.erase(at, 4);
    return error;
  }
  Pattern pattern;
  pattern.source_ = std::string(source);
  pattern.re_ = std::move(re);
  return pattern;
}

std::optional<std::string_view> Pattern::Find(std::string_view text) const {
  re2::StringPiece match;
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &match, 1)) {
    return std::nullopt;
  }
  return std::string_view(match.data(), match.size());
}

std::string_view LineAround(std::string_view text, std::string_view part) {
  const std::size_t at = static_cast<std::size_t>(part.data() - text.data());
  const std::size_t newlineBefore = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t begin = newlineBefore == std::string_view::npos ? 0 : newlineBefore + 1;
  std::size_t end = text.find('\n', part.empty() ? at : at + part.size() - 1);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(begin, end - begin);
}

}  // namespace vk::batch
