#!/usr/bin/env bash
# Runs every fuzz target of a build for the given number of seconds each,
# starting from its seed corpus in tests/fuzz/corpus/<target>/ (copied, so the
# run never writes into the source tree) with the dictionary
# tests/fuzz/<target>.dict when there is one, and the libFuzzer flags in
# tests/fuzz/<target>.options (one a line, # starts a comment). As many
# targets run at once as there are cores (VOMBLIK7_FUZZ_JOBS to choose); each
# is one process on one core. Usage:
#   fuzz.sh <build dir> <seconds> [target...]   (no targets: every one built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
jobs=${VOMBLIK7_FUZZ_JOBS:-$(nproc)}

# Runs one target; its output goes to $build/fuzz-<target>.log.
run_target() { # <fuzzer>
  local fuzzer=$1 name work dict=() options=()
  name=$(basename "$fuzzer")
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  [[ -d tests/fuzz/corpus/$name ]] && cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  [[ -f tests/fuzz/$name.dict ]] && dict=(-dict="tests/fuzz/$name.dict")
  [[ -f tests/fuzz/$name.options ]] && mapfile -t options < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "tests/fuzz/$name.options")
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" "${options[@]}" \
    -artifact_prefix="$build/fuzz-$name-" "$work" >"$build/fuzz-$name.log" 2>&1
}

shopt -s nullglob
targets=()
for fuzzer in "$build"/bin/fuzz_*; do
  [[ -x $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  targets+=("$fuzzer")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built"
  exit 0
fi

declare -A running=()  # pid -> target
failed=()
# Waits for one running target and notes whether it failed.
reap_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  ((status == 0)) || failed+=("${running[$pid]}")
  unset "running[$pid]"
}
for fuzzer in "${targets[@]}"; do
  while ((${#running[@]} >= jobs)); do reap_one; done
  echo "-- $(basename "$fuzzer") for ${seconds}s"
  run_target "$fuzzer" &
  running[$!]=$fuzzer
done
while ((${#running[@]})); do reap_one; done

for fuzzer in "${targets[@]}"; do
  name=$(basename "$fuzzer")
  echo "-- $name"
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$build/fuzz-$name.log" || true
done
for fuzzer in "${failed[@]}"; do
  name=$(basename "$fuzzer")
  tail -n 60 "$build/fuzz-$name.log"
  echo "fuzz target $name failed (crash input saved beside the log)"
done
((${#failed[@]} == 0))
