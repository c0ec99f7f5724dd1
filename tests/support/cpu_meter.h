#pragma once
// CPU time of this process and of the programs a test or benchmark ran, to
// tell one that sleeps while it waits from one that spins: a thread that loops
// on a hung-up device burns a whole core, a sleeping one almost nothing.

#include <sys/resource.h>

#include <ctime>

namespace vk::test {

// CPU time of this process's children that ended and were waited for: a
// program the test ran, measured around its run.
inline double ChildrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process's CPU time, all threads, from the scheduler's own runtime
// count. getrusage() is tick-sampled on this kernel: a thread that wakes 20
// times a second is charged whole ticks now and then, which overstates an
// idle port several times over.
inline double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace vk::test
