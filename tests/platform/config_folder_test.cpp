// The configuration folder and the ports folder, for every shape of the
// environment they are worked out from.
#include "platform/config_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/pty_pair.h"

namespace vk::platform {
namespace {

using Value = std::optional<std::string>;
// Stands for a variable that is absent, as opposed to one set to the empty string, both in the
// environments and in the expected values.
constexpr std::nullopt_t kUnset = std::nullopt;

// One case: an environment in, then the expected configuration folder, ports folder and wholeMap
// flag. In the table below wholeMap is true exactly in the rows whose ports variable is set and
// non-empty.
struct FolderRow {
  const char* name;
  ConfigEnvironment env;  // VOMBLIK7_PORTS_DIR, XDG_CONFIG_HOME, HOME, the password database's home
  std::string config;
  std::string ports;
  bool wholeMap;
};

// Lets gtest name a failing parameter by its row name instead of dumping its fields.
void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class ConfigFolders : public ::testing::TestWithParam<FolderRow> {};

// Both resolvers get the same environment, so one row pins the configuration folder and the ports
// folder together.
TEST_P(ConfigFolders, FollowTheEnvironment) {
  const FolderRow& row = GetParam();
  EXPECT_EQ(ConfigDirectory(row.env), row.config);
  const PortsFolder ports = ResolvePortsFolder(row.env);
  EXPECT_EQ(ports.path, row.ports);
  EXPECT_EQ(ports.wholeMap, row.wholeMap);
}

// The last lambda turns each row's name into the test's suffix, so names must stay unique.
// Example, HomeEmptyUsesTheAccountsHome: the empty HOME is passed over, the account's
// "/home/acct/" loses its trailing slash and gets ".config/vomblik7" appended. Where no absolute
// base is left, as in NoHomeAtAll, both folders come out empty.
INSTANTIATE_TEST_SUITE_P(
    Environments, ConfigFolders,
    ::testing::Values(
        FolderRow{"Home", {kUnset, kUnset, "/home/op", "/root"},
                  "/home/op/.config/vomblik7", "/home/op/.config/vomblik7/ports", false},
        FolderRow{"XdgBeforeHome", {kUnset, "/cfg", "/home/op", kUnset},
                  "/cfg/vomblik7", "/cfg/vomblik7/ports", false},
        FolderRow{"XdgEmptyIsIgnored", {kUnset, "", "/home/op", kUnset},
                  "/home/op/.config/vomblik7", "/home/op/.config/vomblik7/ports", false},
        FolderRow{"XdgRelativeIsIgnored", {kUnset, "cfg", "/home/op", kUnset},
                  "/home/op/.config/vomblik7", "/home/op/.config/vomblik7/ports", false},
        FolderRow{"TrailingSlashesDropped", {kUnset, "/cfg//", kUnset, kUnset},
                  "/cfg/vomblik7", "/cfg/vomblik7/ports", false},
        FolderRow{"HomeIsTheRoot", {kUnset, kUnset, "/", kUnset},
                  "/.config/vomblik7", "/.config/vomblik7/ports", false},
        FolderRow{"HomeUnsetUsesTheAccountsHome", {kUnset, kUnset, kUnset, "/home/acct"},
                  "/home/acct/.config/vomblik7", "/home/acct/.config/vomblik7/ports", false},
        FolderRow{"HomeEmptyUsesTheAccountsHome", {kUnset, kUnset, "", "/home/acct/"},
                  "/home/acct/.config/vomblik7", "/home/acct/.config/vomblik7/ports", false},
        FolderRow{"HomeRelativeUsesTheAccountsHome", {kUnset, kUnset, "op", "/home/acct"},
                  "/home/acct/.config/vomblik7", "/home/acct/.config/vomblik7/ports", false},
        FolderRow{"NoHomeAtAll", {kUnset, kUnset, kUnset, kUnset}, "", "", false},
        FolderRow{"AccountHomeNotAbsolute", {kUnset, "relative", kUnset, ""}, "", "", false},
        FolderRow{"PortsDirIsTheWholeMap", {"/run/ports", "/cfg", "/home/op", kUnset},
                  "/cfg/vomblik7", "/run/ports", true},
        FolderRow{"PortsDirRelativeCountsFromTheWorkingDirectory", {"run/ports/", kUnset, "/home/op", kUnset},
                  "/home/op/.config/vomblik7", "run/ports", true},
        FolderRow{"PortsDirEmptyCountsAsUnset", {"", kUnset, "/home/op", kUnset},
                  "/home/op/.config/vomblik7", "/home/op/.config/vomblik7/ports", false},
        FolderRow{"PortsDirNeedsNoHome", {"/run/ports", kUnset, kUnset, kUnset}, "", "/run/ports", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The process environment: the variables as they are, empty ones included,
// and the password database asked only when HOME is no absolute path.
TEST(ConfigEnvironmentTest, ReadsTheProcessEnvironment) {
  // The account's home is read here so the second block can compare against it. The assertion
  // stops the test if the calling user has no entry.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const std::string accountHome = account->pw_dir;
  {
    // An empty variable is kept as the empty string when read. Only the resolvers treat it as
    // unset.
    test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", "");
    test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv home("HOME", "/home/op");
    const ConfigEnvironment env = ConfigEnvironment::FromProcess();
    EXPECT_EQ(env.portsDir, Value(""));
    EXPECT_EQ(env.xdgConfigHome, kUnset);
    EXPECT_EQ(env.home, Value("/home/op"));
    // HOME is absolute here, so the password database is not asked.
    EXPECT_EQ(env.accountHome, kUnset);
  }
  {
    test::ScopedEnv ports("VOMBLIK7_PORTS_DIR", std::nullopt);
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "cfg");
    // With HOME unset, the database's home is expected in accountHome.
    test::ScopedEnv home("HOME", std::nullopt);
    const ConfigEnvironment env = ConfigEnvironment::FromProcess();
    EXPECT_EQ(env.portsDir, kUnset);
    EXPECT_EQ(env.xdgConfigHome, Value("cfg"));
    EXPECT_EQ(env.home, kUnset);
    EXPECT_EQ(env.accountHome, Value(accountHome));
    // The no-argument form must give the same answer as resolving the environment just read.
    EXPECT_EQ(ConfigDirectory(), ConfigDirectory(env));
  }
}

}  // namespace
}  // namespace vk::platform
