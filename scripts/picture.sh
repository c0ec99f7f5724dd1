#!/usr/bin/env bash
# Renders the main window talking to the simulated Zev3, after the memory
# test, to a PNG through Qt's offscreen platform (no display needed).
#
#   bash scripts/picture.sh [FILE]     default: docs/main-window.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/main-window.png}")
mkdir -p "$(dirname "$out")"
bash scripts/setup.sh
# The window tests live in the test build (configured as scripts/test.sh does).
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DVOMBLIK7_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVOMBLIK7_SANITIZE=address -DVOMBLIK7_FUZZ=ON >/dev/null
cmake --build build-asan -j "$(nproc)" --target main_window_qtest
QT_QPA_PLATFORM=offscreen VK_MAIN_WINDOW_PNG=$out build-asan/bin/main_window_qtest picture
echo "picture: $out"
