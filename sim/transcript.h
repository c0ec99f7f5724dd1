#pragma once
// A record of every byte that crossed the line, for tests and support.
//
// One line per read or write, times in seconds from the simulator's start:
//   <seconds.micro> rx <hex bytes>   bytes the unit received from the tester
//   <seconds.micro> tx <hex bytes>   bytes the unit sent (as the tester gets them)
//   <seconds.micro> # <text>         events: port opened or closed, line settings
// Bytes are two lower-case hex digits separated by spaces. Lines starting with
// "#" alone are comments. Each line is flushed as it is written.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

#include "sim/unit.h"

namespace vk::sim {

class Transcript {
 public:
  enum class Direction { kRx, kTx };

  // Creates or truncates `file`. Throws std::system_error.
  Transcript(const std::filesystem::path& file, Clock::time_point start);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  void Record(Direction direction, std::span<const std::uint8_t> bytes, Clock::time_point at);
  void Note(std::string_view text, Clock::time_point at);

 private:
  void Stamp(Clock::time_point at);

  std::FILE* file_;
  Clock::time_point start_;
};

}  // namespace vk::sim
