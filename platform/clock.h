#pragma once
// The millisecond clock and sleeping.

#include "platform/types.h"

namespace vk::platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about every 49.7 days).
// Only differences between two readings mean anything.
DWORD timeGetTime();

// Blocks the calling thread for ms milliseconds; Sleep(0) gives up the rest of
// the time slice.
void Sleep(DWORD ms);

// Test seam: timeGetTime() returns the monotonic reading plus offset (mod 2^32),
// so a test can place the clock just before the wrap. Process-wide.
void SetClockOffsetForTesting(DWORD offset);

}  // namespace vk::platform
