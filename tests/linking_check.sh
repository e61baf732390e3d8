#!/usr/bin/env bash
# The shared libraries each program names (readelf -d, NEEDED): SDL only in
# the show, FLAC only in vorkel-play, libpng not in vorkel-play. Usage:
# linking_check.sh BUILD_DIR [yes|no], "no" for a build without SDL (then
# no program needs it). Exit 77 (skipped) without readelf.
set -euo pipefail
build=${1:?usage: linking_check.sh BUILD_DIR [yes|no]}
sdl=${2:-yes}
command -v readelf >/dev/null || {
  echo "readelf is not installed"
  exit 77
}

needed() { readelf -d "$build/$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'; }

failures=0
# expect PROGRAM LIBRARY yes|no
expect() {
  local found=no
  if needed "$1" | grep -q "^$2"; then found=yes; fi
  if [ "$found" != "$3" ]; then
    if [ "$3" = yes ]; then echo "$1 does not need $2"; else echo "$1 needs $2"; fi
    failures=$((failures + 1))
  fi
}

for program in vorkel vorkel-play vorkel-data vorkel-remix-example; do
  [ -x "$build/$program" ] || {
    echo "$build/$program is not built"
    exit 1
  }
  echo "$program: $(needed "$program" | tr '\n' ' ')"
done

expect vorkel libSDL2 "$sdl"
expect vorkel-play libSDL2 no
expect vorkel-data libSDL2 no
expect vorkel-remix-example libSDL2 no
expect vorkel libFLAC no
expect vorkel-play libFLAC yes
expect vorkel-data libFLAC no
expect vorkel-play libpng no

if [ "$failures" -gt 0 ]; then
  echo "$failures of the programs' libraries are not as they should be"
  exit 1
fi
echo "only the show needs SDL, only vorkel-play FLAC"
