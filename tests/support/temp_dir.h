#pragma once
// A fresh temporary folder for one test, removed with everything in it when
// the object goes away (also when an assertion failed before), and whole-file
// reading and writing for the files a test puts there.
//
// Header-only; include by path: #include "tests/support/temp_dir.h".

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vk::test {

// A fresh folder under $TMPDIR (or /tmp) with a name nobody else can have.
// Permissions a test took away are given back before it is removed.
class TempDir {
 public:
  TempDir() : TempDir(std::string()) {}
  // Under `base` instead (an empty one is the default above).
  explicit TempDir(const std::string& base) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
    std::string templ = parent + "/vk-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content with `bytes`; true when all was written.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace vk::test
