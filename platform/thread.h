#pragma once
// Thread priorities in the seven steps of the serial engine, applied as Linux
// nice values of the thread.
//
// A thread is named by its id, GetCurrentThreadId() (window.h) called on that
// thread: a std::thread does not reveal its kernel id, so a thread that may be
// re-prioritised publishes its id when it starts. Steps are absolute nice
// values. Lowering a priority always works; raising one (a lower nice value
// than the thread has) needs CAP_SYS_NICE or an RLIMIT_NICE allowance, and
// without it SetThreadPriority fails with ERROR_ACCESS_DENIED and the thread
// keeps the step it had, so an unprivileged thread that was lowered stays low.

#include "platform/types.h"

namespace vk::platform {

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The nice value that stands for a step, and the step a nice value stands for
// (the nearest one). Steps: idle 19, -2 10, -1 5, 0 0, 1 -5, 2 -10, time-critical -20.
int NiceValueOfPriority(int priority);
int PriorityOfNiceValue(int nice);

// Sets the thread's step. False when priority is not one of the seven steps,
// the thread does not exist, or the system refused (EPERM/EACCES when raising
// without privilege); the thread is then unchanged.
bool SetThreadPriority(DWORD threadId, int priority);
bool SetCurrentThreadPriority(int priority);

// The step the thread runs at now, read back from its nice value;
// THREAD_PRIORITY_ERROR_RETURN when the thread does not exist.
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
int GetThreadPriority(DWORD threadId);
int GetCurrentThreadPriority();

}  // namespace vk::platform
