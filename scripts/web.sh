#!/usr/bin/env bash
# Builds the show's web page into build-web/: index.html with its scripts,
# the program as vorkel.js and vorkel.wasm, and the data file vorkel.dll
# beside them (made by the native vorkel-data in build/). Any static web
# server serves the folder, e.g. python3 -m http.server -d build-web.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/deps.sh web
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target vorkel_data_file
# Emscripten's JS optimizer needs Debian's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S host/web -B build-web -DCMAKE_BUILD_TYPE=Release -DVORKEL_DATA_FILE="$PWD/build/vorkel.dll" >/dev/null
cmake --build build-web -j"$jobs"
echo "build-web/ (serve it with: python3 -m http.server -d build-web, then open http://localhost:8000/):"
for f in index.html vorkel-page.js vorkel-audio.js vorkel.js vorkel.wasm vorkel.dll; do
  printf '  %-16s %9d bytes\n' "$f" "$(stat -c %s "build-web/$f")"
done
