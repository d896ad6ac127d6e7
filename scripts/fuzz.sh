#!/usr/bin/env bash
# Builds one fuzz target (clang, libFuzzer, ASan + UBSan, in build-fuzz) and
# runs it for a long time on one core: scripts/fuzz.sh TARGET SECONDS.
# Its corpus grows in build-fuzz/corpus/TARGET, seeded from the test corpus;
# a finding is left in build-fuzz/findings/. Prints the executions at the end.
# DODURA_FUZZ_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS (TARGET: e.g. feed_fuzz)" >&2
  exit 2
fi
name=$1
seconds=$2
source scripts/fuzz-seeds.sh
build=${DODURA_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DDODURA_FUZZ=ON >/dev/null
cmake --build "$build" --target "$name"
corpus="$build/corpus/$name"
mkdir -p "$corpus" "$build"/findings
mapfile -t seeds < <(fuzz_seeds "$name")
mapfile -t options < <(fuzz_options "$name")
log="$build/$name.log"
status=0
"$build/$name" -max_total_time="$seconds" -print_final_stats=1 \
  "${options[@]}" -artifact_prefix="$build/findings/$name-" \
  "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz target $name found a failure (input in $build/findings/)"
  exit 1
fi
grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|cov: ' "$log" | tail -n 3
