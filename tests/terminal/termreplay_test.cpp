// termreplay end to end: bytes in, the printed screen out, compared with the
// golden files in tests/terminal/golden/ (one per case, named after its
// input). After a deliberate change of behaviour, run with
// VK_UPDATE_GOLDEN=1 to rewrite them, and review the difference line by line.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Both paths come from build macros: the built tool, and the golden folder in the source tree.
const std::string kTool = std::string(VK_BIN_DIR) + "/termreplay";
const fs::path kGoldenDir = fs::path(VK_SOURCE_DIR) / "tests/terminal/golden";

struct RunResult {
  // Stays -1 when the input file cannot be written or Wait yields no exit status.
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs termreplay with the arguments and `input` in a temporary file. The
// tool may write at most `fileSizeLimit` bytes into any file (its output goes
// through a pipe): past them a write fails as on a full disk.
RunResult RunTool(const std::vector<std::string>& args, const std::string& input, bool withInput = true,
                  std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  test::TempDir folder;
  std::vector<std::string> all = args;
  if (withInput) {
    // A failed write returns the default result, status -1 with no output, which fails any status
    // check.
    if (!test::WriteFile(folder / "input", input)) return {};
    all.push_back(folder / "input");
  }
  // The limit is set before the process starts so the child inherits it. It is reset right after,
  // so this test process writes files without it.
  std::optional<test::ScopedFileSizeLimit> limit;  // the tool inherits it
  if (fileSizeLimit) limit.emplace(*fileSizeLimit);
  test::ProgramRun run(kTool, all, test::ProgramRun::Piped{});
  limit.reset();
  RunResult result;
  // Output holds standard output and standard error together, read after the process ends.
  result.status = run.Wait().value_or(-1);
  result.output = run.Output();
  return result;
}

// A case name as a test and file name: letters and digits, the rest "_".
std::string SafeName(std::string name) {
  // The cast to unsigned char keeps negative chars out of isalnum, where they are undefined. For
  // example, "ESC [6n and ESC [0c" becomes "ESC__6n_and_ESC__0c". Results must stay distinct,
  // since they name both the tests and the golden files.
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
// Lets googletest print a case by its name instead of its raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// 8 rows of 12 columns with a page of 4. Wrapping, scrolling into history and reaching the buffer
// end then take only a few input bytes.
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
  // When VK_UPDATE_GOLDEN is set, the output becomes the new golden file, written in binary mode
  // so its bytes are unchanged. The test is then skipped instead of compared against what it just
  // wrote.
  if (std::getenv("VK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << run.output;
    GTEST_SKIP() << "rewrote " << golden;
  }
  // A missing golden file fails here, so a new case needs one update run first.
  ASSERT_TRUE(fs::exists(golden)) << golden;
  EXPECT_EQ(run.output, test::ReadFile(golden));
}

// The last argument names each instantiation by SafeName of its case.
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
  // Each list is refused: an unknown emulator, a missing or bad number, 134 columns, a page taller
  // than the rows, 600 x 120 cells, a value on a flag that takes none, an unknown option, and two
  // input names.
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
    // No input file is appended, so the arguments alone decide the outcome.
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

TEST(TermreplayOptions, VersionNamesTheProgramAndExitsWithZero) {
  // --version still answers after another option, and its output must begin with the program's
  // name. Giving it a value is refused with 2.
  const RunResult run = RunTool({"--rows", "5", "--version"}, "", false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.rfind("termreplay (Vomblik7) ", 0), 0u) << run.output;
  EXPECT_EQ(RunTool({"--version=1"}, "", false).status, 2);
}

TEST(TermreplayOptions, EqualsFormAndStandardInputWork) {
  // With no file name the tool reads its empty standard input. It prints the four page rows as
  // empty lines, then one line of cursor, view and region values.
  const RunResult run = RunTool({"--rows=8", "--columns=12", "--page=4", "--visible-columns=6"}, "", false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "\n\n\n\ncursor_row=0 cursor_col=0 view_top=0 highest_row=3 region=1-4\n");
}

TEST(TermreplayFiles, AMissingInputFileOrCaptureFolderExitsWithOne) {
  // A missing input file exits with 1. A capture file in a missing folder also exits with 1 and
  // reports error -3.
  EXPECT_EQ(RunTool({"/nonexistent/input"}, "", false).status, 1);
  const RunResult capture = RunTool({"--capture", "/nonexistent/folder/c.cap"}, "x");
  EXPECT_EQ(capture.status, 1);
  EXPECT_NE(capture.output.find("error -3"), std::string::npos) << capture.output;
}

TEST(TermreplayFiles, CaptureRecordsTheScreenBytes) {
  test::TempDir folder;
  // The capture gets the bytes that reached the screen: the colour escape is consumed while text,
  // CR and LF stay.
  const RunResult run = RunTool({"--capture", folder / "c.cap"}, "ab\x1b[31mc\r\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(test::ReadFile(folder / "c.cap"), "abc\r\n");
}

TEST(TermreplayFiles, AFullDiskDuringCaptureExitsWithOne) {
  test::TempDir folder;
  // A size limit of 0 makes the first capture write fail as on a full disk. The screen is still
  // printed before the tool exits with 1.
  const RunResult run = RunTool({"--capture", folder / "c.cap"}, "abc", true, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("error " + std::to_string(errDiskFull)), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("abc"), std::string::npos);  // the screen is still printed
}

TEST(TermreplayFiles, ACaptureNameThatIsNoFileIsRefused) {
  // A capture name that is no file is refused with a message naming it and error -5.
  const RunResult run = RunTool({"--capture", "/dev/full"}, "abc");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot capture to /dev/full (error -5)"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vk
