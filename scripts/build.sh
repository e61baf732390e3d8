#!/usr/bin/env bash
# Configures and builds the Release build in build/ (the programs, the data
# file, the tests and the benchmarks). Arguments are added to the cmake
# configuration, e.g. -DVORKEL_WERROR=ON as CI builds it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)"
