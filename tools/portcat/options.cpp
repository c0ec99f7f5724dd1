/*
 * Parses portcat's arguments left to right into Options, starting from the defaults in the header,
 * and returns at the first problem. --help and --version are answered as soon as they are met; an
 * unknown option, a missing value or an out-of-range value returns an error text. --port must
 * appear somewhere. Number does the shared range check for the numeric options, and kUsage is the
 * text main prints with errors and for --help.
 */
#include "tools/portcat/options.h"

#include <charconv>
#include <limits>

namespace vk::portcat {
namespace {

// from_chars refuses leading spaces, a '+' and, for unsigned T, a '-'. The end check refuses
// trailing text, and too-large values fail with out_of_range. So "12x", " 12" and "-5" all fail
// before min and max are applied.
template <typename T>
std::optional<T> Number(const std::string& text, T min, T max) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

const char* const kUsage =
    "usage: portcat --port N [--baud B] [--databits 5-8] [--parity none|odd|even|mark|space]\n"
    "               [--stopbits 1|2] [--send TEXT] [--expect-bytes K] [--timeout MS]\n"
    "               [--stats] [--trace FILE] [--log FILE]\n"
    "       portcat --help | --version\n"
    "Opens COM N, writes what arrives to standard output and sends TEXT, then\n"
    "standard input. Stops after K bytes, after MS milliseconds, or on SIGINT/SIGTERM.\n"
    "Exit status: 0 done, 2 the port could not be opened, 3 the device went away,\n"
    "64 bad command line.\n";

// A repeated option overwrites its earlier value.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  bool havePort = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* {
      // Moves i onto the value, so the loop's ++i lands on the next option. Whatever the next
      // argument looks like, it is taken as the value.
      return i + 1 < args.size() ? &args[++i] : nullptr;
    };
    auto bad = [&](const std::string& why) { return ParseResult{std::nullopt, why}; };
    // Returns before the rest is checked and before the --port check, so "--port 3 --version" is a
    // version answer. An error met earlier has already returned.
    if (a == "--help" || a == "-h") return {std::nullopt, {}, Answer::Help};
    if (a == "--version") return {std::nullopt, {}, Answer::Version};
    if (a == "--stats") {
      o.stats = true;
      continue;
    }
    static const char* const kWithValue[] = {"--port",  "--baud",    "--databits", "--parity",
                                             "--stopbits", "--send", "--expect-bytes",
                                             "--timeout", "--trace", "--log"};
    bool known = false;
    // Only these ten names reach value(). Any other word, including a stray value, is an unknown
    // option.
    for (const char* k : kWithValue) known = known || a == k;
    if (!known) return bad("unknown option " + a);
    const std::string* v = value();
    if (v == nullptr) return bad(a + " needs a value");
    if (a == "--port") {
      // The upper bound keeps the later cast to uint16_t, when the port is opened, exact.
      auto n = Number<int>(*v, 1, 65535);
      if (!n) return bad("--port must be 1 to 65535");
      o.port = *n;
      havePort = true;
    } else if (a == "--baud") {
      auto n = Number<std::uint32_t>(*v, 1, 4000000);
      if (!n) return bad("--baud must be 1 to 4000000");
      o.baud = *n;
    } else if (a == "--databits") {
      auto n = Number<std::uint32_t>(*v, 5, 8);
      if (!n) return bad("--databits must be 5 to 8");
      o.dataBits = *n;
    } else if (a == "--parity") {
      static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
      std::optional<std::uint32_t> p;
      // The index into kNames is the parity code: none 0, odd 1, even 2, mark 3, space 4.
      for (std::uint32_t k = 0; k < 5; ++k) {
        if (*v == kNames[k]) p = k;
      }
      if (!p) return bad("--parity must be none, odd, even, mark or space");
      o.parity = *p;
    } else if (a == "--stopbits") {
      auto n = Number<std::uint32_t>(*v, 1, 2);
      if (!n) return bad("--stopbits must be 1 or 2");
      o.stopBits = *n;
    } else if (a == "--send") {
      o.send = *v;
    } else if (a == "--expect-bytes") {
      auto n = Number<std::uint64_t>(*v, 1, std::numeric_limits<std::uint64_t>::max());
      if (!n) return bad("--expect-bytes must be a positive number");
      o.expectBytes = *n;
    } else if (a == "--timeout") {
      auto n = Number<std::uint32_t>(*v, 1, std::numeric_limits<std::uint32_t>::max() - 1);
      if (!n) return bad("--timeout must be a positive number of milliseconds");
      o.timeoutMs = *n;
    } else if (a == "--trace") {
      o.traceFile = *v;
    } else {
      o.logFile = *v;
    }
  }
  // Checked after the loop, so --port may stand anywhere on the line.
  if (!havePort) return {std::nullopt, "--port is required"};
  return {o, {}};
}

}  // namespace vk::portcat
