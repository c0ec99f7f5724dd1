#!/usr/bin/env bash
# Sets everything up, builds the optimised build and talks to a Zev3.
#
#   bash scripts/run.sh              start the simulated Zev3 as COM1 and talk to it
#   bash scripts/run.sh --port N     talk to the real unit on COM N instead
#
# Until the main window lands, the talking is done by portcat at the unit's
# line settings (9600 baud, 8 data bits, no parity, 2 stop bits): type a test's
# command letter and Enter (for example "H" for the unit's help, "T" for the
# memory test); the unit's reports appear as they arrive. Ctrl+D or Ctrl+C ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zev3sim portcat

port=""
if [[ ${1:-} == --port ]]; then
  port=${2:?usage: run.sh [--port N]}
fi

line=(--baud 9600 --databits 8 --parity none --stopbits 2)

if [[ -n $port ]]; then
  exec build/bin/portcat --port "$port" "${line[@]}"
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
trap cleanup EXIT INT TERM

# The simulator prints "COM1 -> <device>" once its port is registered.
for _ in $(seq 100); do
  grep -q '^COM1 -> ' "$sim_out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "zev3sim did not start"; exit 1; }
  sleep 0.05
done
echo "Simulated Zev3: $(head -n 1 "$sim_out")"
echo "Type a command letter and Enter (H: help). Ctrl+D ends."
VOMBLIK7_PORTS_DIR=$ports_dir build/bin/portcat --port 1 "${line[@]}"
