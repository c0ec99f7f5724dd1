#pragma once
// A temporary folder for INI files, removed with everything in it when the
// test ends (also when it fails). While it exists XDG_CONFIG_HOME points at
// its "config" subfolder, so bare file names land in <folder>/config/vomblik7
// and never in the real configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vk::test {

class IniFolderTest : public ::testing::Test {
 protected:
  // A path in the temporary folder.
  std::string PathOf(const std::string& name) const { return folder_ / name; }
  // Where a bare name lives.
  std::string ConfigPathOf(const std::string& name) const { return folder_ / ("config/vomblik7/" + name); }

  // Writes `content` to PathOf(name) and returns that path.
  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = PathOf(name);
    test::WriteFile(path, content);
    return path;
  }
  static std::string ReadFile(const std::string& path) { return test::ReadFile(path); }

  TempDir folder_;
  const std::filesystem::path dir_{folder_.path()};

 private:
  ScopedEnv xdg_{"XDG_CONFIG_HOME", folder_ / "config"};
};

}  // namespace vk::test
