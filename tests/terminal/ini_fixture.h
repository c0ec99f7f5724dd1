#pragma once
// A temporary folder for INI files, removed with everything in it when the
// test ends (also when it fails). While it exists XDG_CONFIG_HOME points at
// its "config" subfolder, so bare file names land in <folder>/config/vomblik7.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vk::testing {

class IniFolderTest : public ::testing::Test {
 protected:
  IniFolderTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-ini-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldXdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  ~IniFolderTest() override {
    oldXdg_ ? ::setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A path in the temporary folder.
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // Where a bare name lives.
  std::string ConfigPathOf(const std::string& name) const { return (dir_ / "config" / "vomblik7" / name).string(); }

  // Writes `content` to PathOf(name) and returns that path.
  std::string WriteFile(const std::string& name, const std::string& content) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;

 private:
  std::optional<std::string> oldXdg_;
};

}  // namespace vk::testing
