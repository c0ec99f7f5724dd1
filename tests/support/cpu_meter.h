#pragma once
// CPU time of this process over an interval: the spin detector of the
// serial tests. A thread that loops on a hung-up device burns a whole core;
// a sleeping one almost nothing, so a generous bound separates the two
// without depending on the machine's speed.

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace vk::test {

inline double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Share of one core this process used while the calling thread slept for
// `interval` (0.0 .. number of cores).
inline double CpuShareWhileSleeping(std::chrono::milliseconds interval) {
  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = ProcessCpuSeconds();
  std::this_thread::sleep_for(interval);
  double cpu = ProcessCpuSeconds() - cpu0;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  return cpu / wall;
}

}  // namespace vk::test
