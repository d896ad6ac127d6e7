#!/usr/bin/env bash
# Builds every *_fuzz.cc target with clang and libFuzzer (under ASan + UBSan)
# and runs each briefly, seeded from the test corpus (scripts/fuzz-seeds.sh).
# Any crash fails the run; its input is left in build-fuzz/findings/ to be
# turned into a unit test. DODURA_FUZZ_SECONDS (default 8) is each target's
# time: sixteen targets fit in about four minutes. scripts/fuzz.sh runs one
# target for long.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${DODURA_FUZZ_SECONDS:-8}
source scripts/fuzz-seeds.sh
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DDODURA_FUZZ=ON
mkdir -p build-fuzz/findings
shopt -s nullglob
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target")
  echo "fuzzing $name for ${seconds}s"
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  mapfile -t seeds < <(fuzz_seeds "$name")
  mapfile -t options < <(fuzz_options "$name")
  "$target" -max_total_time="$seconds" -print_final_stats=0 "${options[@]}" \
    -artifact_prefix=build-fuzz/findings/"$name"- "$corpus" "${seeds[@]}" \
    >build-fuzz/"$name".log 2>&1 || {
    tail -n 40 build-fuzz/"$name".log
    echo "fuzz target $name found a failure"
    exit 1
  }
done
