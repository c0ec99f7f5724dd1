// portcat against real pseudo-terminals: the test holds the master as the
// unit, portcat reaches the slave as COM7 through VOMBLIK7_PORTS_DIR.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/wait_until.h"
#include "tools/portcat/crc32.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

const std::string kPortcat = std::string(VK_BIN_DIR) + "/portcat";

// Gives the same n bytes on every call, from a linear congruential generator, taking the top eight
// bits of each 32-bit state. Any byte value from 0 to 255 can appear.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// True once the program has the device open, seen in /proc without touching
// the device (a probing open could collide with its exclusive open); false
// when it ended or did not within the hang guard. Bytes the unit sends before
// the handler is in place wait in the ring and are announced all the same.
bool WaitUntilOpen(test::ProgramRun& run, const std::string& device) {
  // Each entry here is a symlink to what that descriptor of the running program has open. A match
  // with the slave path means portcat holds the device.
  const std::string fdDir = "/proc/" + std::to_string(run.pid()) + "/fd";
  // Errors go into error codes and are not thrown, because the process may exit and its fd
  // directory vanish during the scan. A failed scan just yields false.
  const auto holds = [&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fdDir, ec)) {
      std::error_code lec;
      if (std::filesystem::read_symlink(entry.path(), lec) == device) return true;
    }
    return false;
  };
  bool opened = false;
  // The assignment inside the condition records whether the wait ended because the open was seen,
  // rather than because the program ended or the guard expired.
  test::WaitUntil([&] { return !run.Running() || (opened = holds()); });
  return opened;
}

// Each test gets a fresh temporary directory, a pseudo-terminal published as port 7, and at most
// one portcat run; a second call to Start replaces the first.
class PortcatTest : public ::testing::Test {
 protected:
  // Standard output and error go to files in the temporary directory. Standard input defaults to
  // /dev/null, so the stdin sender meets end of file at once.
  test::ProgramRun* Start(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    run_ = std::make_unique<test::ProgramRun>(kPortcat, args, dir_ / "out", dir_ / "err", stdinPath);
    return run_.get();
  }
  test::TempDir dir_;
  // 7 matches the "--port 7" the tests pass and the "COM7" in the expected messages.
  test::PtyPort port_{7};
  std::unique_ptr<test::ProgramRun> run_;
};

// 4 << 20 is 4194304 bytes. The run must pass them through unchanged, and its --stats line must
// report that count and the CRC-32 the test computes here.
TEST_F(PortcatTest, LongStreamArrivesWholeAndInOrder) {
  const std::string data = Pattern(4 << 20);
  auto* run = Start({"--port", "7", "--expect-bytes", std::to_string(data.size()), "--stats"});
  ASSERT_TRUE(run->started());
  ASSERT_TRUE(WaitUntilOpen(*run, port_.pty().slavePath())) << run->Stderr();
  // Write can block until portcat drains the pty, so it runs on its own thread while this thread
  // waits up to 120 s for the exit.
  std::thread unit([&] { port_.pty().Write(data); });
  auto status = run->Wait(120s);
  unit.join();
  ASSERT_EQ(status, 0) << run->Stderr();

  std::string out = run->Stdout();
  EXPECT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data) << "bytes lost, doubled or reordered";
  portcat::Crc32 crc;
  crc.Update(data.data(), data.size());
  char expected[64];
  std::snprintf(expected, sizeof expected, "crc32=%08x", crc.Value());
  std::string err = run->Stderr();
  // The trailing space stops a longer count such as "bytes=41943040" from matching.
  EXPECT_NE(err.find("bytes=" + std::to_string(data.size()) + " "), std::string::npos) << err;
  EXPECT_NE(err.find(expected), std::string::npos) << err;
  EXPECT_NE(err.find(" mbps="), std::string::npos) << err;
}

// The --send text goes out before standard input, so the unit reads "hello " and then "world" as
// 11 bytes. Its 2-byte reply meets --expect-bytes 2 and ends the run with status 0.
TEST_F(PortcatTest, SendsTextThenStandardInput) {
  std::string input = dir_ / "in";
  std::ofstream(input) << "world";
  auto* run = Start({"--port", "7", "--send", "hello ", "--expect-bytes", "2"}, input);
  ASSERT_TRUE(WaitUntilOpen(*run, port_.pty().slavePath())) << run->Stderr();
  EXPECT_EQ(port_.pty().ReadExactly(11), "hello world");
  ASSERT_TRUE(port_.pty().Write("ok"));
  EXPECT_EQ(run->Wait(), 0) << run->Stderr();
  EXPECT_EQ(run->Stdout(), "ok");
}

// No device is published as port 9, so the open fails with status 2. Standard error then holds the
// exception class and the component's message.
TEST_F(PortcatTest, MissingPortExitsWithTheComponentsMessage) {
  auto* run = Start({"--port", "9"});
  EXPECT_EQ(run->Wait(), 2);
  EXPECT_EQ(run->Stderr(), "EBadId: ie_BadId - Specified comport doesn't exist\n");
}

// The holder locks the slave as another program would, so portcat's open is refused as already
// open.
TEST_F(PortcatTest, PortHeldByAnotherProgramIsAlreadyOpen) {
  test::PortHolder holder(port_.pty().slavePath());
  ASSERT_TRUE(holder.Locked());
  auto* run = Start({"--port", "7"});
  EXPECT_EQ(run->Wait(), 2);
  EXPECT_EQ(run->Stderr(), "EAlreadyOpen: ie_Open - device already open\n");
  EXPECT_EQ(holder.Release(), 0);
}

// Closing the master removes the device under an open port. portcat must report it on standard
// error and exit with status 3.
TEST_F(PortcatTest, DeviceGoingAwayEndsWithStatus3) {
  auto* run = Start({"--port", "7"});
  ASSERT_TRUE(WaitUntilOpen(*run, port_.pty().slavePath())) << run->Stderr();
  ASSERT_TRUE(port_.pty().Write("last"));
  // Received bytes show that the open has finished: the device now goes
  // away while the port is open (earlier, the open itself would fail).
  test::WaitUntil([&] { return run->Stdout() == "last"; });
  ASSERT_EQ(run->Stdout(), "last") << run->Stderr();
  port_.pty().CloseMaster();
  EXPECT_EQ(run->Wait(), 3) << run->Stderr();
  EXPECT_NE(run->Stderr().find("COM7: the device went away"), std::string::npos) << run->Stderr();
}

// With no byte limit or timeout, only a signal ends the run. SIGTERM is a normal stop, so the
// status is 0 and --stats still counts the three bytes.
TEST_F(PortcatTest, TerminationSignalEndsARunWithoutLimits) {
  auto* run = Start({"--port", "7", "--stats"});
  ASSERT_TRUE(WaitUntilOpen(*run, port_.pty().slavePath())) << run->Stderr();
  ASSERT_TRUE(port_.pty().Write("abc"));
  // Once the bytes are out, stop it.
  EXPECT_TRUE(test::WaitUntil([&] { return run->Stdout() == "abc"; })) << run->Stderr();
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_EQ(run->Stdout(), "abc");
  EXPECT_NE(run->Stderr().find("bytes=3 "), std::string::npos) << run->Stderr();
}

// The trace and the log are dumped just before the port closes. The trace shows the text sent and
// received, and the log holds WriteCom and ReadCom entries.
TEST_F(PortcatTest, TraceAndLogAreWrittenAtClose) {
  auto* run = Start({"--port", "7", "--send", "T", "--expect-bytes", "2", "--trace",
                     dir_ / "port.trc", "--log", dir_ / "port.log"});
  ASSERT_TRUE(WaitUntilOpen(*run, port_.pty().slavePath())) << run->Stderr();
  EXPECT_EQ(port_.pty().ReadExactly(1), "T");
  ASSERT_TRUE(port_.pty().Write("OK"));
  ASSERT_EQ(run->Wait(), 0) << run->Stderr();
  std::string trace = test::ReadFile(dir_ / "port.trc");
  EXPECT_NE(trace.find("Transmit: T"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Receive: OK"), std::string::npos) << trace;
  std::string log = test::ReadFile(dir_ / "port.log");
  EXPECT_NE(log.find("WriteCom"), std::string::npos) << log;
  EXPECT_NE(log.find("ReadCom"), std::string::npos) << log;
}

// The parser refuses the parity name before any port is touched, giving status 64 and the usage
// text.
TEST_F(PortcatTest, BadCommandLineIsAUsageError) {
  auto* run = Start({"--port", "7", "--parity", "sideways"});
  EXPECT_EQ(run->Wait(), 64);
  EXPECT_NE(run->Stderr().find("usage: portcat"), std::string::npos);
}

TEST_F(PortcatTest, MissingPermissionSaysHowToGetIt) {
  // Becoming another user needs root, so other runs skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ASSERT_TRUE(test::MakeRootOnly(port_.pty().slavePath()));
  // The ports folder and the output files must be reachable for that user.
  ASSERT_EQ(::chmod(port_.ports().path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const std::string portcat = test::CopyRunnableByOthers(kPortcat, dir_.path());
  test::ChildProcess user(test::AsUnprivilegedUser([&] {
    test::ProgramRun run(portcat, {"--port", "7"}, dir_ / "out", dir_ / "err");
    auto status = run.Wait();
    // When Wait gives no status, 101 is returned. It differs from the expected 2, so that case
    // fails the check.
    return status ? *status : 101;
  }));
  EXPECT_EQ(user.Wait(), 2);
  std::string err = test::ReadFile(dir_ / "err");
  EXPECT_EQ(err.find("EAlreadyOpen"), std::string::npos) << err;
  // "ermission" matches both "Permission" and "permission".
  EXPECT_NE(err.find("ermission"), std::string::npos) << err;
  EXPECT_NE(err.find("dialout"), std::string::npos) << err;
}

}  // namespace
}  // namespace vk
