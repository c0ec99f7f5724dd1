#pragma once
// A whole batch: one unit runner per port, all on the calling thread, which
// pumps their messages until every unit is done; then the reports.
//
// Why one thread for all units: the port component runs its events on the
// thread that opened the port, and the dispatcher hands each notification to
// that thread and waits for it; what a unit's notification does here (run
// the bytes through the emulator and buffer) takes microseconds, and the
// matching runs once per batch of bytes from a posted message. The waiting,
// the part that takes time, happens on each port's own engine threads. So a
// single window thread keeps up with many units, and the units need no locks
// between them. The benchmark (bench/batch) measures it with 16.

#include <atomic>
#include <cstdio>

#include "batch/options.h"
#include "batch/plan.h"

namespace vk::batch {

// Runs `plan` on every port of `options`, writes the reports it asks for and
// returns the exit status (options.h). Progress lines go to `progress` (may
// be null). Setting `*interrupted` ends the units still running.
int RunBatch(const Options& options, const Plan& plan, std::FILE* progress,
             const std::atomic<bool>* interrupted = nullptr);

}  // namespace vk::batch
