#!/usr/bin/env bash
# Builds the Debian package from the optimised build (build/, configured as
# scripts/test.sh configures it) and writes it into dist/:
#   bash scripts/package.sh        ->  dist/vomblik7_<version>-1_<arch>.deb
# Install it with: sudo apt install ./dist/vomblik7_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DVOMBLIK7_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DVOMBLIK7_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"

rm -rf dist/_CPack_Packages
mkdir -p dist
rm -f dist/vomblik7_*.deb
(cd build && cpack -G DEB -B "$PWD/../dist" >/dev/null)
rm -rf dist/_CPack_Packages
ls dist/vomblik7_*.deb
