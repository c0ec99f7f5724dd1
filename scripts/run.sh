#!/usr/bin/env bash
# Sets everything up, builds the optimised build and opens the tester.
#
#   bash scripts/run.sh              the tester talking to the simulated Zev3: zev3sim is
#                                    "Com 1" in a private ports folder, the only port listed
#   bash scripts/run.sh --real       the tester on the machine's real serial ports
#   bash scripts/run.sh --port N     no window: talk to the real unit on COM N on the console
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, nor a Qt platform
# chosen in QT_QPA_PLATFORM) the window cannot be shown: the script says so and
# the talking is done by portcat on the console at the unit's line settings
# (9600 baud, 8 data bits, no parity, 2 stop bits): type a test's command
# letter and Enter (for example "H" for the unit's help, "T" for the memory
# test); the unit's reports appear as they arrive. Ctrl+D or Ctrl+C ends.
#
# The simulator is stopped when the tester (or portcat) ends.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/run.sh [--real | --port N]" >&2
  exit 2
}
mode=sim
port=""
case ${1:-} in
  "") ;;
  --real) mode=real; (($# == 1)) || usage ;;
  --port) mode=console; port=${2:-}; [[ $port =~ ^[0-9]+$ && $# == 2 ]] || usage ;;
  *) usage ;;
esac

display=yes
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  display=no
fi

bash scripts/setup.sh
# The same settings as scripts/test.sh and package.sh, so the three share one build.
cmake -S . -B build -G Ninja -DVOMBLIK7_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DVOMBLIK7_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vomblik7 zev3sim portcat

line=(--baud 9600 --databits 8 --parity none --stopbits 2)

if [[ $mode == console ]]; then
  exec build/bin/portcat --port "$port" "${line[@]}"
fi
if [[ $mode == real ]]; then
  if [[ $display == no ]]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the tester's window cannot be shown."
    echo "Talk to the real unit on the console instead: bash scripts/run.sh --port N"
    exit 1
  fi
  exec build/bin/vomblik7
fi

ports_dir=$(mktemp -d)
sim_out="$ports_dir/zev3sim.out"
build/bin/zev3sim --ports-dir "$ports_dir" --com 1 >"$sim_out" &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$ports_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator prints "COM1 -> <device>" once its port is registered.
for _ in $(seq 100); do
  grep -q '^COM1 -> ' "$sim_out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "zev3sim did not start"; exit 1; }
  sleep 0.05
done
echo "Simulated Zev3: $(head -n 1 "$sim_out")"

if [[ $display == yes ]]; then
  echo "The tester: pick \"Com 1\" in the port list, then a test from the \"Testy\" menu."
  VOMBLIK7_PORTS_DIR=$ports_dir build/bin/vomblik7
else
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the tester's window cannot be shown."
  echo "Talking to the simulated unit on the console instead."
  echo "Type a command letter and Enter (H: help). Ctrl+D ends."
  VOMBLIK7_PORTS_DIR=$ports_dir build/bin/portcat --port 1 "${line[@]}"
fi
