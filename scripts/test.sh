#!/usr/bin/env bash
# Sets everything up, builds and runs the whole test suite:
#   build/       the optimised build (programs, benchmarks) must build warning-free
#                (its tests are built and run in the sanitizer builds below), and
#                the Debian package made from it (dist/) is checked;
#   build-asan/  every test under AddressSanitizer + UndefinedBehaviorSanitizer,
#                then a short libFuzzer run of every fuzz target, built there too;
#   build-tsan/  the engine's thread tests under ThreadSanitizer.
# The sanitizer builds use clang: it compiles them in half the time g++ takes.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
phase() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
configure() { # <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVOMBLIK7_WERROR=ON "$@" >/dev/null
}

phase "optimised build (build/)"
configure build -DCMAKE_BUILD_TYPE=Release -DVOMBLIK7_TESTS=OFF
cmake --build build -j "$jobs"

phase "Debian package from build/ (dist/)"
bash scripts/package.sh
bash tests/packaging/check_package.sh build dist/vomblik7_*.deb

phase "tests under ASan+UBSan, fuzz targets (build-asan/)"
# -O1 keeps the sanitizer builds quick to compile and their reports exact.
CC=clang CXX=clang++ configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVOMBLIK7_SANITIZE=address -DVOMBLIK7_FUZZ=ON
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs")

phase "short fuzz run (build-asan/)"
bash scripts/fuzz.sh build-asan "${VOMBLIK7_FUZZ_SECONDS:-20}"

phase "thread tests under TSan (build-tsan/)"
CC=clang CXX=clang++ configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVOMBLIK7_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target thread_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build-tsan && ctest --output-on-failure -j "$jobs" -L thread --no-tests=ignore)

phase "all tests passed"
