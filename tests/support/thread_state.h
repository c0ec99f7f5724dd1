#pragma once
// Whether threads of this process are asleep in the kernel, read from
// /proc/self/task. A test that must act only once another thread is blocked
// (in a wait, a poll, a write to a full device) waits for that state instead
// of sleeping and hoping; a test that checks a thread does not spin waits for
// it to settle asleep, which a spinning thread never does.
//
// Header-only; include by path: #include "tests/support/thread_state.h".

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace vk::test {

// The calling thread's kernel id, to hand to the thread that waits for it.
inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while thread `tid` of this process is asleep in a system call (state
// S or D); false while it runs, is runnable, or has ended.
inline bool ThreadAsleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // "tid (name) S ...": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state == 'S' || state == 'D';
}

// Seen asleep at this many looks in a row, a millisecond apart: a thread on
// its way into a blocking call is not caught in a passing sleep, and one that
// spins is never seen so.
inline constexpr int kAsleepLooks = 5;

// True once thread `tid` was seen asleep kAsleepLooks times in a row within
// `limit`.
inline bool WaitUntilAsleep(pid_t tid, std::chrono::milliseconds limit = kHangGuard) {
  int inARow = 0;
  return WaitUntil([&] {
    inARow = ThreadAsleep(tid) ? inARow + 1 : 0;
    return inARow >= kAsleepLooks;
  }, limit);
}

// The kernel ids of this process's threads.
inline std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> tids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return tids;
}

// True once every other thread of this process (the engine's, a sanitizer's)
// was seen asleep (or gone) kAsleepLooks times in a row within `limit`.
inline bool WaitUntilOtherThreadsAsleep(std::chrono::milliseconds limit = kHangGuard) {
  const pid_t me = ThisThreadId();
  std::map<pid_t, int> inARow;
  return WaitUntil([&] {
    bool settled = true;
    for (const pid_t tid : ThreadsOfThisProcess()) {
      if (tid == me) continue;
      int& looks = inARow[tid];
      looks = ThreadAsleep(tid) ? looks + 1 : 0;
      // A thread that ended between the listing and the look reads as awake
      // once; the next listing leaves it out.
      if (looks < kAsleepLooks) settled = false;
    }
    return settled;
  }, limit);
}

}  // namespace vk::test
