#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and running
# Vomblik7 needs. Idempotent: when everything is present it installs nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev            # the libFuzzer build
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev libvterm-dev        # benchmarks and their reference
  picocom                              # the serial benchmark's peer reader
  qt6-base-dev qt6-qpa-plugins         # the window toolkit and its offscreen platform
  qt6-svg-dev                          # the program's images, drawn as SVG
  fonts-terminus-otb                   # the terminal's fixed font (6 x 12 cells at 12 px)
  fonts-liberation2                    # the windows' font (Liberation Sans)
  util-linux procps                    # flock, script, ps for the tests
  lintian desktop-file-utils appstream # the package's checks: lintian, desktop-file-validate, appstreamcli
  libre2-dev libtomlplusplus-dev       # the batch tester: plan patterns and the plan parser
  nlohmann-json3-dev libxml2-dev       # its JSON summary; the JUnit schema check in its tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
