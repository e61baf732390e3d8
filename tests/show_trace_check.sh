#!/usr/bin/env bash
# The whole show, traced headless on the virtual clock with the build's data
# file (or the one in DRIVE), checked frame by frame against the independent
# numpy model in fx_trace_check.py, once for each run given as CARD[@FPS]:
# CARD is the dialog's keys (q, 142, 342, ...) or "gus" for the UltraSound
# taken from ULTRASND; FPS is the frame rate (default 70). The first run's
# trace is then edited in three ways the check must fail on
# (fx_trace_mutations.py).
#   show_trace_check.sh [--drive DRIVE] BUILD_DIR CARD[@FPS]...
set -euo pipefail
drive=
if [[ $1 == --drive ]]; then
  drive=$2
  shift 2
fi
build=$1
shift
drive=${drive:-$build}
here=$(dirname "$0")
if ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  echo "python3-numpy is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
first=yes
for run in "$@"; do
  card=${run%@*}
  fps=70
  [[ $run == *@* ]] && fps=${run#*@}
  if [ "$card" = gus ]; then
    env ULTRASND=240,1,1,11,7 "$build/vorkel" --trace "$work/trace" --drive "$drive" --fps "$fps" > /dev/null
  else
    env -u ULTRASND "$build/vorkel" --keys "$card" --trace "$work/trace" --drive "$drive" --no-gus --fps "$fps" \
      > /dev/null
  fi
  if result=$(/usr/bin/python3 "$here/fx_trace_check.py" "$work/trace" "$drive/vorkel.dll"); then
    echo "$card at $fps fps: $result"
  else
    echo "$card at $fps fps: $result"
    status=1
  fi
  if [ $first = yes ]; then
    /usr/bin/python3 "$here/fx_trace_mutations.py" "$work/trace" "$drive/vorkel.dll" || status=1
    first=no
  fi
  rm -rf "$work/trace"
done
exit $status
