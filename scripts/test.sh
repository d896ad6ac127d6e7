#!/usr/bin/env bash
# Builds and runs the whole suite twice: a normal build (build/) and one under
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
bash scripts/check-layers.sh
jobs=$(nproc)

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DDODURA_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j "$jobs")

for extra in scripts/test-*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
echo "All tests passed."
