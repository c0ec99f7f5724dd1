#pragma once
// A full disk without a full disk: while the object lives, this process (and
// a program it starts meanwhile, which inherits the limit) may write only
// `bytes` bytes into any file; a write past them fails with EFBIG. SIGXFSZ,
// which would end the process, is ignored meanwhile. Keep test output out of
// its scope.
//
// Header-only; include by path: #include "tests/support/file_size_limit.h".

#include <signal.h>
#include <sys/resource.h>

namespace vk::test {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool set_ = false;
};

}  // namespace vk::test
