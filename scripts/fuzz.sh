#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds each,
# starting from its seed corpus in tests/fuzz/corpus/<target>/ (copied, so the
# run never writes into the source tree) with the dictionary
# tests/fuzz/<target>.dict when there is one, and the libFuzzer flags in
# tests/fuzz/<target>.options (one a line, # starts a comment). Usage:
#   fuzz.sh <build dir> <seconds> [target...]   (no targets: every one built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
shopt -s nullglob
found=0
for fuzzer in "$build"/bin/fuzz_*; do
  [[ -x $fuzzer ]] || continue
  name=$(basename "$fuzzer")
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  found=1
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  [[ -d tests/fuzz/corpus/$name ]] && cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  echo "-- $name for ${seconds}s"
  log="$build/fuzz-$name.log"
  dict=()
  [[ -f tests/fuzz/$name.dict ]] && dict=(-dict="tests/fuzz/$name.dict")
  options=()
  [[ -f tests/fuzz/$name.options ]] && mapfile -t options < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "tests/fuzz/$name.options")
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" "${options[@]}" -artifact_prefix="$build/fuzz-$name-" "$work" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $name failed (crash input saved beside the log)"
    exit 1
  fi
  grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
done
((found)) || echo "no fuzz targets built"
