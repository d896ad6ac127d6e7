#!/usr/bin/env bash
# Builds one fuzz target (clang, libFuzzer, ASan + UBSan, in build-fuzz-long)
# and runs it for a long time on one core: scripts/fuzz.sh TARGET SECONDS.
# The long runs are built with -O2 (assertions kept), several times faster
# than the short runs' unoptimised build. Its corpus grows in
# build-fuzz-long/corpus/TARGET, seeded from the test corpus; a finding is
# left in build-fuzz-long/findings/. Prints the executions at the end.
# DODURA_FUZZ_BUILD names another build folder; DODURA_FUZZ_MAX_LEN caps the
# input size below the seeds' 100 kB (smaller inputs run many times faster).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS (TARGET: e.g. feed_fuzz)" >&2
  exit 2
fi
name=$1
seconds=$2
source scripts/fuzz-seeds.sh
build=${DODURA_FUZZ_BUILD:-build-fuzz-long}
mkdir -p "$build"
# Long runs of several targets at once share the build folder: one of them
# configures and builds at a time.
(
  flock 9
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DDODURA_FUZZ=ON >/dev/null
  cmake --build "$build" --target "$name"
) 9>"$build/.build-lock"
corpus="$build/corpus/$name"
mkdir -p "$corpus" "$build"/findings
mapfile -t seeds < <(fuzz_seeds "$name")
mapfile -t options < <(fuzz_options "$name")
if [ -n "${DODURA_FUZZ_MAX_LEN:-}" ]; then
  options+=(-max_len="$DODURA_FUZZ_MAX_LEN")
fi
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
