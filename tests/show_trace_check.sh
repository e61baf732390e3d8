#!/usr/bin/env bash
# The whole show, traced headless on the virtual clock with the build's data
# file (or the one in DRIVE), checked frame by frame against the independent
# numpy model in fx_trace_check.py, once for each sound choice.
#   show_trace_check.sh [--drive DRIVE] BUILD_DIR KEYS...
set -euo pipefail
drive=
if [[ $1 == --drive ]]; then
  drive=$2
  shift 2
fi
build=$1
shift
drive=${drive:-$build}
if ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  echo "python3-numpy is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for keys in "$@"; do
  "$build/vorkel" --keys "$keys" --trace "$work/trace" --drive "$drive" --no-gus > /dev/null
  result=$(/usr/bin/python3 "$(dirname "$0")/fx_trace_check.py" "$work/trace" "$drive/vorkel.dll")
  echo "keys $keys: $result"
  case "$result" in
    *" 0 problems,"*) ;;
    *) status=1 ;;
  esac
  rm -rf "$work/trace"
done
exit $status
