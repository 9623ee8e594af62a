#!/usr/bin/env bash
# Speed of the codec beside libXpm on the same files, in one run so that the
# machine's noise cancels out of the ratios. Builds xpm_bench and libxpm_bench
# in Release, generates the inputs, runs both programs pinned to one core and
# prints, for each goal, the two medians, their ratio and whether the goal is
# met, with the instructions per byte of text that callgrind counts for one
# request of each.
#
#   bench/compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench under the source tree)
#   CORE         the core both programs are pinned to (default: the last one)
#   REPETITIONS  rounds of both programs, reported as medians (default 5)
#   CALLGRIND    0 leaves out the instruction counts (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
core=${CORE:-$(($(nproc) - 1))}
repetitions=${REPETITIONS:-5}
callgrind=${CALLGRIND:-1}

"$root/scripts/install_deps.sh" --bench
for tool in cmake ninja taskset jq; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is needed" >&2; exit 1; }
done
if [[ $callgrind != 0 ]] && ! command -v valgrind >/dev/null; then
  echo "compare.sh: valgrind not found, leaving out the instruction counts" >&2
  callgrind=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/xpm_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_BENCH=ON \
  -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_TOOLS=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" xpm_bench libxpm_bench xpm_gen_inputs xpm_run_once libxpm_run_once \
  >"$work/ninja.log" || { cat "$work/ninja.log" >&2; exit 1; }
bin=$build/bench

"$bin/xpm_gen_inputs" "$work/in"
large=(2048x2048_64colors_1cpp 2048x2048_256colors_2cpp 1024x1024_256named_2cpp)
icon=48x48_icon_None
files=()
for name in "${large[@]}" "$icon"; do files+=("$work/in/$name.xpm"); done

# Rounds: each runs both programs once over every benchmark, the two in
# turns (the first one first in odd rounds), so that a change in the
# machine's load hits both alike. Results are the medians over the rounds.
for ((round = 1; round <= repetitions; ++round)); do
  echo "round $round of $repetitions on core $core" >&2
  if ((round % 2 == 1)); then order=(xpm_bench libxpm_bench); else order=(libxpm_bench xpm_bench); fi
  for program in "${order[@]}"; do
    TMPDIR=$work taskset -c "$core" "$bin/$program" --benchmark_out="$work/$program.$round.json" \
      --benchmark_out_format=json "${files[@]}" >"$work/$program.log" 2>&1 ||
      { cat "$work/$program.log" >&2; exit 1; }
  done
done

# name <tab> bytes a second <tab> milliseconds, the medians of one program.
for program in xpm_bench libxpm_bench; do
  jq -r -s '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                       else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    [.[].benchmarks[] | select(.run_type == "iteration" and (.error_occurred | not))]
    | group_by(.run_name)[]
    | [(.[0].run_name | sub("/real_time$"; "")), (map(.bytes_per_second) | median),
       (map(.real_time) | median)] | @tsv' "$work/$program".*.json >"$work/$program.tsv"
done

# field 2 (bytes/s) or 3 (ms) of a benchmark in a program's results.
median() { awk -F'\t' -v name="$2" -v field="$3" '$1 == name { print $field }' "$work/$1.tsv"; }

# Instructions per byte of text for one request, or "-".
instructions() {
  [[ $callgrind != 0 ]] || { echo -; return; }
  local program=$1
  shift
  local bytes
  if ! bytes=$(valgrind --tool=callgrind --toggle-collect=BenchRunOnce \
      --callgrind-out-file="$work/callgrind.out" "$bin/$program" "$@" 2>"$work/valgrind.log"); then
    echo -
    return
  fi
  awk -v bytes="$bytes" '/^totals:/ { printf "%.1f", $2 / bytes }' "$work/callgrind.out"
}

if [[ $callgrind != 0 ]]; then echo "counting instructions with callgrind" >&2; fi

row_format="%-12s %-26s %9s %9s %9s %9s %7s %-18s %7s %7s\n"
header() {
  printf "$row_format" goal image "xpm MB/s" "lib MB/s" "xpm ms" "lib ms" ratio verdict \
    "xpm I/B" "lib I/B"
}

# One line: goal label, image, benchmark name, goal ratio (or - for none),
# then the instructions per byte of each side.
line() {
  local label=$1 image=$2 name=$3 goal=$4 ours_ir=$5 peer_ir=$6
  local ours peer ours_ms peer_ms
  ours=$(median xpm_bench "$name" 2)
  peer=$(median libxpm_bench "$name" 2)
  ours_ms=$(median xpm_bench "$name" 3)
  peer_ms=$(median libxpm_bench "$name" 3)
  awk -v fmt="$row_format" -v label="$label" -v image="$image" -v ours="$ours" -v peer="$peer" \
      -v ours_ms="$ours_ms" -v peer_ms="$peer_ms" -v goal="$goal" -v ours_ir="$ours_ir" \
      -v peer_ir="$peer_ir" 'BEGIN {
    mb = ours == "" ? "-" : sprintf("%.0f", ours / 1e6)
    peer_mb = peer == "" ? "-" : sprintf("%.0f", peer / 1e6)
    ms = ours_ms == "" ? "-" : sprintf("%.3f", ours_ms)
    peer_ms_text = peer_ms == "" ? "-" : sprintf("%.3f", peer_ms)
    ratio = "-"; verdict = "-"
    if (ours != "" && peer != "" && peer > 0) {
      r = ours / peer
      ratio = sprintf("%.2fx", r)
      if (goal != "-") verdict = r >= goal ? "met" : sprintf("short, needs %.2fx", goal / r)
    }
    printf fmt, label, image, mb, peer_mb, ms, peer_ms_text, ratio, verdict, ours_ir, peer_ir
  }'
}

out=$work/table.txt
{
  header
  for name in "${large[@]}" "$icon"; do
    line "load file>=2" "$name" "Load/File/$name" 2 \
      "$(instructions xpm_run_once load-file "$work/in/$name.xpm")" \
      "$(instructions libxpm_run_once load-file "$work/in/$name.xpm")"
  done
  for name in "${large[@]}"; do
    line "load mem>=1" "$name" "Load/Memory/$name" 1 \
      "$(instructions xpm_run_once load-memory "$work/in/$name.xpm")" \
      "$(instructions libxpm_run_once load-memory "$work/in/$name.xpm")"
  done
  for depth in 8 24; do
    if [[ $depth == 8 ]]; then image=2048x2048_8bit_256colors; else image=2048x2048_24bit; fi
    line "save file>=3" "$image" "Save/File/$image" 3 \
      "$(instructions xpm_run_once save-file "$depth" "$work/ours.xpm")" \
      "$(instructions libxpm_run_once save-file "$depth" "$work/peer.xpm")"
  done
  line "(load mem)" "$icon" "Load/Memory/$icon" - \
    "$(instructions xpm_run_once load-memory "$work/in/$icon.xpm")" \
    "$(instructions libxpm_run_once load-memory "$work/in/$icon.xpm")"
  for depth in 8 24; do
    if [[ $depth == 8 ]]; then image=2048x2048_8bit_256colors; else image=2048x2048_24bit; fi
    line "(save mem)" "$image" "Save/Memory/$image" - \
      "$(instructions xpm_run_once save-memory "$depth")" -
  done
} >"$out"

commit=$(git -C "$root" log -1 --format=%h 2>/dev/null || echo unknown)
changed=$(git -C "$root" status --porcelain -- reader writer host codec color 2>/dev/null | wc -l)
echo
echo "XPM codec (xpm) against libXpm $(pkg-config --modversion xpm 2>/dev/null || echo '?') (lib)"
echo "source: $commit, $changed uncommitted file(s) in reader/ writer/ host/ codec/ color/"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "pinned to core $core; medians of $repetitions rounds, real time"
echo "MB/s: 10^6 bytes of XPM text a second (read for loads, written for saves);"
echo "I/B: user-space instructions per such byte for one request (callgrind; the kernel's"
echo "part of file reads and writes is not counted)"
echo
cat "$out"
echo
echo "libXpm reads (XpmReadFileToXpmImage, XpmCreateXpmImageFromBuffer) resolve no colors and"
echo "include XpmFreeXpmImage; the codec stores rows into a bitmap. The 24-bit save is the"
echo "codec's byte-coded form (6 characters a pixel) against libXpm's one color per distinct"
echo "RGB value (3 characters a pixel); libXpm has no memory save here."
