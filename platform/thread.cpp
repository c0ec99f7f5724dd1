/*
 * Maps the seven thread-priority steps onto Linux nice values and back through one table, kSteps.
 * SetThreadPriority validates the step, writes the nice value with setpriority, and turns errno
 * into the thread's last error. GetThreadPriority reads the nice value back and rounds it to the
 * nearest step.
 */
#include "platform/thread.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "platform/syserror.h"
#include "platform/window.h"

namespace vk::platform {
namespace {

// Pairs a priority step with the nice value that stands for it.
struct Step {
  int priority;
  int nice;
};

// From the lowest step to the highest.
constexpr Step kSteps[] = {
    {THREAD_PRIORITY_IDLE, 19},        {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5}, {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5}, {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

}  // namespace

// A value that is not a step gives 0, the nice value of THREAD_PRIORITY_NORMAL.
int NiceValueOfPriority(int priority) {
  for (const Step& step : kSteps)
    if (step.priority == priority) return step.nice;
  return 0;
}

// Nearest by absolute distance. The strict < keeps the earlier row on a tie, so -15, which is 5
// from both -10 and -20, gives THREAD_PRIORITY_HIGHEST.
int PriorityOfNiceValue(int nice) {
  const Step* best = &kSteps[0];
  for (const Step& step : kSteps)
    if (std::abs(step.nice - nice) < std::abs(best->nice - nice)) best = &step;
  return best->priority;
}

bool SetThreadPriority(DWORD threadId, int priority) {
  const bool known = std::any_of(std::begin(kSteps), std::end(kSteps),
                                 [priority](const Step& s) { return s.priority == priority; });
  // 0 is refused because setpriority reads a who of 0 as the calling thread.
  if (!known || threadId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // On Linux a nice value belongs to a single thread when named by its kernel id.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), NiceValueOfPriority(priority)) != 0) {
    // EPERM or EACCES becomes ERROR_ACCESS_DENIED, and ESRCH (no such thread) becomes
    // ERROR_INVALID_PARAMETER.
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool SetCurrentThreadPriority(int priority) { return SetThreadPriority(GetCurrentThreadId(), priority); }

int GetThreadPriority(DWORD threadId) {
  if (threadId == 0) return THREAD_PRIORITY_ERROR_RETURN;
  errno = 0;  // -1 is also a valid nice value
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
  if (nice == -1 && errno != 0) {
    SetLastErrorFromErrno();
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  // A nice value set by other means, such as 3, is reported as the nearest step, here
  // THREAD_PRIORITY_BELOW_NORMAL.
  return PriorityOfNiceValue(nice);
}

int GetCurrentThreadPriority() { return GetThreadPriority(GetCurrentThreadId()); }

}  // namespace vk::platform
