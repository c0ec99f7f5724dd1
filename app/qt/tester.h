#pragma once
// The program: start-up in its order, the message loop, shut-down.
//
//   1. the serial layer (string tables, the dispatcher registry); a missing
//      or damaged table stops here with the reader's message;
//   2. the application object, its title "Vomblik7";
//   3. the main window, with its components (the key map: the sample is
//      installed first when there is none) and its create handler, which
//      fills the port list;
//   4. the message loop (Qt's, draining the window thread's queue) until the
//      main window closes.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no Qt
// platform chosen) the window cannot exist: the program says so and how to
// talk to the unit on the console instead, and ends with kNoDisplayExit.
//
// `--startup-benchmark`: starts as usual, prints "startup_ms=<n>" (from
// entering main() to the window shown and painted) and ends.

namespace vk::app::qt {

inline constexpr int kNoDisplayExit = 69;
inline constexpr int kUsageExit = 64;
inline constexpr int kStartFailedExit = 1;

int RunTester(int argc, char** argv);

}  // namespace vk::app::qt
