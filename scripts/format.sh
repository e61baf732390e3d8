#!/usr/bin/env bash
# Formats the tree's C++ sources with clang-format and the tree's
# .clang-format. `format.sh --check` changes nothing: it names every file
# that is not formatted, shows the difference and fails. Any other arguments
# are files to format or check instead of the whole tree.
#
# Different clang-format versions lay out some lines differently; the tree
# follows Debian's clang-format 14 (scripts/deps.sh installs it). Another one
# can be chosen with CLANG_FORMAT=clang-format-NN.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
case "${1:-}" in
  -h | --help)
    echo "usage: format.sh [--check] [FILE...]"
    exit 0
    ;;
  -*)
    echo "usage: format.sh [--check] [FILE...]" >&2
    exit 2
    ;;
esac

if ! command -v "$clang_format" >/dev/null; then
  echo "format.sh: $clang_format is not installed (bash scripts/deps.sh installs it)" >&2
  exit 1
fi

# Every C++ source and header the repository holds. Nothing in the tree is
# generated or taken from elsewhere; such files would be left out here.
sources() {
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@"
  elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp'
  else
    find . -path ./build\* -prune -o -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \
      -o -name '*.hpp' \) -print | sed 's|^\./||' | sort
  fi
}

mapfile -t files < <(sources "$@")
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" -i --style=file
  exit 0
fi

# One difference per file, in the order of the files.
bad=()
diff_file=$(mktemp)
trap 'rm -f "$diff_file"' EXIT
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >"$diff_file" 2>&1; then
    bad+=("$f")
    cat "$diff_file"
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo
  echo "format.sh: ${#bad[@]} file(s) not formatted ($("$clang_format" --version)):"
  printf '  %s\n' "${bad[@]}"
  echo "Run scripts/format.sh to format them."
  exit 1
fi
echo "format.sh: ${#files[@]} files formatted as .clang-format says."
