#!/usr/bin/env bash
# Runs the threaded tests under ThreadSanitizer: the unit tests of every
# subsystem that starts threads (the server and its shutdown, the start
# thread, the fetcher and its stop, searches and digs, books and feeds, the
# proxy's guards, the servlets, settings and logs), then the program itself
# while several clients search, dig, view pages through the proxy, edit
# books, change settings and switch the locale at once
# (tests/e2e/concurrency_e2e_test.cc, against the program of this build).
#
#   scripts/test-tsan.sh [gtest-filter]
#
# Builds in build-tsan (Debug, -DDODURA_TSAN=ON), only the targets it runs.
# The first report ends the binary that found it (halt_on_error); the program
# under test inherits the same options, and the end-to-end test looks for
# reports in its standard error. scripts/tsan-suppressions.txt names what is
# not ours to fix. Exit status 0 when every binary passed.
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-*}
unit_tests=(platform_tests config_tests server_tests fetch_tests search_tests
            feeds_tests proxy_tests servlets_tests shell_tests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDODURA_TSAN=ON >/dev/null
cmake --build build-tsan --target "${unit_tests[@]}" e2e_concurrency_tests
# Ubuntu/Debian kernels with high mmap randomisation make TSan's shadow
# mapping fail at start ("unexpected memory mapping"); setarch -R runs the
# binaries without address randomisation when it is available.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66:suppressions=$PWD/scripts/tsan-suppressions.txt"
failed=()
for t in "${unit_tests[@]}" e2e_concurrency_tests; do
  echo "ThreadSanitizer: $t"
  if ! "${run[@]}" "build-tsan/$t" --gtest_brief=1 --gtest_filter="$filter"; then
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "ThreadSanitizer: failed: ${failed[*]}" >&2
  exit 1
fi
echo "ThreadSanitizer: no report"
