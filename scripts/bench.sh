#!/usr/bin/env bash
# Runs every benchmark pinned to one core and prints one table of the ratios
# they measure side by side. Each benchmark's own output goes to
# build/bench-results/NAME.txt.
#   VORKEL_BENCH_CPU   the core to run on (default: the last one)
#   VORKEL_BENCH_JOBS  build jobs (default: 4)
#   VORKEL_MODULES     the module corpus (default: ../shared/modules)
set -euo pipefail
cd "$(dirname "$0")/.."

cpu="${VORKEL_BENCH_CPU:-$(($(nproc) - 1))}"
jobs="${VORKEL_BENCH_JOBS:-4}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" >/dev/null
results=build/bench-results
mkdir -p "$results"

benches=(port_bench show_bench render_bench fx_bench gf1_bench mixer_bench player_bench)
# fx_bench's table compares passes a few microseconds apart: repetitions
# interleaved over the run, so that a change in the machine's load mid-run
# does not land on some of them only.
declare -A args=([fx_bench]="--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1")
for b in "${benches[@]}"; do
  echo "running $b on core $cpu" >&2
  # shellcheck disable=SC2086  # the arguments are words
  if ! taskset -c "$cpu" "build/bench/$b" ${args[$b]:-} >"$results/$b.txt" 2>&1; then
    echo "$b failed; see $results/$b.txt" >&2
    exit 1
  fi
done

# The web page against the native program, where Emscripten and Chromium
# are installed (scripts/deps.sh web): the page built as the tests build it.
chromium=$(command -v chromium || command -v chromium-browser || true)
if command -v emcmake >/dev/null && [ -n "$chromium" ]; then
  echo "building the web page and running web_bench.py on core $cpu" >&2
  if ! bash tests/web/build_web.sh "$PWD" build/web build/vorkel.dll >"$results/web_build.txt" 2>&1 ||
    ! taskset -c "$cpu" python3 bench/web_bench.py build build/web "$chromium" >"$results/web_bench.txt" 2>&1; then
    echo "web_bench failed; see $results/web_build.txt and $results/web_bench.txt" >&2
    exit 1
  fi
else
  echo "no Emscripten or Chromium here: the web page is not measured" >"$results/web_bench.txt"
fi

# The rows of the tables the benchmarks print after their runs: the last
# field of the first row that starts with $2 (after the line $3, if given).
row() {
  awk -v start="$2" -v after="${3:-}" 'after == "" || index($0, after) == 1 {on = 1}
       on && index($0, start) == 1 {print $NF; exit}' "$results/$1.txt"
}
# The field before the last, likewise.
row_before_last() { grep -E "^$2" "$results/$1.txt" | head -1 | awk '{print $(NF-1)}'; }
lowest() {  # the lowest ratio to the fastest other engine, per setting
  awk -v s="$2" '/^Render speed, / {on = ($3 == s ":")} on && /^lowest/ {print $NF; exit}' "$results/$1.txt"
}
# The threePass rows are the old three-pass drawing, kept beside the one-pass
# draw for comparison; no frame routine runs them, so they are not counted.
worst_tunnel() {
  awk '/^Tunnel passes against the gather floor/ {on = 1; next}
       on && NF >= 3 && $1 !~ /^threePass/ {r = $NF; sub(/x$/, "", r); if (r + 0 > max) {max = r + 0; name = $1}}
       END {if (name != "") printf "%.2fx (%s)\n", max, name}' "$results/$1.txt"
}

printf '\n%-58s %-22s %s\n' "measure" "ratio" "goal"
printf '%-58s %-22s %s\n' "vorkel-play --device gus / fastest library, lowest song" "$(lowest render_bench gus-process)" "above 1"
printf '%-58s %-22s %s\n' "  the same, the render alone (in one process)" "$(lowest render_bench gus)" ""
printf '%-58s %-22s %s\n' "vorkel-play (Sound Blaster) / fastest library, lowest song" "$(lowest render_bench sb-process)" "above 1"
printf '%-58s %-22s %s\n' "  the same, the render alone (in one process)" "$(lowest render_bench sb)" ""
printf '%-58s %-22s %s\n' "whole show: Sound Blaster / no sound (speed)" "$(row show_bench 'Sound Blaster')" "at least 0.9"
printf '%-58s %-22s %s\n' "whole show: UltraSound / no sound (speed)" "$(row show_bench UltraSound)" ""
printf '%-58s %-22s %s\n' "whole show: UltraSound / Sound Blaster (speed)" "$(row_before_last show_bench UltraSound)" ""
printf '%-58s %-22s %s\n' "setPalette: both cards / no cards (time)" "$(row port_bench setPalette)" "at most 1.2"
printf '%-58s %-22s %s\n' "setPalette: a transfer playing / idle cards (time)" \
  "$(row port_bench setPalette 'While the Sound Blaster plays')" "at most 1.2"
printf '%-58s %-22s %s\n' "UltraSound tick: both cards / no cards (time)" "$(row port_bench 'UltraSound tick')" "at most 1.2"
printf '%-58s %-22s %s\n' "slowest tunnel pass / gather floor (time)" "$(worst_tunnel fx_bench)" "at most 1.25"
printf '%-58s %-22s %s\n' "web page / native program, whole show on the virtual clock" "$(row web_bench 'page / native')" "at most 3"
