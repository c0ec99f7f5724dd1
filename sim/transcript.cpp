/*
 * Opens the transcript file and writes its header, then appends one line per event: Record writes
 * a direction and hex bytes, Note writes a text. Both start the line with Stamp's time since
 * `start` and flush it at once.
 */
#include "sim/transcript.h"

#include <cerrno>
#include <system_error>

namespace vk::sim {

Transcript::Transcript(const std::filesystem::path& file, Clock::time_point start)
    : file_(std::fopen(file.c_str(), "w")), start_(start) {
  if (!file_) throw std::system_error(errno, std::generic_category(), "cannot write the transcript " + file.string());
  std::fputs("# zev3sim transcript: <seconds.micro> <rx|tx> <hex bytes>, or <seconds.micro> # <event>\n", file_);
  std::fflush(file_);
}

Transcript::~Transcript() { std::fclose(file_); }

void Transcript::Stamp(Clock::time_point at) {
  // Whole microseconds since start, split into seconds and a six-digit fraction: 1234567 µs prints
  // as "1.234567", and 5000 µs as "0.005000".
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(at - start_).count();
  std::fprintf(file_, "%lld.%06lld", static_cast<long long>(micro / 1000000), static_cast<long long>(micro % 1000000));
}

void Transcript::Record(Direction direction, std::span<const std::uint8_t> bytes, Clock::time_point at) {
  // An empty span writes no line at all.
  if (bytes.empty()) return;
  Stamp(at);
  std::fputs(direction == Direction::kRx ? " rx" : " tx", file_);
  for (std::uint8_t byte : bytes) std::fprintf(file_, " %02x", byte);
  std::fputc('\n', file_);
  std::fflush(file_);
}

void Transcript::Note(std::string_view text, Clock::time_point at) {
  Stamp(at);
  // The precision bounds the print to the view's size, since a string_view need not end in a null.
  std::fprintf(file_, " # %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

}  // namespace vk::sim
