#!/usr/bin/env bash
# Runs the server and start-up tests under ThreadSanitizer: the server's
# threads, its shutdown and the start thread's disposal of the server.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDODURA_TSAN=ON >/dev/null
cmake --build build-tsan --target server_tests shell_tests config_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
for t in server_tests shell_tests config_tests; do
  echo "ThreadSanitizer: $t"
  build-tsan/$t --gtest_brief=1
done
