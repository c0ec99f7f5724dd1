// Linked into every test program of the ThreadSanitizer build, which asks
// this hook for its suppressions (no file to find, also for a test's child
// running as another user).
//
// Debian's Qt libraries are not built with ThreadSanitizer: the threads Qt
// starts for itself (the test watchdog, the icon loader's pool) synchronise
// inside Qt, where TSan sees the calls it intercepts (allocation, copies,
// locks) but not the atomics around them, and reports races that are none.
// Calls made from inside Qt are not checked; every access our own code makes,
// on any thread, still is.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libQt6Svg.so.6\n"
         "called_from_lib:libQt6Test.so.6\n";
}
