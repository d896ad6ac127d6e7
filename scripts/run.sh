#!/usr/bin/env bash
# Installs what is missing, builds, stages build/program/ and starts dodura there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd build/program
exec ./dodura "$@"
