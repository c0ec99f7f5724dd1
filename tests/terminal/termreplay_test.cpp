// termreplay end to end: bytes in, the printed screen out, compared with the
// golden files in tests/terminal/golden/ (one per case, named after its
// input). After a deliberate change of behaviour, run with
// VK_UPDATE_GOLDEN=1 to rewrite them, and review the difference line by line.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(VK_BIN_DIR) + "/termreplay";
const fs::path kGoldenDir = fs::path(VK_SOURCE_DIR) / "tests/terminal/golden";

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs termreplay with the arguments and `input` in a temporary file. The
// tool may write at most `fileSizeLimit` bytes into any file (its output goes
// through a pipe): past them a write fails as on a full disk.
RunResult RunTool(const std::vector<std::string>& args, const std::string& input, bool withInput = true,
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::string inputPath = (fs::temp_directory_path() / "vk_termreplay_XXXXXX").string();
  const int fd = ::mkstemp(inputPath.data());
  RunResult result;
  if (fd < 0) return result;
  const bool written = ::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(fd);
  if (written) {
    std::string command = Quote(kTool);
    for (const auto& arg : args) command += " " + Quote(arg);
    if (withInput) command += " " + Quote(inputPath);
    command += " 2>&1 </dev/null";
    // The tool inherits the limit, and SIGXFSZ ignored (it would end the tool).
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const rlimit limit{std::min(fileSizeLimit, old.rlim_max), old.rlim_max};
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), got);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::setrlimit(RLIMIT_FSIZE, &old);
    }
    ::signal(SIGXFSZ, oldHandler);
  }
  fs::remove(inputPath);
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A case name as a test and file name: letters and digits, the rest "_".
std::string SafeName(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

struct GoldenCase {
  const char* name;  // the input as text; SafeName gives the golden file's name
  std::vector<std::string> args;
  std::string input;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kSmall = {"--rows", "8", "--columns", "12", "--page", "4"};

std::vector<std::string> Small(std::vector<std::string> more) {
  std::vector<std::string> args = kSmall;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class TermreplayGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TermreplayGolden, PrintsTheExpectedScreen) {
  const GoldenCase& c = GetParam();
  const RunResult run = RunTool(c.args, c.input);
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path golden = kGoldenDir / (SafeName(c.name) + ".txt");
  if (std::getenv("VK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << run.output;
    GTEST_SKIP() << "rewrote " << golden;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden;
  EXPECT_EQ(run.output, ReadFile(golden));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TermreplayGolden,
    testing::Values(
        GoldenCase{"text wraps at the last column", Small({}), "Hello, world! wraps"},
        GoldenCase{"CR LF scrolls into the history", Small({}), "one\r\ntwo\r\nthree\r\nfour\r\nfive"},
        GoldenCase{"CR LF past the buffer end", Small({}),
                   "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11"},
        GoldenCase{"BS and CR overwrite", Small({}), "abcd\b\bX\rY"},
        GoldenCase{"HT goes to the next stop", Small({}), "a\tb\tc"},
        GoldenCase{"ESC [2;5H ESC [K", Small({}), "xxxxxxxxxxxxyyyyyyyyyyy\x1b[2;5H\x1b[K"},
        GoldenCase{"ESC [2J with room below moves the page down",
                   {"--rows", "12", "--columns", "12", "--page", "4"},
                   "old\r\npage\x1b[2Jnew"},
        GoldenCase{"ESC [2J near the end", Small({}), "1\r\n2\r\n3\r\n4\r\n5\x1b[2Jnew"},
        GoldenCase{"ESC [1;31m ESC [0;44m ESC [7m", Small({"--colors"}), "\x1b[1;31mR\x1b[0;44mB\x1b[7mV\x1b[K"},
        GoldenCase{"ESC [5m ESC [7m ESC [4m", Small({"--attrs"}), "\x1b[5mb\x1b[7mr\x1b[25;27;4mu\x1b[0mn"},
        GoldenCase{"ESC [6n and ESC [0c", Small({"--replies"}), "ab\r\ncd\x1b[6n\x1b[0c"},
        GoldenCase{"ESC [3P and ESC [2@", Small({}), "0123456789\x1b[1;3H\x1b[3P\x1b[2;1Habcdef\x1b[2;2H\x1b[2@"},
        GoldenCase{"ESC [L and ESC [M", Small({}), "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M"},
        GoldenCase{"six parameters overflow", Small({}), "\x1b[1;2;3;4;5;6m"},
        GoldenCase{"vt100 ESC [2;3r with a header and a footer", Small({"--emulator", "vt100"}),
                   "HEAD\x1b[4;1HFOOT\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\r\nd"},
        GoldenCase{"vt100 ESC 7 ESC 8 and ESC Z", Small({"--emulator", "vt100", "--replies"}),
                   "\x1b[2;3H\x1b" "7\x1b[4;1Hx\x1b" "8y\x1bZ"},
        GoldenCase{"vt52 ESC H ESC J ESC Y", Small({"--emulator", "vt52"}), "junk\x1bH\x1bJ\x1bYok"},
        GoldenCase{"ansibbs ESC [u without ESC [s", Small({"--emulator", "ansibbs"}), "ab\r\ncd\x1b[uX"},
        GoldenCase{"none writes escapes as text", Small({"--emulator", "none"}), "\x1b[2Jx\x7f"},
        GoldenCase{"window of two rows follows the cursor", Small({"--visible-rows", "2"}),
                   "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"},
        GoldenCase{"one column one row", {"--rows", "1", "--columns", "1", "--page", "1"}, "abc"},
        GoldenCase{"default size ESC [25;80H", {}, "\x1b[25;80HZ"}),
    [](const auto& info) { return SafeName(info.param.name); });

TEST(TermreplayOptions, BadOptionsPrintTheUsageAndExitWithTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--emulator", "vt220"},
           {"--rows"},
           {"--rows", "0"},
           {"--rows", "abc"},
           {"--columns", "134"},
           {"--rows", "10", "--page", "11"},
           {"--rows", "600", "--columns", "120"},
           {"--colors=yes"},
           {"--frobnicate"},
           {"a", "b"}}) {
    const RunResult run = RunTool(args, "", false);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_NE(run.output.find("usage: termreplay"), std::string::npos) << args[0];
  }
}

TEST(TermreplayOptions, HelpDescribesTheOutputAndExitsWithZero) {
  const RunResult run = RunTool({"--help"}, "", false);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("do not exist and are not printed"), std::string::npos);
}

TEST(TermreplayOptions, EqualsFormAndStandardInputWork) {
  const RunResult run = RunTool({"--rows=8", "--columns=12", "--page=4", "--visible-columns=6"}, "", false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "\n\n\n\ncursor_row=0 cursor_col=0 view_top=0 highest_row=3 region=1-4\n");
}

TEST(TermreplayFiles, AMissingInputFileOrCaptureFolderExitsWithOne) {
  EXPECT_EQ(RunTool({"/nonexistent/input"}, "", false).status, 1);
  const RunResult capture = RunTool({"--capture", "/nonexistent/folder/c.cap"}, "x");
  EXPECT_EQ(capture.status, 1);
  EXPECT_NE(capture.output.find("error -3"), std::string::npos) << capture.output;
}

TEST(TermreplayFiles, CaptureRecordsTheScreenBytes) {
  const fs::path capture = fs::temp_directory_path() / ("vk_termreplay_cap_" + std::to_string(::getpid()));
  const RunResult run = RunTool({"--capture", capture.string()}, "ab\x1b[31mc\r\n");
  const std::string recorded = ReadFile(capture);
  fs::remove(capture);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(recorded, "abc\r\n");
}

TEST(TermreplayFiles, AFullDiskDuringCaptureExitsWithOne) {
  const fs::path capture = fs::temp_directory_path() / ("vk_termreplay_full_" + std::to_string(::getpid()));
  const RunResult run = RunTool({"--capture", capture.string()}, "abc", true, 0);
  fs::remove(capture);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("error -101"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("abc"), std::string::npos);  // the screen is still printed
}

TEST(TermreplayFiles, ACaptureNameThatIsNoFileIsRefused) {
  const RunResult run = RunTool({"--capture", "/dev/full"}, "abc");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot capture to /dev/full (error -5)"), std::string::npos) << run.output;
}

}  // namespace
