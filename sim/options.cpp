/*
 * Turns the command line into an Options value, or into a UsageError carrying its message, and
 * builds the usage text that main prints with such an error or for --help. Arguments are read left
 * to right. Later settings replace earlier ones, except faults, which accumulate. Numbers must
 * match in their whole text and fall in range, and one rule across options is applied after the
 * loop.
 */
#include "sim/options.h"

#include <charconv>
#include <string_view>

namespace vk::sim {

namespace {

// One hour in milliseconds, the upper bound for both replug timings.
constexpr int kMaxReplugMs = 3'600'000;

}  // namespace

std::string UsageText() {
  std::string text =
      "usage: zev3sim [--ports-dir DIR] [--com N] [--fast] [--no-jumper] [--fault NAME]... [--transcript FILE]\n"
      "               [--replug-after MS [--unplugged-for MS]]\n"
      "       zev3sim --help | --version\n"
      "Simulates a Zev3 unit on a pseudo-terminal registered as port COM<N> in DIR.\n"
      "  --ports-dir DIR    port-map folder (default: the one the tester reads, $VOMBLIK7_PORTS_DIR,\n"
      "                     else $XDG_CONFIG_HOME/vomblik7/ports, else ~/.config/vomblik7/ports)\n"
      "  --com N            port number, 1-50 (default 1)\n"
      "  --fast             send without the 9600 baud pacing and without pauses in the tests\n"
      "  --no-jumper        jumper F missing: every command is refused with a reminder\n"
      "  --fault NAME       make a test fail; NAME is one of:";
  // The names come from kAllFaults, so the listed choices need no separate copy.
  for (Fault fault : kAllFaults) {
    text += ' ';
    text += FaultName(fault);
  }
  text +=
      "\n"
      "  --transcript FILE  record every byte in both directions with time stamps\n"
      "  --replug-after MS  MS milliseconds after the tester first opened the port, pull the\n"
      "                     adapter out (the device vanishes, COM<N> is unregistered) and\n"
      "                     plug it in again under the same number, as a new device\n"
      "  --unplugged-for MS how long it stays out (default 1000)\n"
      "Runs until SIGINT or SIGTERM. Exit status: 0 done, 1 system failure, 2 usage,\n"
      "3 port folder not writable, 4 port number already registered.\n";
  return text;
}

std::variant<Options, UsageError> ParseOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool hasValue = false;
    // Only long options take the --name=value form, split before matching: "--fast=1" is refused
    // as a flag with a value, and "-h=x" stays one unknown argument.
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    // Without an attached value the next argument is consumed whatever it is, so "--com --fast"
    // reads "--fast" as the number and fails; at the end of the list the option lacks a value.
    const auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      hasValue = true;
      return true;
    };
    const bool takesValue = arg == "--ports-dir" || arg == "--com" || arg == "--fault" || arg == "--transcript" ||
                            arg == "--replug-after" || arg == "--unplugged-for";
    if (!takesValue && hasValue) return UsageError{std::string(arg) + " takes no value"};
    if (takesValue && !takeValue()) return UsageError{std::string(arg) + " needs a value"};

    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--no-jumper") {
      options.jumper = false;
    } else if (arg == "--ports-dir") {
      // An explicit empty value such as "--ports-dir=" passes takeValue, so it is refused here.
      if (value.empty()) return UsageError{"--ports-dir needs a folder"};
      options.portsDir = std::string(value);
    } else if (arg == "--transcript") {
      if (value.empty()) return UsageError{"--transcript needs a file name"};
      options.transcript = std::string(value);
    } else if (arg == "--com") {
      int number = 0;
      // from_chars must consume the whole text, so "5x", " 5" and "+5" are refused, as are 0 and
      // 51.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error != std::errc() || end != value.data() + value.size() || number < 1 || number > 50) {
        return UsageError{"--com needs a port number from 1 to 50, not '" + std::string(value) + "'"};
      }
      options.com = number;
    } else if (arg == "--replug-after" || arg == "--unplugged-for") {
      int ms = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (error != std::errc() || end != value.data() + value.size() || ms < 1 || ms > kMaxReplugMs) {
        return UsageError{std::string(arg) + " needs milliseconds from 1 to " + std::to_string(kMaxReplugMs) +
                          ", not '" + std::string(value) + "'"};
      }
      (arg == "--replug-after" ? options.replugAfterMs : options.unpluggedForMs) = ms;
    } else if (arg == "--fault") {
      const auto fault = ParseFault(value);
      if (!fault) return UsageError{"unknown fault '" + std::string(value) + "'"};
      options.faults.Add(*fault);
    } else {
      return UsageError{"unknown option '" + std::string(arg) + "'"};
    }
  }
  // Checked after the loop so the order of the two options does not matter; comparing with a
  // default Options notices only a changed --unplugged-for.
  if (options.unpluggedForMs != Options{}.unpluggedForMs && options.replugAfterMs == 0) {
    return UsageError{"--unplugged-for needs --replug-after"};
  }
  return options;
}

}  // namespace vk::sim
