// The simulator registers its port where the tester looks for it, whatever
// the environment: for every row the simulator's registration (the folder it
// picks and its COM link) and the tester's port map (the path it opens for
// that number) must meet at the same device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dispatcher/port_map.h"
#include "platform/config_folder.h"
#include "sim/port_link.h"
#include "tests/support/pty_pair.h"

namespace vk::sim {
namespace {

namespace fs = std::filesystem;

constexpr int kPort = 5;
constexpr std::nullopt_t kUnset = std::nullopt;

// Runs the test in `folder` and goes back to where it was.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

// One environment. Values starting with "@/" name a folder of the test's
// temporary tree ("@/home" is <tree>/home); other values are taken as they
// are, so a relative one counts from the working directory (the tree).
struct EnvironmentRow {
  const char* name;
  std::optional<std::string> portsDir;       // VOMBLIK7_PORTS_DIR
  std::optional<std::string> xdgConfigHome;  // XDG_CONFIG_HOME
  std::optional<std::string> home;           // HOME
  // What the password database gives as the account's home. The process's
  // own would be the real home folder, so the tests put a temporary one in
  // its place; it counts only where HOME is no absolute path.
  std::optional<std::string> accountHome;
  const char* folder;  // where the link must land, in the tree; "" when nowhere
};

void PrintTo(const EnvironmentRow& row, std::ostream* out) { *out << row.name; }

class PortFolderAgreement : public ::testing::TestWithParam<EnvironmentRow> {
 protected:
  std::optional<std::string> InTree(const std::optional<std::string>& value) const {
    if (!value || !value->starts_with("@/")) return value;
    return tree_.path() + value->substr(1);
  }

  test::TempDir tree_;
};

TEST_P(PortFolderAgreement, TheTesterOpensThePortTheSimulatorRegisters) {
  const EnvironmentRow& row = GetParam();
  WorkingDirectory inTree(tree_.path());
  test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", InTree(row.portsDir));
  test::ScopedEnv xdg("XDG_CONFIG_HOME", InTree(row.xdgConfigHome));
  test::ScopedEnv home("HOME", InTree(row.home));
  platform::ConfigEnvironment env = platform::ConfigEnvironment::FromProcess();
  if (!env.home || !env.home->starts_with('/')) env.accountHome = InTree(row.accountHome);

  const fs::path folder = RegistrationFolder(Options{}, env);
  const PortMapSources tester = PortMapSources::FromEnvironment(env);
  if (*row.folder == '\0') {
    EXPECT_TRUE(folder.empty()) << folder;
    EXPECT_FALSE(tester.portsDir.has_value());
    EXPECT_TRUE(tester.pinDir.empty()) << tester.pinDir;
    return;
  }
  ASSERT_FALSE(folder.empty());
  test::PtyPair unit;
  PortLink link(folder, kPort, unit.slavePath());
  EXPECT_TRUE(fs::equivalent(link.path().parent_path(), tree_ / row.folder)) << link.path();

  const std::optional<std::string> opened = ResolveComNumber(kPort, tester);
  ASSERT_TRUE(opened.has_value()) << "the tester finds no COM" << kPort;
  EXPECT_EQ(fs::canonical(*opened), fs::canonical(unit.slavePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, PortFolderAgreement,
    ::testing::Values(
        EnvironmentRow{"AllUnsetButHome", kUnset, kUnset, "@/home", kUnset, "home/.config/vomblik7/ports"},
        EnvironmentRow{"PortsDirAbsolute", "@/ports", "@/xdg", "@/home", kUnset, "ports"},
        EnvironmentRow{"PortsDirRelative", "ports", kUnset, "@/home", kUnset, "ports"},
        EnvironmentRow{"PortsDirEmpty", "", kUnset, "@/home", kUnset, "home/.config/vomblik7/ports"},
        EnvironmentRow{"PortsDirEmptyXdgAbsolute", "", "@/xdg", "@/home", kUnset, "xdg/vomblik7/ports"},
        EnvironmentRow{"XdgEmpty", kUnset, "", "@/home", kUnset, "home/.config/vomblik7/ports"},
        EnvironmentRow{"XdgRelative", kUnset, "xdg", "@/home", kUnset, "home/.config/vomblik7/ports"},
        EnvironmentRow{"HomeUnset", kUnset, kUnset, kUnset, "@/account", "account/.config/vomblik7/ports"},
        EnvironmentRow{"HomeUnsetXdgRelativePortsDirEmpty", "", "xdg", kUnset, "@/account",
                       "account/.config/vomblik7/ports"},
        EnvironmentRow{"HomeRelative", kUnset, kUnset, "home", "@/account", "account/.config/vomblik7/ports"},
        EnvironmentRow{"HomeUnsetPortsDirAbsolute", "@/ports", kUnset, kUnset, kUnset, "ports"},
        EnvironmentRow{"NoHomeAnywhere", kUnset, "xdg", kUnset, kUnset, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::sim
