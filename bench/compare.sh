#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Speed of the codec beside the host contract's floor (the same stream calls
# and nothing else, bench/contract_floor.h) and beside libXpm, on the same
# files. The goals are judged by xpm_rounds, one process that alternates the
# codec, the floor and libXpm in every round (thread CPU time, the order
# reversed every other round, the median of the rounds' ratios), pinned to
# one core: it prints each ratio with its range and each goal's verdict.
# Then, from xpm_bench, libxpm_bench and xpm_bench_shared (the codec as a
# shared module), all in Release and run pinned in alternating rounds, the
# speeds in MB/s and the instructions per byte of text that callgrind counts
# for one request of each, and the shared module's loads beside the static
# build's.
#
#   bench/compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench under the source tree)
#   CORE         the core both programs are pinned to (default: the last one)
#   ROUNDS       xpm_rounds' rounds (default 15)
#   REPETITIONS  rounds of the benchmark programs, reported as medians (default 5)
#   CALLGRIND    0 leaves out the instruction counts (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
core=${CORE:-$(($(nproc) - 1))}
repetitions=${REPETITIONS:-5}
rounds=${ROUNDS:-15}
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

# The source as built: taken now, since the tree may change during the run.
commit=$(git -C "$root" log -1 --format=%h 2>/dev/null || echo unknown)
changed=$(git -C "$root" status --porcelain -- reader writer host codec color 2>/dev/null | wc -l)
echo "building in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_BENCH=ON \
  -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_TOOLS=OFF >"$work/cmake.log" ||
  { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" xpm_bench libxpm_bench xpm_gen_inputs xpm_run_once libxpm_run_once \
  xpm_bench_shared hash_worst_case_bench xpm_rounds >"$work/ninja.log" || { cat "$work/ninja.log" >&2; exit 1; }
bin=$build/bench

"$bin/xpm_gen_inputs" "$work/in"
large=(2048x2048_64colors_1cpp 2048x2048_256colors_2cpp 1024x1024_256named_2cpp)
icon=48x48_icon_None
byte_coded=1024x1024_bytecoded_24bit  # only the codec reads it
heads_only=2048x2048_64colors_2cpp     # every code alone in its bucket: no chain walk
files=()
for name in "${large[@]}" "$icon"; do files+=("$work/in/$name.xpm"); done

echo "xpm_rounds: $rounds rounds on core $core" >&2
goals_met=yes
TMPDIR=$work taskset -c "$core" "$bin/xpm_rounds" --rounds "$rounds" "$work/in" \
  >"$work/rounds.txt" 2>"$work/rounds.log" || goals_met=no
grep -q '^load mem' "$work/rounds.txt" || { cat "$work/rounds.log" >&2; exit 1; }

# Rounds: each runs every program once, in turns (the order reversed in even
# rounds), so that a change in the machine's load hits all alike. xpm_bench
# runs the floor of each benchmark right after it; xpm_bench_shared, the same
# program linked against the codec's shared module (and its floor built as a
# shared module too, calling the host from where that codec does), runs the
# loads and their floors only.
# hash_worst_case_bench loads its two 512 x 512 images of three-character
# codes (one chain of 256 entries, one entry a bucket), which no index
# serves. Results are the medians over the rounds.
programs=(xpm_bench libxpm_bench xpm_bench_shared hash_worst_case_bench)
for ((round = 1; round <= repetitions; ++round)); do
  echo "round $round of $repetitions on core $core" >&2
  order=("${programs[@]}")
  ((round % 2 == 0)) && order=(hash_worst_case_bench xpm_bench_shared libxpm_bench xpm_bench)
  for program in "${order[@]}"; do
    inputs=("${files[@]}")
    filter=()
    if [[ $program == hash_worst_case_bench ]]; then inputs=() filter=(--benchmark_filter='^BM_Load/.*/512$'); fi
    [[ $program == xpm_bench* ]] && inputs+=("$work/in/$byte_coded.xpm")
    [[ $program == xpm_bench ]] && inputs+=("$work/in/$heads_only.xpm")
    [[ $program == xpm_bench_shared ]] && filter=(--benchmark_filter='^(Floor/)?Load/')
    TMPDIR=$work taskset -c "$core" "$bin/$program" --benchmark_out="$work/$program.$round.json" \
      --benchmark_out_format=json "${filter[@]}" "${inputs[@]}" >"$work/$program.log" 2>&1 ||
      { cat "$work/$program.log" >&2; exit 1; }
  done
done

# name <tab> bytes (or items) a second <tab> milliseconds, the medians of one program.
for program in "${programs[@]}"; do
  jq -r -s '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                       else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    [.[].benchmarks[] | select(.run_type == "iteration" and (.error_occurred | not))]
    | group_by(.run_name)[]
    | [(.[0].run_name | sub("/real_time$"; "")),
       (map(.bytes_per_second // .items_per_second) | median),
       (map(.real_time) | median)] | @tsv' "$work/$program".*.json >"$work/$program.tsv"
done

# field 2 (bytes/s) or 3 (ms) of a benchmark in a program's results.
median() { awk -F'\t' -v name="$2" -v field="$3" '$1 == name { print $field }' "$work/$1.tsv"; }

# Instructions per byte of text for one request, or "-": the program, the
# function whose calls are counted, then the program's arguments.
instructions() {
  [[ $callgrind != 0 ]] || { echo -; return; }
  local program=$1 toggle=$2
  shift 2
  local bytes
  if ! bytes=$(valgrind --tool=callgrind --toggle-collect="$toggle" \
      --callgrind-out-file="$work/callgrind.out" "$bin/$program" "$@" 2>"$work/valgrind.log"); then
    echo -
    return
  fi
  awk -v bytes="$bytes" '/^totals:/ { printf "%.1f", $2 / bytes }' "$work/callgrind.out"
}
codec_ir() { instructions xpm_run_once BenchRunOnce "$@"; }
floor_ir() { instructions xpm_run_once BenchFloorOnce "$@"; }
peer_ir() { instructions libxpm_run_once BenchRunOnce "$@"; }

if [[ $callgrind != 0 ]]; then echo "counting instructions with callgrind" >&2; fi

row_format="%-8s %-26s %8s %8s %8s %7s %7s %-22s %5s %5s %5s\n"
header() {
  printf "$row_format" "" image "xpm" "floor" "lib" "xpm/" "xpm/" verdict "xpm" "floor" "lib"
  printf "$row_format" "" "" "MB/s" "MB/s" "MB/s" "floor" "lib" "" "I/B" "I/B" "I/B"
}

# One line: label, image, benchmark name, the goal for the ratio to the floor
# and the one for the ratio to libXpm (- for none), then the instructions per
# byte of the codec, the floor and libXpm.
line() {
  local label=$1 image=$2 name=$3 floor_goal=$4 peer_goal=$5 ours_ir=$6 floor_ir=$7 peer_ir=$8
  awk -v fmt="$row_format" -v label="$label" -v image="$image" \
      -v ours="$(median xpm_bench "$name" 2)" -v floor="$(median xpm_bench "Floor/$name" 2)" \
      -v peer="$(median libxpm_bench "$name" 2)" -v floor_goal="$floor_goal" \
      -v peer_goal="$peer_goal" -v ours_ir="$ours_ir" -v floor_ir="$floor_ir" \
      -v peer_ir="$peer_ir" '
    function mb(v) { return v == "" ? "-" : sprintf("%.0f", v / 1e6) }
    function ratio(a, b) { return a == "" || b == "" || b <= 0 ? "" : a / b }
    function shown(r) { return r == "" ? "-" : sprintf("%.2fx", r) }
    # "met", or how much faster the codec must become, for one goal.
    function judge(r, goal, what) {
      if (goal == "-") return ""
      if (r == "") return what "?"
      return r >= goal ? "" : sprintf("%s %.2fx short", what, goal / r)
    }
    BEGIN {
      to_floor = ratio(ours, floor); to_peer = ratio(ours, peer)
      verdict = judge(to_floor, floor_goal, "floor") judge(to_peer, peer_goal, "lib")
      if (verdict == "" && (floor_goal != "-" || peer_goal != "-")) verdict = "met"
      if (verdict == "") verdict = "-"
      printf fmt, label, image, mb(ours), mb(floor), mb(peer), shown(to_floor), shown(to_peer), \
        verdict, ours_ir, floor_ir, peer_ir
    }'
}

# The goals are xpm_rounds' (bench/xpm_rounds.cc); this table shows speeds and
# instructions beside its verdicts.
out=$work/table.txt
{
  header
  for name in "${large[@]}" "$icon" "$byte_coded"; do
    file=$work/in/$name.xpm
    peer_count=-
    [[ $name != "$byte_coded" ]] && peer_count=$(peer_ir load-memory "$file")
    line "load mem" "$name" "Load/Memory/$name" - - \
      "$(codec_ir load-memory "$file")" "$(floor_ir floor-load-memory "$file")" "$peer_count"
  done
  line "(chains)" "$heads_only" "Load/Memory/$heads_only" - - \
    "$(codec_ir load-memory "$work/in/$heads_only.xpm")" \
    "$(floor_ir floor-load-memory "$work/in/$heads_only.xpm")" -
  for name in "${large[@]}" "$icon" "$byte_coded"; do
    file=$work/in/$name.xpm
    peer_count=-
    [[ $name != "$byte_coded" ]] && peer_count=$(peer_ir load-file "$file")
    line "load file" "$name" "Load/File/$name" - - \
      "$(codec_ir load-file "$file")" "$(floor_ir floor-load-file "$file")" "$peer_count"
  done
  for depth in 8 24; do
    if [[ $depth == 8 ]]; then image=2048x2048_8bit_256colors; else image=2048x2048_24bit; fi
    line "save mem" "$image" "Save/Memory/$image" - - "$(codec_ir save-memory "$depth")" - -
  done
  for depth in 8 24; do
    if [[ $depth == 8 ]]; then image=2048x2048_8bit_256colors; else image=2048x2048_24bit; fi
    line "save file" "$image" "Save/File/$image" - - \
      "$(codec_ir save-file "$depth" "$work/ours.xpm")" - \
      "$(peer_ir save-file "$depth" "$work/peer.xpm")"
  done
} >"$out"

# The shared module beside the static build: its loads within 5%. Beside
# them the floor of each build: its loop in the program, and its loop in a
# shared module, calling the host's Read from where that build's codec does.
shared=$work/shared.txt
shared_format="%-9s %-26s %7s %7s %7s %7s %7s %7s %s\n"
{
  printf "$shared_format" "" image static module "module/" static module "module/" verdict
  printf "$shared_format" "" "" "MB/s" "MB/s" static floor floor floor ""
  for via in Memory File; do
    for name in "${large[@]}" "$icon" "$byte_coded"; do
      awk -v fmt="$shared_format" -v via="$via" -v image="$name" \
          -v ours="$(median xpm_bench "Load/$via/$name" 2)" \
          -v module="$(median xpm_bench_shared "Load/$via/$name" 2)" \
          -v floor="$(median xpm_bench "Floor/Load/$via/$name" 2)" \
          -v module_floor="$(median xpm_bench_shared "Floor/Load/$via/$name" 2)" '
        function mb(v) { return v == "" ? "-" : sprintf("%.0f", v / 1e6) }
        function ratio(a, b) { return a == "" || b == "" || b <= 0 ? "-" : sprintf("%.2fx", a / b) }
        BEGIN {
          label = "load " (via == "Memory" ? "mem" : "file")
          verdict = "-"
          if (ours != "" && module != "" && ours > 0) verdict = (module / ours >= 0.95 ? "met" : "short")
          printf fmt, label, image, mb(ours), mb(module), ratio(module, ours), mb(floor),
            mb(module_floor), ratio(module_floor, floor), verdict
        }'
    done
  done
} >"$shared"

clock=$(median xpm_bench Clock 2)
icon_ms=$(median xpm_bench "Load/Memory/$icon" 3)
icon_floor_ms=$(median xpm_bench "Floor/Load/Memory/$icon" 3)
echo
echo "XPM codec (xpm) against the contract's floor and libXpm $(pkg-config --modversion xpm 2>/dev/null || echo '?') (lib)"
echo "source: $commit, $changed uncommitted file(s) in reader/ writer/ host/ codec/ color/"
echo
echo "The goals, in one process alternating the three (xpm_rounds, $rounds rounds, core $core):"
echo
cat "$work/rounds.txt"
echo
echo "all goals met: $goals_met"
echo
echo "Speeds of the separate benchmark programs, and instructions:"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "pinned to core $core at $(awk -v hz="$clock" 'BEGIN { printf "%.2f", hz / 1e9 }') GHz" \
  "(an addition chain); medians of $repetitions rounds, real time"
echo "MB/s: 10^6 bytes of XPM text a second (read for loads, written for saves). floor: the"
echo "same host stream calls and nothing else (one Read per byte, one Write per piece)."
echo "I/B: user-space instructions per such byte for one request (callgrind; the kernel's"
echo "part of file reads and writes is not counted). (chains): the 64 colors at 2 characters"
echo "with codes that each head their bucket's chain, to show what the chain walk costs."
echo
cat "$out"
echo
awk -v hz="$clock" -v ms="$icon_ms" -v floor_ms="$icon_floor_ms" -f - "$out" <<'AWK'
  # Cycles a byte of the floor and of the codec, from the clock and MB/s.
  $1 == "load" && $2 == "mem" && $4 != "-" && $5 != "-" {
    printf "cycles/byte, memory load of %s: codec %.1f, floor %.1f\n", $3, hz / ($4 * 1e6), hz / ($5 * 1e6)
  }
  END {
    if (ms != "" && floor_ms != "")
      printf "48x48 icon from memory: codec %.2f us, floor %.2f us; per-row and setup costs %.2f us, %.2fx the floor's time (goal <= 1.3x)\n",
        ms * 1000, floor_ms * 1000, (ms - floor_ms) * 1000, ms / floor_ms
  }
AWK
awk -v worst="$(median hash_worst_case_bench BM_Load/OneBucket/512 2)" \
    -v spread="$(median hash_worst_case_bench BM_Load/AllBuckets/512 2)" 'BEGIN {
  if (worst == "" || spread == "" || worst <= 0) exit
  # A pixel walks at most the 256 entries of one chain where the spread
  # image finds its code at the head.
  printf "hash worst case, 512x512 at 3 characters: one chain of 256 %.1f MB/s, one entry a bucket %.1f MB/s, %.1fx the time (%s: under 256x)\n",
    worst / 1e6, spread / 1e6, spread / worst, spread / worst < 256 ? "bounded" : "unbounded"
}'
echo
echo "The codec as a shared module (xpm_bench_shared, libquillon-xpm.so) beside the static"
echo "build, loads only; goal: within 5% (module/static >= 0.95). The floors: the same Read"
echo "calls from the program and from a shared module."
echo
cat "$shared"
echo
echo "libXpm reads (XpmReadFileToXpmImage, XpmCreateXpmImageFromBuffer) resolve no colors and"
echo "include XpmFreeXpmImage; the codec stores rows into a bitmap. The 24-bit save is the"
echo "codec's byte-coded form (6 characters a pixel) against libXpm's one color per distinct"
echo "RGB value (3 characters a pixel); libXpm has no memory save here."
