// termreplay: runs bytes through the emulator and the screen buffer, as the
// terminal window does with received data, and prints the resulting page.
// For golden tests, debugging and benchmarks; the output format is fixed
// (see terminal/screen_text.h) so that other tools can read it.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "errors/exceptions.h"
#include "platform/program_info.h"
#include "terminal/buffer.h"
#include "terminal/buffer_setup.h"
#include "terminal/emulator.h"
#include "terminal/screen_text.h"

namespace {

// Printed alone with an error, and followed by kHelp for --help.
constexpr const char* kUsage =
    "usage: termreplay [--emulator ansi|ansibbs|vt100|vt52|none] [--rows R] [--columns C]\n"
    "                  [--page P] [--visible-rows V] [--visible-columns W] [--colors] [--attrs]\n"
    "                  [--replies] [--capture FILE] [FILE]\n"
    "       termreplay --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Reads bytes from FILE (or standard input), runs each through the emulator of\n"
    "the chosen dialect (default ansi; none writes every byte as text) and a screen\n"
    "buffer of R rows (200), C columns (80) and a page of P rows (25), with a\n"
    "window showing V rows (the page) and W columns (all) of 16 x 8 pixel cells.\n"
    "The display is updated after every 4096 bytes, as the terminal window does\n"
    "after each received batch.\n"
    "\n"
    "Output:\n"
    "  the page: its rows from view_top, one line each, bytes outside 32-126 as\n"
    "    \".\", trailing spaces removed. Rows past the end of the buffer (when\n"
    "    view_top + P > R, which happens while the window shows fewer rows than\n"
    "    the page) do not exist and are not printed, so the page then has fewer\n"
    "    than P lines;\n"
    "  --colors: a line \"--colors\", then the same rows as each cell's colour byte\n"
    "    in two lower-case hex digits (background high, foreground low);\n"
    "  --attrs: a line \"--attrs\", then the attribute bytes likewise;\n"
    "  --replies: a line \"replies=\" with the bytes the terminal sent back, those\n"
    "    outside 32-126 and the backslash as \\xHH;\n"
    "  last: cursor_row=<n> cursor_col=<n> view_top=<n> highest_row=<n> region=<top>-<bottom>\n"
    "    (rows absolute in the buffer, 0-based; the region 1-based in the page).\n"
    "--capture FILE records the bytes that reach the screen, as the capture file does.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad options.\n";

// 2 is the bad-options status that kHelp documents.
int BadUsage(const std::string& why) {
  std::fprintf(stderr, "termreplay: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Unsigned from_chars refuses signs, and the end check refuses trailing text. Values 0 and above
// 65535 are refused, so the cast to uint16_t never truncates.
std::optional<std::uint16_t> ParseCount(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535) return {};
  return static_cast<std::uint16_t>(value);
}

std::optional<vk::TEmulatorType> ParseDialect(std::string_view name) {
  if (name == "ansi") return vk::etANSI;
  if (name == "ansibbs") return vk::etANSIBBS;
  if (name == "vt100") return vk::etVT100;
  if (name == "vt52") return vk::etVT52;
  if (name == "none") return vk::etNone;
  return {};
}

// The defaults match kHelp: ansi, 200 rows, 80 columns and a page of 25. main uses the page and
// the columns when the visible sizes are unset.
struct TOptions {
  vk::TEmulatorType dialect = vk::etANSI;
  std::uint16_t rows = 200;
  std::uint16_t columns = 80;
  std::uint16_t page = 25;
  std::optional<std::uint16_t> visibleRows;
  std::optional<std::uint16_t> visibleColumns;
  vk::TScreenTextOptions text;
  std::string capture;
  std::string input;  // empty: standard input
};

// Parses the command line into `options`; an error message, or empty.
std::string ParseOptions(int argc, char** argv, TOptions& options, bool& help, bool& version) {
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only arguments starting with "--" split at '='. So "--rows=30" gives the value 30, while an
    // input file named "a=b" stays whole.
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inlineValue = true;
      }
    }
    // An inline value is used as given, even when empty. Otherwise the next argument is consumed,
    // whatever it looks like.
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    // Returns an error text, or empty after storing the number in target.
    auto count = [&](std::uint16_t& target) -> std::string {
      if (!takeValue()) return arg + " needs a number";
      const auto parsed = ParseCount(value);
      if (!parsed) return arg + " needs a number from 1 to 65535, not \"" + value + "\"";
      target = *parsed;
      return {};
    };
    std::string error;
    std::uint16_t number = 0;
    // Flags refuse an inline value: "--help=x" falls through to the unknown-option branch.
    if ((arg == "--help" || arg == "-h") && !inlineValue) {
      // Help and version are only noted, so parsing goes on and a later bad option still becomes a
      // usage error.
      help = true;
    } else if (arg == "--version" && !inlineValue) {
      version = true;
    } else if (arg == "--emulator") {
      if (!takeValue()) return "--emulator needs a dialect";
      const auto dialect = ParseDialect(value);
      if (!dialect) return "unknown dialect \"" + value + "\"";
      options.dialect = *dialect;
    } else if (arg == "--rows") {
      error = count(options.rows);
    } else if (arg == "--columns") {
      error = count(options.columns);
    } else if (arg == "--page") {
      error = count(options.page);
    } else if (arg == "--visible-rows") {
      error = count(number);
      // A bad count returns at the error check below, so this value is never used in that case.
      options.visibleRows = number;
    } else if (arg == "--visible-columns") {
      error = count(number);
      options.visibleColumns = number;
    } else if (arg == "--colors" && !inlineValue) {
      options.text.Colors = true;
    } else if (arg == "--attrs" && !inlineValue) {
      options.text.Attrs = true;
    } else if (arg == "--replies" && !inlineValue) {
      options.text.Replies = true;
    } else if (arg == "--capture") {
      // An empty name is refused, because main treats an empty capture as no capture.
      if (!takeValue() || value.empty()) return "--capture needs a file name";
      options.capture = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      if (haveInput) return "more than one input file";
      options.input = arg;
      haveInput = true;
    }
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  bool help = false;
  bool version = false;
  // Errors are checked before help and version, so "--help --bogus" exits with status 2.
  if (const std::string error = ParseOptions(argc, argv, options, help, version); !error.empty()) {
    return BadUsage(error);
  }
  if (help) return vk::platform::PrintProgramAnswer(std::string(kUsage) + kHelp);
  if (version) return vk::platform::PrintProgramAnswer(vk::platform::VersionText("termreplay"));

  FILE* input = stdin;
  if (!options.input.empty()) {
    input = std::fopen(options.input.c_str(), "rb");
    if (input == nullptr) {
      std::fprintf(stderr, "termreplay: cannot read %s: %s\n", options.input.c_str(), std::strerror(errno));
      return 1;
    }
  }

  std::optional<vk::TBuffer> buffer;
  try {
    // The buffer's constructor throws for sizes it refuses. The text added after the message
    // states the limits the user must keep.
    buffer.emplace(nullptr, options.columns, options.rows, options.page);
  } catch (const vk::Exception& e) {
    return BadUsage(std::string(e.what()) + " (rows >= page, columns <= 133, rows x columns <= 65535)");
  }
  vk::TApdEmulator emulator;
  emulator.BeginLoading();
  emulator.SetEmulatorType(options.dialect);
  emulator.EndLoading();
  // A window of 16 x 8 pixel cells showing the visible size.
  const auto setup = vk::TTerminalSetup::OfCells(options.visibleColumns.value_or(options.columns),
                                                 options.visibleRows.value_or(options.page),
                                                 options.dialect != vk::etNone ? &emulator : nullptr);
  // OfCells gives nothing for a visible size it cannot set up. For the none dialect no emulator is
  // passed, so every byte goes to the buffer as text.
  if (!setup) return BadUsage("the visible size is too large");
  vk::SetUpTerminal(*buffer, *setup);
  vk::TReplyRecorder replies;
  // Bytes the emulator would send back to the host are kept by the recorder, for --replies.
  buffer->Dispatcher = &replies;

  if (!options.capture.empty()) {
    // Capture is switched on before the first byte, so the file holds the whole input.
    if (const int code = buffer->SwitchCapture(true, false, options.capture); code != 0) {
      std::fprintf(stderr, "termreplay: cannot capture to %s (error %d)\n", options.capture.c_str(), code);
      return 1;
    }
  }

  char batch[4096];
  std::size_t got = 0;
  // Input is read in batches of up to 4096 bytes, and the display is updated after each batch, as
  // kHelp describes. A short last batch still gets its update.
  while ((got = std::fread(batch, 1, sizeof batch, input)) > 0) {
    for (std::size_t i = 0; i < got; ++i) buffer->ProcessChar(batch[i]);
    buffer->UpdateDisplay();
  }
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  const bool readFailed = std::ferror(input) != 0;
  if (input != stdin) std::fclose(input);
  if (readFailed) {
    std::fprintf(stderr, "termreplay: reading the input failed\n");
    return 1;
  }

  int status = 0;
  // Closing a capture that is still running writes the file, and a nonzero code fails the run with
  // status 1. If a capture was asked for but is no longer running, it ended during the run and is
  // reported as a write failure.
  if (buffer->Capturing) {
    if (const int code = buffer->SwitchCapture(false, false, {}); code != 0) {
      std::fprintf(stderr, "termreplay: writing %s failed (error %d)\n", options.capture.c_str(), code);
      status = 1;
    }
  } else if (!options.capture.empty()) {
    std::fprintf(stderr, "termreplay: writing %s failed\n", options.capture.c_str());
    status = 1;
  }

  // The page is printed even when the capture failed; status carries that failure out.
  const std::string text = vk::ScreenText(*buffer, options.text, replies.sent);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return status;
}
