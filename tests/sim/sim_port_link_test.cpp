// Registering the simulator as COM<n> in a port folder.
#include "sim/port_link.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tests/support/pty_pair.h"

namespace vk::sim {
namespace {

namespace fs = std::filesystem;

class PortLinkTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path folder = temp / "config/ports";  // missing: the link creates it
};

TEST_F(PortLinkTest, CreatesTheFolderAndLinkAndRemovesTheLink) {
  {
    PortLink link(folder, 3, "/dev/null");
    EXPECT_EQ(link.path(), folder / "COM3");
    EXPECT_EQ(fs::read_symlink(folder / "COM3"), "/dev/null");
    EXPECT_FALSE(link.replaced_stale());
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "COM3")));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(PortLinkTest, LeavesALinkThatWasRepointedMeanwhile) {
  {
    PortLink link(folder, 1, "/dev/null");
    fs::remove(folder / "COM1");
    fs::create_symlink("/dev/zero", folder / "COM1");
  }
  EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/zero");
}

TEST_F(PortLinkTest, ReplacesALinkToNothing) {
  fs::create_directories(folder);
  fs::create_symlink("/dev/pts/no-such-device", folder / "COM2");
  PortLink link(folder, 2, "/dev/null");
  EXPECT_TRUE(link.replaced_stale());
  EXPECT_EQ(fs::read_symlink(folder / "COM2"), "/dev/null");
}

TEST_F(PortLinkTest, RefusesALinkToALiveDevice) {
  PortLink first(folder, 1, "/dev/null");
  try {
    PortLink second(folder, 1, "/dev/zero");
    FAIL() << "a second registration of COM1 was accepted";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::taken);
    EXPECT_NE(std::string(error.what()).find("COM1 is already registered"), std::string::npos) << error.what();
  }
  EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/null");
}

TEST_F(PortLinkTest, RefusesAnEntryThatIsNoLink) {
  fs::create_directories(folder);
  std::ofstream(folder / "COM4") << "not a link";
  try {
    PortLink link(folder, 4, "/dev/null");
    FAIL() << "a plain file named COM4 was overwritten";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::taken);
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "COM4")));
}

TEST_F(PortLinkTest, ReportsAFolderItCannotCreate) {
  std::ofstream(temp / "file") << "x";
  try {
    PortLink link(temp / "file/ports", 1, "/dev/null");
    FAIL() << "a folder below a plain file was accepted";
  } catch (const PortLinkError& error) {
    EXPECT_EQ(error.kind(), PortLinkError::Kind::folder);
    EXPECT_NE(std::string(error.what()).find("cannot create the port folder"), std::string::npos) << error.what();
  }
}

// Where the folder comes from in each environment, and that it is the
// tester's, is port_folder_agreement_test's business; a folder given on the
// command line goes before all of it.
TEST(RegistrationFolder, TheCommandLineFolderComesFirst) {
  const platform::ConfigEnvironment env{"/run/ports", "/cfg", "/home/op", std::nullopt};
  Options options;
  EXPECT_EQ(registration_folder(options, env), "/run/ports");
  options.ports_dir = "/given/ports";
  EXPECT_EQ(registration_folder(options, env), "/given/ports");
}

}  // namespace
}  // namespace vk::sim
