#pragma once
// A unit's transcript: every byte sent and received with its time, and the
// run's events, one line each:
//
//   # vomblik7-batch transcript: <seconds> <>|<|#> <bytes or note>
//   0.000213 # step 1/14 Stav jednotky (B)
//   0.000301 > B
//   0.004518 < \x1b[0;1;33;44m\x1b[2J\x1b[H\x1b[1;22H...\x0d\x0a
//   0.051002 # step 1/14 Stav jednotky: pass
//
// ">" lines are bytes sent, "<" lines bytes received; both show bytes 32-126
// as they are (the backslash excepted) and every other byte as \xHH, and a
// received line ends after each line feed, so the file reads like the
// screen while still holding every byte: undoing the escapes gives exactly
// what crossed the line. Times are seconds since the batch started, the same
// origin for every unit.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "batch/plan_run.h"

namespace vk::batch {

class Transcript {
 public:
  // Creates (replaces) the file; check IsOpen.
  Transcript(const std::string& path, TimePoint epoch);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  void Sent(std::string_view bytes, TimePoint at);
  void Received(std::string_view bytes, TimePoint at);
  void Note(std::string_view text, TimePoint at);
  // Writes what is buffered (the runner does after every exchange).
  void Flush();

 private:
  void Line(char kind, std::string_view body, TimePoint at);

  std::FILE* file_ = nullptr;
  TimePoint epoch_;
};

// The bytes of a transcript's ">" or "<" line body (the escapes undone);
// nothing when the body holds a malformed escape.
std::optional<std::string> UnescapeTranscriptBytes(std::string_view body);

}  // namespace vk::batch
