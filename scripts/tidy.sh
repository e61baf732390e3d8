#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every source file that the
# build compiles (or over the FILEs given), the tree's own headers included,
# in parallel. Fails when clang-tidy warns about anything, and names each
# warning once; fails too when a check the .clang-tidy files leave out has
# no reason beside it.
#
#   scripts/tidy.sh [-p BUILD_DIR] [-j JOBS] [FILE...]
#
# BUILD_DIR (default build) must hold the build's compile_commands.json; the
# build is configured there when it does not. The files are those of
# compile_commands.json: the native build's sources, tests, tools and
# benchmarks (the fuzz targets and the web page's sources are compiled by
# other builds and are not looked at).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=build
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    -p) build=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -h | --help) echo "usage: tidy.sh [-p BUILD_DIR] [-j JOBS] [FILE...]"; exit 0 ;;
    --) shift; break ;;
    -*) echo "usage: tidy.sh [-p BUILD_DIR] [-j JOBS] [FILE...]" >&2; exit 2 ;;
    *) break ;;
  esac
done

# Every check a .clang-tidy leaves out has its reason in the comment above
# its list, "#   -check: why" (a comment inside the list would be part of
# it). Checked before anything runs, so the promise stays true.
unexplained=()
while IFS= read -r config; do
  while IFS= read -r check; do
    grep -qE "^#   ${check//./\\.}: " "$config" || unexplained+=("$config: $check")
  done < <(sed -n '/^Checks:/,/^[A-Za-z]/p' "$config" | grep -oE '^ *-[a-z][A-Za-z0-9.-]*' | tr -d ' ')
done < <(git ls-files -- .clang-tidy '*/.clang-tidy' 2>/dev/null || echo .clang-tidy)
if [ ${#unexplained[@]} -gt 0 ]; then
  echo "tidy.sh: checks left out without a reason in the comment above the list (\"#   -check: why\"):" >&2
  printf '  %s\n' "${unexplained[@]}" >&2
  exit 1
fi

for tool in clang-tidy run-clang-tidy; do
  if ! command -v "$tool" >/dev/null; then
    echo "tidy.sh: $tool is not installed (bash scripts/deps.sh installs it)" >&2
    exit 1
  fi
done

if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy.sh: configuring $build for its compile_commands.json"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

# Warnings in the tree's own headers count; those of the system's and of
# the libraries' do not.
folders=$(git ls-files -- '*.h' '*.hpp' 2>/dev/null | cut -d/ -f1 | sort -u | paste -sd'|')
header_filter="^$root/(${folders:-[a-z]+})/"

# run-clang-tidy takes the files as patterns over the paths in
# compile_commands.json: each given file matches itself and nothing more.
patterns=()
for f in "$@"; do
  patterns+=("^$root/$(printf '%s' "${f#./}" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -p "$build" -j "$jobs" -header-filter="$header_filter" "${patterns[@]}" >"$log" 2>&1 ||
  status=$?

# run-clang-tidy always asks for colours.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"

# A header's warning is printed once for every file that includes it: each
# one is shown once, with the lines clang-tidy prints under it. Warnings
# placed in the system's or the libraries' headers (the analyzer's paths
# can end there) are not ours and are left out.
diagnostic='^([^ ]+:[0-9]+:[0-9]+: )?(warning|error):'
warnings=$(grep -E "$diagnostic" "$log" | grep -vE '^/(usr|opt)/' | sed "s|^$root/||" | sort -u || true)
if [ -n "$warnings" ]; then
  awk -v root="$root/" -v diagnostic="$diagnostic" '
    $0 ~ diagnostic { sub("^" root, ""); show = !($0 in seen) && !/^\/(usr|opt)\//; seen[$0] = 1; if (show) print; next }
    /^[^ ]*clang-tidy[^ ]* / || /^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated/ \
      || /^Suppressed [0-9]+ warnings/ || /^Use -header-filter/ || /^Error while processing/ { show = 0; next }
    show { sub("^" root, ""); print }
  ' "$log"
  echo
  echo "tidy.sh: $(printf '%s\n' "$warnings" | wc -l) warning(s) or error(s) from clang-tidy, by check:"
  printf '%s\n' "$warnings" | sed -E 's/.*\[([^] ]+)\]$/[\1]/; t; s/.*/[no check named]/' | sort | uniq -c | sort -rn
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "tidy.sh: run-clang-tidy failed (exit status $status)" >&2
  exit 1
fi
files=$(grep -c '"file"' "$build/compile_commands.json" || true)
if [ $# -gt 0 ]; then files=$#; fi
echo "tidy.sh: no warnings in $files file(s)."
