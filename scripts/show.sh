#!/usr/bin/env bash
# Builds everything and runs the show; options go to vorkel (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/vorkel "$@"
