// Registering the simulator as COM<n> in a port folder.
#include "sim/port_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/support/pty_pair.h"

namespace vk::sim {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder. folder_ sits two levels below it and does not exist
// yet, so every PortLink here must create it.
class PortLinkTest : public ::testing::Test {
 protected:
  test::TempDir temp_;
  fs::path folder_ = temp_ / "config/ports";  // missing: the link creates it
};

// The link lives only inside the braces. Its destructor removes the COM3 link but leaves the
// folder it created.
TEST_F(PortLinkTest, CreatesTheFolderAndLinkAndRemovesTheLink) {
  {
    PortLink link(folder_, 3, "/dev/null");
    EXPECT_EQ(link.path(), folder_ / "COM3");
    EXPECT_EQ(fs::read_symlink(folder_ / "COM3"), "/dev/null");
    EXPECT_FALSE(link.replacedStale());
  }
  // symlink_status looks at the link itself rather than following it, so a link left behind would
  // still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "COM3")));
  EXPECT_TRUE(fs::is_directory(folder_));
}

// The test points COM1 elsewhere while the PortLink is alive. On destruction the link to /dev/zero
// survives, so the link is removed only while it still points at the registered target.
TEST_F(PortLinkTest, LeavesALinkThatWasRepointedMeanwhile) {
  {
    PortLink link(folder_, 1, "/dev/null");
    fs::remove(folder_ / "COM1");
    fs::create_symlink("/dev/zero", folder_ / "COM1");
  }
  EXPECT_EQ(fs::read_symlink(folder_ / "COM1"), "/dev/zero");
}

// A link whose target does not exist counts as stale. It is overwritten, and replacedStale()
// reports that.
TEST_F(PortLinkTest, ReplacesALinkToNothing) {
  fs::create_directories(folder_);
  fs::create_symlink("/dev/pts/no-such-device", folder_ / "COM2");
  PortLink link(folder_, 2, "/dev/null");
  EXPECT_TRUE(link.replacedStale());
  EXPECT_EQ(fs::read_symlink(folder_ / "COM2"), "/dev/null");
}

// The first registration stays alive for the whole test. A second one for COM1 throws kTaken, and
// the first link still points at /dev/null afterwards.
TEST_F(PortLinkTest, RefusesALinkToALiveDevice) {
  PortLink first(folder_, 1, "/dev/null");
  try {
    PortLink second(folder_, 1, "/dev/zero");
    FAIL() << "a second registration of COM1 was accepted";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::kTaken);
    EXPECT_NE(std::string(error.what()).find("COM1 is already registered"), std::string::npos) << error.what();
  }
  EXPECT_EQ(fs::read_symlink(folder_ / "COM1"), "/dev/null");
}

// A regular file named COM4 is also refused as kTaken and left untouched, not replaced.
TEST_F(PortLinkTest, RefusesAnEntryThatIsNoLink) {
  fs::create_directories(folder_);
  std::ofstream(folder_ / "COM4") << "not a link";
  try {
    PortLink link(folder_, 4, "/dev/null");
    FAIL() << "a plain file named COM4 was overwritten";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::kTaken);
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "COM4")));
}

// A folder path below a regular file cannot be created, and that is reported as kFolder rather
// than kTaken.
TEST_F(PortLinkTest, ReportsAFolderItCannotCreate) {
  std::ofstream(temp_ / "file") << "x";
  try {
    PortLink link(temp_ / "file/ports", 1, "/dev/null");
    FAIL() << "a folder below a plain file was accepted";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::kFolder);
    EXPECT_NE(std::string(error.what()).find("cannot create the port folder"), std::string::npos) << error.what();
  }
}

// Where the folder comes from in each environment, and that it is the
// tester's, is port_folder_agreement_test's business; a folder given on the
// command line goes before all of it.
TEST(RegistrationFolder, TheCommandLineFolderComesFirst) {
  // While Options.portsDir is empty the folder comes from the environment, here "/run/ports". Once
  // portsDir is set, it wins.
  const platform::ConfigEnvironment env{"/run/ports", "/cfg", "/home/op", std::nullopt};
  Options options;
  EXPECT_EQ(RegistrationFolder(options, env), "/run/ports");
  options.portsDir = "/given/ports";
  EXPECT_EQ(RegistrationFolder(options, env), "/given/ports");
}

}  // namespace
}  // namespace vk::sim
