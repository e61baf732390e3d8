#!/usr/bin/env bash
# Screenshots of the show at 4:3: the frame on screen at each given show
# time, traced headless on the virtual clock (no sound) and scaled to
# 640x480 as the window shows it.
#   scripts/scene-shots.sh [--drive DIR] OUT_DIR [NAME=SECONDS...]
# Without NAME=SECONDS, the scenes whose content the data file's makers
# mend: the swirl's frame, the credits and greetings, the chrome ball, THE END.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VORKEL_BUILD:-$here/build}
drive=$build
if [[ ${1:-} == --drive ]]; then
  drive=$2
  shift 2
fi
if [[ $# -lt 1 || $1 == -* ]]; then
  echo "usage: scripts/scene-shots.sh [--drive DIR] OUT_DIR [NAME=SECONDS...]" >&2
  exit 2
fi
out=$1
shift
shots=("$@")
if [[ ${#shots[@]} -eq 0 ]]; then
  shots=(swirl=36 credits=41.5 greetings=44.5 greetings-dim=56 greetings-last=67 sphere=63 the-end=70)
fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for shot in "${shots[@]}"; do
  name=${shot%%=*} at=${shot#*=}
  to=$(/usr/bin/python3 -c "print($at + 0.05)")
  "$build/vorkel" --keys q --drive "$drive" --no-gus --no-sb --trace "$work/$name" \
    --trace-from "$at" --trace-to "$to" --quit-after "$to" > /dev/null
  /usr/bin/python3 "$here/scripts/scene_shots.py" "$work/$name" "$out/$name.png"
  echo "$out/$name.png"
done
