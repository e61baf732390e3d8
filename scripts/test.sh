#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Arguments are passed on to
# the build's cmake configuration (e.g. -DVORKEL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
ctest --test-dir build -j"$(nproc)" --output-on-failure
