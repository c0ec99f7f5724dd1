/*
 * Turns the program's arguments into Options or a one-line error message, and holds the usage
 * text. ParseOptions walks the arguments once. It takes each value either after "=" or from the
 * next argument, and hands --port values to ParsePorts. Only after the loop does it check the
 * required options and fill in report paths under --report-dir, and --help and --version skip
 * those checks.
 */
#include "batch/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace vk::batch {

const char* const kUsage =
    "usage: vomblik7-batch --plan FILE --port N[,M,...] [--report-dir DIR] [--junit FILE]\n"
    "                      [--json FILE] [--timeout-scale X]\n"
    "       vomblik7-batch --help | --version\n"
    "Runs the test plan FILE on the units at COM N, M, ... all at once and decides a\n"
    "verdict per step and per unit. Ports: numbers and ranges, e.g. 1,3,5-8.\n"
    "  --report-dir DIR   a transcript (COM<n>.transcript.txt) and the capture\n"
    "                     (COM<n>.cap) of every unit; also junit.xml and summary.json\n"
    "                     there unless --junit or --json name other files\n"
    "  --junit FILE       JUnit XML: a test suite per unit, a test case per step\n"
    "  --json FILE        a JSON summary\n"
    "  --timeout-scale X  multiply every step's time-out by X (above 0, at most 100)\n"
    "Exit status: 0 every unit passed, 1 a unit failed, 2 a port could not be opened,\n"
    "64 bad command line or plan.\n";

namespace {

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Accepts only a whole string of digits, optionally led by '-': no spaces, no '+' and no
  // trailing text, so "5x" gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "1,3,5-8" into the numbers; an error message, or empty.
std::string ParsePorts(std::string_view text, std::vector<int>& ports) {
  const std::string bad = "--port needs port numbers 1-65535 and ranges like 1,3,5-8, not '" + std::string(text) + "'";
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    // Without a dash the whole item is both the first and the last number, so "3" is the range
    // 3-3; "5-" or "-5" leave an empty side that Number rejects.
    const auto first = Number(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : Number(item.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > 65535 || *last < *first) return bad;
    // The range adds last - first + 1 ports, so this refuses a total above kMaxUnits: with no
    // ports yet, 1-64 passes (63 + 0 < 64) and 1-65 does not.
    if (static_cast<std::size_t>(*last - *first) + ports.size() >= kMaxUnits) {
      return "at most " + std::to_string(kMaxUnits) + " ports in one run";
    }
    for (int port = *first; port <= *last; ++port) {
      // Duplicates are caught across items and across repeated --port options, because every port
      // accumulates in the same options.ports.
      if (std::find(ports.begin(), ports.end(), port) != ports.end()) {
        return "COM" + std::to_string(port) + " is named twice";
      }
      ports.push_back(port);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A trailing comma, as in "1,2,", leaves nothing after it and is refused.
    if (text.empty()) return bad;
  }
  return ports.empty() ? bad : std::string();
}

}  // namespace

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string value;
    bool hasValue = false;
    // Only long options take "=value"; "-h=x" stays whole and is then refused as unknown.
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      value = std::string(arg.substr(equals + 1));
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      if (hasValue) return std::string(arg) + " takes no value";
      (arg == "--version" ? options.version : options.help) = true;
      continue;
    }
    const bool known = arg == "--plan" || arg == "--port" || arg == "--report-dir" || arg == "--junit" ||
                       arg == "--json" || arg == "--timeout-scale";
    // Unknown names are refused before any value is taken, so a mistyped option never swallows the
    // next argument.
    if (!known) return "unknown option '" + std::string(arg) + "'";
    if (!hasValue) {
      if (i + 1 >= args.size()) return std::string(arg) + " needs a value";
      value = args[++i];
    }
    // Refuses both "--plan=" and an empty next argument.
    if (value.empty()) return std::string(arg) + " needs a value";
    // A later --plan, --report-dir, --junit or --json replaces an earlier one, while --port adds
    // to the list.
    if (arg == "--plan") {
      options.planPath = value;
    } else if (arg == "--port") {
      if (std::string error = ParsePorts(value, options.ports); !error.empty()) return error;
    } else if (arg == "--report-dir") {
      options.reportDir = value;
    } else if (arg == "--junit") {
      options.junitPath = value;
    } else if (arg == "--json") {
      options.jsonPath = value;
    } else {
      double scale = 0;
      // from_chars also reads "inf" and "nan"; isfinite turns those away, and the comparisons turn
      // away zero, negatives and anything above kMaxTimeoutScale.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
      if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(scale) || scale <= 0 ||
          scale > kMaxTimeoutScale) {
        return "--timeout-scale needs a number above 0 and at most 100, not '" + value + "'";
      }
      options.timeoutScale = scale;
    }
  }
  // Help and version need no plan or ports, but any bad argument has already stopped parsing in
  // the loop.
  if (options.help || options.version) return options;
  if (options.planPath.empty()) return std::string("--plan is missing");
  if (options.ports.empty()) return std::string("--port is missing");
  // Defaults fill only the report paths not named, so --junit keeps its own file while the JSON
  // summary still goes into the folder.
  if (!options.reportDir.empty()) {
    if (options.junitPath.empty()) options.junitPath = options.reportDir + "/junit.xml";
    if (options.jsonPath.empty()) options.jsonPath = options.reportDir + "/summary.json";
  }
  return options;
}

}  // namespace vk::batch
