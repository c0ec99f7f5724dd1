/*
 * Writes a unit's transcript file: one timestamped line per sent chunk, per received line and per
 * event note, with times in seconds since a shared epoch. If the file could not be opened, every
 * write is a no-op. UnescapeTranscriptBytes turns a byte line's body back into bytes.
 */
#include "batch/transcript.h"

#include "terminal/screen_text.h"

namespace vk::batch {

Transcript::Transcript(const std::string& path, TimePoint epoch) : epoch_(epoch) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ != nullptr) {
    std::fputs("# vomblik7-batch transcript: <seconds> <>|<|#> <bytes or note>; > sent, < received, # event\n", file_);
  }
}

Transcript::~Transcript() {
  if (file_ != nullptr) std::fclose(file_);
}

void Transcript::Line(char kind, std::string_view body, TimePoint at) {
  if (file_ == nullptr) return;
  const double seconds = std::chrono::duration<double>(at - epoch_).count();
  // Six decimals give microsecond times. %.*s takes the body's length, so the view need not end in
  // a null byte.
  std::fprintf(file_, "%.6f %c %.*s\n", seconds, kind, static_cast<int>(body.size()), body.data());
}

void Transcript::Sent(std::string_view bytes, TimePoint at) {
  // An empty send writes no line.
  if (!bytes.empty()) Line('>', EscapeBytes(bytes), at);
}

void Transcript::Received(std::string_view bytes, TimePoint at) {
  while (!bytes.empty()) {
    const std::size_t lineEnd = bytes.find('\n');
    // Each piece runs through its line feed: "ab\ncd" becomes one line for "ab" with its line feed
    // and one for "cd", both stamped with the same time.
    const std::size_t take = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    Line('<', EscapeBytes(bytes.substr(0, take)), at);
    bytes.remove_prefix(take);
  }
}

void Transcript::Note(std::string_view text, TimePoint at) { Line('#', text, at); }

void Transcript::Flush() {
  if (file_ != nullptr) std::fflush(file_);
}

std::optional<std::string> UnescapeTranscriptBytes(std::string_view body) {
  std::string bytes;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      bytes += body[i];
      continue;
    }
    // A backslash must be followed by 'x' and two more characters, so a truncated escape at the
    // end yields nothing.
    if (i + 3 >= body.size() || body[i + 1] != 'x') return std::nullopt;
    unsigned value = 0;
    for (char c : body.substr(i + 2, 2)) {
      value *= 16;
      if (c >= '0' && c <= '9') value += static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value += static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value += static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    bytes += static_cast<char>(value);
    // Skips the 'x' and the two digits; the loop's increment passes the last one.
    i += 3;
  }
  return bytes;
}

}  // namespace vk::batch
