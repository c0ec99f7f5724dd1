#pragma once
// An environment variable set (or removed) for a scope and restored when the
// scope ends, also when an assertion returned early.
//
// Header-only; include by path: #include "tests/support/scoped_env.h".

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vk::test {

class ScopedEnv {
 public:
  // nothing: the variable is removed for the scope.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vk::test
