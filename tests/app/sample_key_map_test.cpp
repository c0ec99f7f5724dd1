// The sample key map goes into the configuration folder on first start and
// never replaces what is there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/sample_key_map.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"

namespace vk::app {
namespace {

// Checks InstallSampleKeyMap against a config folder inside a vk::test::TempDir, with
// XDG_CONFIG_HOME set to it through vk::test::ScopedEnv. Each test checks the installer's result
// together with what is on disk afterwards: the written bytes, the permission bits, how many
// entries the folder holds, and that an existing entry keeps its type and content.
class SampleKeyMapTest : public ::testing::Test {
 protected:
  // Declared before config, so it is built first and config's path can be formed from it.
  vk::test::TempDir dir;
  vk::test::ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  // Built from dir on each call, so the tests look for the map at exactly this folder and file
  // name.
  std::string MapPath() const { return dir / "config/vomblik7/AWKEYBRD.INI"; }
  // Compared byte for byte with the installed file.
  static constexpr const char* kSample = "[Index]\nANSI=#\n";
};

TEST_F(SampleKeyMapTest, InstalledWhereTheKeyboardEmulatorLooksCreatingTheFolder) {
  // config/vomblik7 does not exist yet, so the installer has to create the folder as well as the
  // file.
  EXPECT_EQ(InstallSampleKeyMap(kSample), TKeyMapInstall::Installed);
  EXPECT_EQ(vk::test::ReadFile(MapPath()), kSample);
  struct stat info{};
  ASSERT_EQ(::stat(MapPath().c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared with
  // 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A leftover temporary file would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "config/vomblik7"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file left behind";
}

TEST_F(SampleKeyMapTest, NeverReplacesWhatIsThere) {
  std::filesystem::create_directories(dir / "config/vomblik7");
  struct Existing {
    const char* what;
    std::function<void()> make;
  };
  // Each kind of existing entry must count as already there: a real map, an empty file, a dangling
  // symlink and a directory.
  const Existing cases[] = {
      {"the operator's map", [&] { std::ofstream(MapPath()) << "[Index]\nMINE=#\n"; }},
      {"an empty file", [&] { std::ofstream{MapPath()}; }},
      {"a link to nowhere", [&] { std::filesystem::create_symlink(dir / "nowhere", MapPath()); }},
      {"a folder", [&] { std::filesystem::create_directory(MapPath()); }},
  };
  for (const Existing& existing : cases) {
    SCOPED_TRACE(existing.what);
    // remove_all also removes the previous case's directory, so each case starts with nothing at
    // MapPath.
    std::filesystem::remove_all(MapPath());
    existing.make();
    // symlink_status does not follow links, so the dangling link is recorded as a symlink and not
    // as not-found.
    const auto before = std::filesystem::symlink_status(MapPath()).type();
    // is_regular_file follows links, so a dangling link or a folder yields false and no content is
    // compared.
    const std::string content = std::filesystem::is_regular_file(MapPath()) ? vk::test::ReadFile(MapPath()) : "";
    EXPECT_EQ(InstallSampleKeyMap(kSample), TKeyMapInstall::AlreadyThere);
    // An unchanged type shows that the link or folder was not replaced by a file.
    EXPECT_EQ(std::filesystem::symlink_status(MapPath()).type(), before);
    if (std::filesystem::is_regular_file(MapPath())) {
      EXPECT_EQ(vk::test::ReadFile(MapPath()), content);
    }
  }
}

TEST_F(SampleKeyMapTest, AFolderThatCannotBeMadeFailsAndLeavesNothing) {
  // Only config is made; a regular file then takes the name the vomblik7 folder needs, so creating
  // that folder must fail.
  std::filesystem::create_directories(dir / "config");
  std::ofstream(dir / "config/vomblik7") << "a file where the folder belongs";
  EXPECT_EQ(InstallSampleKeyMap(kSample), TKeyMapInstall::Failed);
  EXPECT_EQ(vk::test::ReadFile(dir / "config/vomblik7"), "a file where the folder belongs");
}

}  // namespace
}  // namespace vk::app
