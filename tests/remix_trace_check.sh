#!/usr/bin/env bash
# The example remix made as scripts/remix-example.sh makes it (without the
# recording), then the whole show with it checked frame by frame.
#   remix_trace_check.sh BUILD_DIR KEYS...
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VORKEL_BUILD=$build bash "$here/../scripts/remix-example.sh" --no-record "$work"
exec bash "$here/show_trace_check.sh" --drive "$work/drive" "$@"
