// The capture file: which bytes it records, the 8192-byte blocks, append and
// replace, the default name, and what happens when opening or writing fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_codes.h"
#include "terminal/capture_file.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/buffer_test_support.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ScopedFileSizeLimit;
using test::TTestTerminal;

class CaptureTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_ / name; }

  static std::string Read(const std::string& path) { return test::ReadFile(path); }
  static void Write(const std::string& path, const std::string& text) { test::WriteFile(path, text); }

  test::TempDir folder_;
  const fs::path dir_{folder_.path()};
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
    EXPECT_EQ(t.buffer.SwitchCapture(true, append, Path("missing/c.cap")), errPathNotFound);
    EXPECT_FALSE(t.buffer.Capturing);
    EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  }
  t.Feed("still works");
  EXPECT_EQ(t.Row(0), "still works");
}

// Opening a mode-0444 file for writing in a child process that has given up
// the capabilities that let root ignore file permissions. The child's exit
// status carries the result's low byte.
int OpenReadOnlyWithoutOverride(const std::string& path, bool append) {
  test::ChildProcess child([&] {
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
    return static_cast<int>(static_cast<std::uint8_t>(result));
  });
  const std::optional<int> status = child.Wait();
  return status ? static_cast<std::int8_t>(*status) : 1;
}

TEST_F(CaptureTest, AReadOnlyFileFailsWithAccessDenied) {
  Write(Path("ro.cap"), "keep");
  ASSERT_EQ(::chmod(Path("ro.cap").c_str(), 0444), 0);
  EXPECT_EQ(OpenReadOnlyWithoutOverride(Path("ro.cap"), false), errAccessDenied);
  EXPECT_EQ(OpenReadOnlyWithoutOverride(Path("ro.cap"), true), errAccessDenied);
  EXPECT_EQ(Read(Path("ro.cap")), "keep");
}

TEST_F(CaptureTest, AFullDiskStopsTheCaptureReportsItAndTheScreenGoesOn) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed(std::string(8191, 'x'));
  EXPECT_TRUE(t.window.reports.empty());
  bool limited = false;
  {
    const ScopedFileSizeLimit disk(100);
    limited = disk.Set();
    t.Feed("y");  // the block is full: the write fails after 100 bytes
  }
  ASSERT_TRUE(limited);
  EXPECT_EQ(fs::file_size(Path("c.cap")), 100u);
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  EXPECT_EQ(t.buffer.CaptureCount, 0);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_FALSE(t.window.reports[0].posted);
  EXPECT_EQ(t.window.reports[0].msg, 32338u);
  EXPECT_EQ(t.window.reports[0].wParam, 0x10000u - 101u);  // errDiskFull as a 16-bit word
  EXPECT_EQ(t.window.reports[0].lParam, 0);
  t.Feed("\r\nafter");
  EXPECT_EQ(t.Row(t.buffer.CursorRow), "after");
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(t.buffer.CheckInvariants(), "");
}

TEST_F(CaptureTest, AFullDiskFoundWhenClosingIsTheResultOfTheClose) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed("abc");
  int closed = 0;
  bool limited = false;
  {
    const ScopedFileSizeLimit disk(2);
    limited = disk.Set();
    closed = t.buffer.SwitchCapture(false, false, {});
  }
  ASSERT_TRUE(limited);
  EXPECT_EQ(closed, errDiskFull);
  EXPECT_FALSE(t.buffer.Capturing);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_EQ(t.window.reports[0].msg, 32338u);
}

// ---- Only a regular file takes the capture

// Tries both ways of opening `name` on a buffer of its own: 0 when both are
// refused with errAccessDenied and nothing is captured, else what went wrong.
int RefusedBothWays(const std::string& name) {
  for (const bool append : {false, true}) {
    TBuffer buffer(nullptr);
    const int code = buffer.SwitchCapture(true, append, name);
    if (buffer.Capturing || buffer.CaptureBlock) return 1;  // it captures there
    if (code != errAccessDenied) return append ? 3 : 2;    // refused, but with another code
  }
  return 0;
}

struct NotAFileRow {
  const char* name;
  std::function<std::string(const fs::path& dir)> make;  // puts it in place, gives its name
};
void PrintTo(const NotAFileRow& row, std::ostream* os) { *os << row.name; }

class CaptureRefused : public CaptureTest, public testing::WithParamInterface<NotAFileRow> {};

// A name that is not a regular file is refused at once. The attempt runs in
// a child with a deadline, so an open that blocks fails the test instead of
// hanging it. Exit status 1: it captured there; 2 or 3: refused with a code
// other than errAccessDenied (when creating, when appending).
TEST_P(CaptureRefused, AtOnceWithAccessDenied) {
  const std::string name = GetParam().make(dir_);
  test::ChildProcess attempt([&] { return RefusedBothWays(name); });
  EXPECT_EQ(attempt.WaitFor(std::chrono::seconds(20)), 0);
}

// Holds the reading end of a FIFO, so a writer's open would not wait.
struct FifoReader {
  explicit FifoReader(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoReader() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureRefused,
    testing::Values(NotAFileRow{"Folder",
                                [](const fs::path& dir) {
                                  fs::create_directory(dir / "folder.cap");
                                  return (dir / "folder.cap").string();
                                }},
                    NotAFileRow{"LinkToAFolder",
                                [](const fs::path& dir) {
                                  fs::create_directory(dir / "folder");
                                  fs::create_symlink(dir / "folder", dir / "link.cap");
                                  return (dir / "link.cap").string();
                                }},
                    NotAFileRow{"FifoWithoutReader",
                                [](const fs::path& dir) {
                                  const std::string path = (dir / "fifo.cap").string();
                                  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                  return path;
                                }},
                    NotAFileRow{"NullDevice", [](const fs::path&) { return std::string("/dev/null"); }},
                    NotAFileRow{"FullDevice", [](const fs::path&) { return std::string("/dev/full"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// With a reader on the FIFO an open would not block, so what is checked is
// the refusal itself: nothing may reach the reader.
TEST_F(CaptureTest, AFifoWithAReaderIsRefusedToo) {
  const std::string path = Path("fifo.cap");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const FifoReader reader(path);
  ASSERT_GE(reader.fd, 0);
  TTestTerminal t;
  EXPECT_EQ(t.buffer.SwitchCapture(true, false, path), errAccessDenied);
  EXPECT_EQ(t.buffer.SwitchCapture(true, true, path), errAccessDenied);
  EXPECT_FALSE(t.buffer.Capturing);
  t.Feed(std::string(9000, 'x'));
  char byte;
  EXPECT_LE(::read(reader.fd, &byte, 1), 0);
}

TEST_F(CaptureTest, ALinkToARegularFileCapturesIntoIt) {
  Write(Path("real.cap"), "old ");
  fs::create_symlink(Path("real.cap"), Path("link.cap"));
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, true, Path("link.cap")), 0);
  t.Feed("new");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("real.cap")), "old new");
  EXPECT_TRUE(fs::is_symlink(Path("link.cap")));
}

// ---- Write and close errors

// A disk whose writes or closes fail as told: the capture's write and close
// calls go through it while the object lives. A failing close still closes.
class FailingDisk {
 public:
  FailingDisk() { capture::SetFileCallsForTesting({&Write, &Close}); }
  ~FailingDisk() {
    capture::SetFileCallsForTesting({});
    writeErrno = closeErrno = closes = 0;
    writeNoProgress = interruptAndTrickle = false;
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  static inline int writeErrno = 0;               // writes fail with it
  static inline bool writeNoProgress = false;     // writes return 0
  static inline bool interruptAndTrickle = false;  // every other write is interrupted, the rest write 1000 bytes
  static inline int closeErrno = 0;               // closes fail with it
  static inline int closes = 0;                   // closes seen

 private:
  static ssize_t Write(int fd, const void* bytes, std::size_t count) {
    static bool interrupt = true;
    if (writeErrno != 0) {
      errno = writeErrno;
      return -1;
    }
    if (writeNoProgress) return 0;
    if (interruptAndTrickle) {
      interrupt = !interrupt;
      if (!interrupt) {
        errno = EINTR;
        return -1;
      }
      count = std::min<std::size_t>(count, 1000);
    }
    return ::write(fd, bytes, count);
  }
  static int Close(int fd) {
    ++closes;
    const int result = ::close(fd);
    if (closeErrno == 0) return result;
    errno = closeErrno;
    return -1;
  }
};

struct DiskErrorRow {
  const char* name;
  int err;  // 0: the write makes no progress
  int expected;
};
void PrintTo(const DiskErrorRow& row, std::ostream* os) { *os << row.name; }

// Every failure is a file error with a text of its own in the error table.
const DiskErrorRow kDiskErrors[] = {
    {"DeviceError", EIO, errDeviceWriteError},
    {"WriteProtected", EROFS, errDiskWriteProtected},
    {"DiskFull", ENOSPC, errDiskFull},
    {"QuotaFull", EDQUOT, errDiskFull},
    {"FileTooLarge", EFBIG, errDiskFull},
    {"NotOpen", EBADF, errInvalidFileHandle},
    {"MediumGone", ENOMEDIUM, errDriveNotReady},
    {"Other", EINVAL, errGeneralFailure},
};

class CaptureWriteError : public CaptureTest, public testing::WithParamInterface<DiskErrorRow> {};

TEST_P(CaptureWriteError, StopsTheCaptureReportsItAndTheScreenGoesOn) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed(std::string(8191, 'x'));
  {
    FailingDisk disk;
    FailingDisk::writeErrno = GetParam().err;
    FailingDisk::writeNoProgress = GetParam().err == 0;
    t.Feed("y");  // the block is full: the write fails
    EXPECT_EQ(FailingDisk::closes, 1);  // the file is closed
  }
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  ASSERT_EQ(t.window.reports.size(), 1u);
  EXPECT_EQ(t.window.reports[0].msg, 32338u);
  EXPECT_EQ(t.window.reports[0].wParam, static_cast<std::uint16_t>(GetParam().expected));
  EXPECT_EQ(t.window.reports[0].lParam, 0);
  t.Feed("\r\nafter");
  EXPECT_EQ(t.Row(t.buffer.CursorRow), "after");
  EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);  // already off
}

// The disk errors, and a write that makes no progress, which means no room.
std::vector<DiskErrorRow> WriteErrors() {
  std::vector<DiskErrorRow> rows(std::begin(kDiskErrors), std::end(kDiskErrors));
  rows.push_back({"NoProgress", 0, errDiskFull});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureWriteError, testing::ValuesIn(WriteErrors()),
                         [](const auto& info) { return std::string(info.param.name); });

class CaptureCloseError : public CaptureTest, public testing::WithParamInterface<DiskErrorRow> {};

// A close can report a write that failed on its way to the disk: it is the
// result of switching the capture off (no error report), and the capture is
// off all the same.
TEST_P(CaptureCloseError, IsTheResultOfSwitchingOff) {
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  t.Feed("pending");
  int closed = 0;
  {
    FailingDisk disk;
    FailingDisk::closeErrno = GetParam().err;
    closed = t.buffer.SwitchCapture(false, false, {});
    EXPECT_EQ(FailingDisk::closes, 1);
  }
  EXPECT_EQ(closed, GetParam().expected);
  EXPECT_FALSE(t.buffer.Capturing);
  EXPECT_EQ(t.buffer.CaptureBlock, nullptr);
  EXPECT_TRUE(t.window.reports.empty());
  EXPECT_EQ(Read(Path("c.cap")), "pending");  // written before the close
  ASSERT_EQ(t.buffer.SwitchCapture(true, true, Path("c.cap")), 0);  // and it can start again
  t.Feed(" more");
  ASSERT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  EXPECT_EQ(Read(Path("c.cap")), "pending more");
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureCloseError, testing::ValuesIn(kDiskErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, InterruptedAndPartialWritesLoseNothing) {
  std::string sent;
  for (int i = 0; sent.size() < 20000; ++i) sent += std::to_string(i) + ' ';
  TTestTerminal t;
  ASSERT_EQ(t.buffer.SwitchCapture(true, false, Path("c.cap")), 0);
  {
    FailingDisk disk;
    FailingDisk::interruptAndTrickle = true;
    t.Feed(sent);
    EXPECT_EQ(t.buffer.SwitchCapture(false, false, {}), 0);
  }
  EXPECT_TRUE(t.window.reports.empty());
  EXPECT_EQ(Read(Path("c.cap")), sent);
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
