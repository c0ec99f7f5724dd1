// What a program says about itself (--help, --version) and where it finds its
// data: next to its bin folder, wherever the tree lies.

#include "platform/program_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

// DataFolderBeside(bin) finds bin/../share/vomblik7 only if it is a folder. An empty path means
// none, and a plain file of that name does not count.
TEST(ProgramDataFolder, IsShareVomblik7BesideTheBinFolder) {
  test::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "bin");
  EXPECT_EQ(DataFolderBeside(root / "bin"), fs::path()) << "no share folder yet";

  fs::create_directories(root / "share");
  std::ofstream(root / "share" / "vomblik7") << "a file, not a folder";
  EXPECT_EQ(DataFolderBeside(root / "bin"), fs::path());

  fs::remove(root / "share" / "vomblik7");
  fs::create_directories(root / "share" / "vomblik7");
  EXPECT_EQ(DataFolderBeside(root / "bin"), root / "share" / "vomblik7");
  // The whole tree moved elsewhere: the data moves with it.
  fs::create_directories(root / "opt");
  // Moving bin and share together under opt shows the result follows from the bin folder given,
  // not from any fixed place.
  fs::rename(root / "bin", root / "opt" / "bin");
  fs::rename(root / "share", root / "opt" / "share");
  EXPECT_EQ(DataFolderBeside(root / "opt" / "bin"), root / "opt" / "share" / "vomblik7");
  EXPECT_EQ(DataFolderBeside(root / "bin"), fs::path()) << "nothing left at the old place";

  EXPECT_EQ(DataFolderBeside(fs::path()), fs::path());
}

TEST(ProgramDataFolder, TheRunningProgramIsFoundThroughItsOwnFile) {
  // Both sides are compared in canonical form, so links or ".." in VK_BIN_DIR cannot make them
  // differ.
  EXPECT_EQ(ProgramFolder(), fs::canonical(VK_BIN_DIR));
}

// Captures what is written to standard output while it lives.
std::string Captured(const std::function<void()>& write) {
  ::testing::internal::CaptureStdout();
  // Output from the callable goes to gtest's capture instead of the real standard output.
  write();
  return ::testing::internal::GetCapturedStdout();
}

struct AnswerRow {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  // What the call must do: nothing, print the usage text, or print VersionText.
  enum { None, Help, Version } answer;
};

class ProgramAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(ProgramAnswers, HelpAndVersionAreAnsweredOnlyWhenAsked) {
  const AnswerRow& row = GetParam();
  // Built like a real argv: the program name, then the row's arguments, then a null end; argc
  // counts all but the null.
  std::vector<const char*> argv = {"demo"};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  argv.push_back(nullptr);
  // An empty optional means no answer was given and the caller would go on to run normally.
  std::optional<int> status;
  const std::string out = Captured([&] {
    status = AnswerHelpOrVersion(static_cast<int>(argv.size() - 1), argv.data(), "demo", "usage: demo [--x]\n");
  });
  switch (row.answer) {
    case AnswerRow::None:
      EXPECT_FALSE(status.has_value());
      EXPECT_EQ(out, "");
      break;
    case AnswerRow::Help:
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, "usage: demo [--x]\n");
      break;
    case AnswerRow::Version:
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, VersionText("demo"));
      break;
  }
}

// "--" ends the options, so a later "--help" is an argument. Only whole words match, and of two
// requests the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramAnswers,
    ::testing::Values(AnswerRow{"nothing", {}, AnswerRow::None},
                      AnswerRow{"other_options", {"--port", "3", "-v"}, AnswerRow::None},
                      AnswerRow{"help", {"--help"}, AnswerRow::Help},
                      AnswerRow{"short_help", {"-h"}, AnswerRow::Help},
                      AnswerRow{"version", {"--version"}, AnswerRow::Version},
                      AnswerRow{"after_options", {"--port", "3", "--version"}, AnswerRow::Version},
                      AnswerRow{"first_of_two", {"--version", "--help"}, AnswerRow::Version},
                      AnswerRow{"after_end_of_options", {"--", "--help"}, AnswerRow::None},
                      AnswerRow{"not_a_prefix", {"--helpful", "--versions"}, AnswerRow::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramAnswers, VersionNamesTheProgramTheProjectVersionAndTheDataFolder) {
  const std::string text = VersionText("portcat");
  // The first line names the program, "(Vomblik7)" and the version. The second names the data
  // folder, or the relative place searched when none was found.
  EXPECT_EQ(ProgramVersion(), VK_EXPECTED_VERSION);
  const std::string first = "portcat (Vomblik7) " VK_EXPECTED_VERSION "\n";
  ASSERT_EQ(text.substr(0, first.size()), first) << text;
  const fs::path data = ProgramDataFolder();
  const std::string second = data.empty() ? "data: none found beside the program (../share/vomblik7)\n"
                                          : "data: " + data.string() + "\n";
  EXPECT_EQ(text.substr(first.size()), second);
}

// Standard output on a full device: the answer reports the failure.
TEST(ProgramAnswers, AnAnswerThatCannotBeWrittenFails) {
  // Flushes pending output to the real standard output before its descriptor is swapped.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  // Every write to /dev/full fails because the device reports that it is full.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(full, 0);
  ::dup2(full, STDOUT_FILENO);
  // The answer's failure shows as status 1.
  const int status = PrintProgramAnswer("usage: demo\n");
  // Clears stdout's error flag, so output after the descriptor is restored is not counted as
  // failed.
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(full);
  EXPECT_EQ(status, 1);

  // With a working standard output the same call returns 0 and prints the text.
  EXPECT_EQ(Captured([] { EXPECT_EQ(PrintProgramAnswer("usage: demo\n"), 0); }), "usage: demo\n");
}

}  // namespace
}  // namespace vk::platform
