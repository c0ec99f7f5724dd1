// The capture file: which bytes it records, the 8192-byte blocks, append and
// replace, the default name, and what happens when opening or writing fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/terminal/buffer_test_support.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TTestTerminal;

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vk_capture_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(CaptureTest, RecordsTheBytesThatReachTheScreenAsReceived) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  EXPECT_TRUE(t.buffer.Capturing);
  EXPECT_EQ(t.buffer.CaptureName, Path("c.cap"));
  // Sequences the emulator consumed and NUL never reach it; BS, CR, LF and
  // bell do, as received.
  const char input[] = "ab\x1b[31mc\b\r\n\x07\0d\x1b[2;3H\x1b[Ke";
  t.Feed(std::string(input, sizeof input - 1));
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(Read(Path("c.cap")), std::string("abc\b\r\n\x07" "de"));
}

TEST_F(CaptureTest, WritesInBlocksOf8192BytesAndWhenClosing) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed(std::string(8191, 'x'));
  EXPECT_EQ(fs::file_size(Path("c.cap")), 0u);
  EXPECT_EQ(t.buffer.CaptureCount, 8191);
  t.Feed("y");
  EXPECT_EQ(fs::file_size(Path("c.cap")), 8192u);
  EXPECT_EQ(t.buffer.CaptureCount, 0);
  t.Feed("zz");
  EXPECT_EQ(fs::file_size(Path("c.cap")), 8192u);
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  const std::string content = Read(Path("c.cap"));
  EXPECT_EQ(content.size(), 8194u);
  EXPECT_EQ(content.substr(8190), "xyzz");
}

TEST_F(CaptureTest, AppendKeepsTheOldContentAndReplaceDropsIt) {
  Write(Path("old.cap"), "OLD");
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, true, Path("old.cap")), 0);
  t.Feed("new");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("old.cap")), "OLDnew");
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("old.cap")), 0);
  t.Feed("only");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("old.cap")), "only");
}

TEST_F(CaptureTest, AppendToAFileThatDoesNotExistCreatesIt) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, true, Path("fresh.cap")), 0);
  t.Feed("hello");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("fresh.cap")), "hello");
}

TEST_F(CaptureTest, AnEmptyNameMeansCaptureCapInTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  TTestTerminal t;
  const int opened = t.buffer.SwitchCapture(true, false, "");
  t.Feed("x");
  const int closed = t.buffer.SwitchCapture(false, false, {});
  fs::current_path(previous);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(t.buffer.CaptureName, "CAPTURE.CAP");
  EXPECT_EQ(Read(Path("CAPTURE.CAP")), "x");
}

TEST_F(CaptureTest, SwitchingOnWhileCapturingClosesTheCapture) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("a.cap")), 0);
  t.Feed("a");
  EXPECT_EQ(t.buffer.SwitchCapture(true, false, Path("b.cap")), 0);
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(Read(Path("a.cap")), "a");
  EXPECT_FALSE(fs::exists(Path("b.cap")));
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);  // not capturing: nothing to do
}

TEST_F(CaptureTest, AMissingFolderFailsWithPathNotFound) {
  TTestTerminal t;
  for (const bool append : {false, true}) {
    EXPECT_EQ(t.buffer.SwitchCapture(true, append, Path("missing/c.cap")), -3);
    EXPECT_FALSE(t.buffer.Capturing);
    EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  }
  t.Feed("still works");
  EXPECT_EQ(t.Row(0), "still works");
}

// Opening a mode-0444 file for writing in a child process that has given up
// the capabilities that let root ignore file permissions.
int OpenReadOnlyWithoutOverride(const std::string& path, bool append) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(pipeFds[0]);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    int result = 1;  // not an error code the buffer returns: "could not drop"
    if (::syscall(SYS_capget, &header, data) == 0) {
      const std::uint32_t override = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
      data[0].effective &= ~override;
      if (::syscall(SYS_capset, &header, data) == 0) {
        TBuffer buffer(nullptr);
        result = buffer.SwitchCapture(true, append, path);
        if (buffer.Capturing) result = 2;  // must not happen: it opened
      }
    }
    (void)!::write(pipeFds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int result = 1;
  if (::read(pipeFds[0], &result, sizeof result) != sizeof result) result = 1;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

TEST_F(CaptureTest, AReadOnlyFileFailsWithAccessDenied) {
  Write(Path("ro.cap"), "keep");
  ASSERT_EQ(::chmod(Path("ro.cap").c_str(), 0444), 0);
  EXPECT_EQ(OpenReadOnlyWithoutOverride(Path("ro.cap"), false), -5);
  EXPECT_EQ(OpenReadOnlyWithoutOverride(Path("ro.cap"), true), -5);
  EXPECT_EQ(Read(Path("ro.cap")), "keep");
}

TEST_F(CaptureTest, AFullDiskStopsTheCaptureReportsItAndTheScreenGoesOn) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, "/dev/full"), 0);
  t.Feed(std::string(8191, 'x'));
  EXPECT_TRUE(t.window.reports.empty());
  t.Feed("y");  // the block is full: the write fails
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  EXPECT_EQ(t.buffer.CaptureCount, 0);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_FALSE(t.window.reports[0].posted);
  EXPECT_EQ(t.window.reports[0].msg, 32338u);
  EXPECT_EQ(t.window.reports[0].wParam, 0x10000u - 101u);  // -101 as a 16-bit word
  EXPECT_EQ(t.window.reports[0].lParam, 0);
  t.Feed("\r\nafter");
  EXPECT_EQ(t.Row(t.buffer.CursorRow), "after");
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

TEST_F(CaptureTest, AFullDiskFoundWhenClosingIsTheResultOfTheClose) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, "/dev/full"), 0);
  t.Feed("abc");
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), -101);
  EXPECT_FALSE(t.buffer.Capturing);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_EQ(t.window.reports[0].msg, 32338u);
}

TEST_F(CaptureTest, ClearingThePageNearTheEndRecordsItsLineFeeds) {
  TTestTerminal t({.columns = 20, .rows = 12, .page = 5});
  t.Feed("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed("x\x1b[2J");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("c.cap")), "x\n\n\n\n\n");
}

TEST_F(CaptureTest, DestroyingTheBufferClosesTheCaptureWithItsLastBytes) {
  {
    TTestTerminal t;
    ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
    t.Feed("last words");
  }
  EXPECT_EQ(Read(Path("c.cap")), "last words");
}

TEST_F(CaptureTest, AllocatingANewSizeKeepsTheCapture) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed("one");
  ASSERT_EQ(t.buffer.Allocate(50, 40, 10), 0);
  t.Feed("two");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("c.cap")), "onetwo");
}

}  // namespace
}  // namespace vk
