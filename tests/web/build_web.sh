#!/usr/bin/env bash
# Builds the web page for the tests: build_web.sh SOURCE_DIR OUT_DIR DATA_FILE
set -euo pipefail
source_dir=$1 out=$2 data=$3
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$source_dir/host/web" -B "$out" -DVORKEL_DATA_FILE="$data" >/dev/null
cmake --build "$out" -j4
