#pragma once
// portcat's command line.
//
//   portcat --port N [--baud B] [--databits D] [--parity none|odd|even|mark|space]
//           [--stopbits S] [--send TEXT] [--expect-bytes K] [--timeout MS]
//           [--stats] [--trace FILE] [--log FILE]
//   portcat --help | --version

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::portcat {

struct Options {
  int port = 0;
  std::uint32_t baud = 9600;
  std::uint32_t dataBits = 8;
  std::uint32_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint32_t stopBits = 1;
  std::optional<std::string> send;
  std::optional<std::uint64_t> expectBytes;
  std::optional<std::uint32_t> timeoutMs;
  bool stats = false;
  std::optional<std::string> traceFile;
  std::optional<std::string> logFile;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitOpenFailed = 2;  // the port could not be opened
inline constexpr int kExitDeviceGone = 3;  // the device went away while open
inline constexpr int kExitUsage = 64;      // bad command line (EX_USAGE)

// What the command line asks for besides a run.
enum class Answer { None, Help, Version };

// The options, or an error text for the usage message, or a request for the
// usage text or the version (then neither options nor error).
struct ParseResult {
  std::optional<Options> options;
  std::string error;
  Answer answer = Answer::None;
};
ParseResult ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace vk::portcat
