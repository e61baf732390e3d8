#!/usr/bin/env bash
# The example remix, start to end: unpacks the build's data file, replaces
# PictureA and the module with ones made by examples/remix_example.cpp,
# packs the folder into a new data file, checks it and records the show
# with it on the virtual clock.
#   scripts/remix-example.sh [--play] [--no-record] OUT_DIR
# OUT_DIR/remix/ is the folder to edit, OUT_DIR/drive/vorkel.dll the remixed
# data file and OUT_DIR/recording/ the video and audio.wav of the show.
# With --play the show then also runs in a window: build/vorkel --drive OUT_DIR/drive
# With --no-record it stops once the data file is made and checked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VORKEL_BUILD:-$here/build}
play=no record=yes
while [[ ${1:-} == --play || ${1:-} == --no-record ]]; do
  [[ $1 == --play ]] && play=yes
  [[ $1 == --no-record ]] && record=no
  shift
done
if [[ $# -ne 1 || $1 == -* ]]; then
  echo "usage: scripts/remix-example.sh [--play] [--no-record] OUT_DIR" >&2
  exit 2
fi
out=$1
for tool in vorkel vorkel-data vorkel-remix-example; do
  if [[ ! -x $build/$tool ]]; then
    echo "remix-example: $build/$tool is missing; build first (bash scripts/build.sh)" >&2
    exit 1
  fi
done
rm -rf "$out/remix" "$out/drive" "$out/recording"
mkdir -p "$out/drive"
"$build/vorkel-data" unpack "$build/vorkel.dll" "$out/remix" > /dev/null
"$build/vorkel-remix-example" "$out/remix" > /dev/null
"$build/vorkel-data" pack "$out/remix" "$out/drive/vorkel.dll"
"$build/vorkel-data" check "$out/drive/vorkel.dll"
if [[ $record == yes ]]; then
  # Sound Blaster at IRQ 7, port 220h: the recording carries the new tune.
  "$build/vorkel" --drive "$out/drive" --keys 142 --no-gus --record "$out/recording" > /dev/null 2>&1
  ls "$out/recording"/*
fi
if [[ $play == yes ]]; then
  "$build/vorkel" --drive "$out/drive"
fi
