#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# to-png, whole processes, side by side in one run: this tree's xpmconv, the
# xpmconv landed before PNG files were written by xpmconv's own writer
# (libpng at its defaults; commit 14f529b, built in a scratch worktree), and
# netpbm's `xpmtoppm | pnmtopng`, on the bench's images (bench/xpm_gen_inputs).
# Prints for each image the medians of real and CPU time, the ratios, the PNG
# sizes and whether the goals are met: at least 2x faster than the landed
# to-png and 3x faster than netpbm (CPU time, which the machine's other work
# disturbs least; real time beside it), PNGs at most 5% larger than the
# landed ones. The byte-coded image is the landed to-png's and this one's
# only (netpbm does not read it), outside the goals.
#
#   bench/to_png_compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench under the source tree)
#   LANDED       the commit to compare with (default 14f529b)
#   REPETITIONS  conversions of each image by each converter, interleaved (default 9)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/landed_build.sh
source "$root/bench/landed_build.sh"
build=${BUILD_DIR:-$root/build/bench}
landed_commit=${LANDED:-14f529b}
repetitions=${REPETITIONS:-9}

"$root/scripts/install_deps.sh" --bench
need_tools to_png_compare.sh cmake ninja jq git xpmtoppm pnmtopng

start_work xpm_to_png "$root"

build_tree "$root" "$build" "$work" xpmconv to_png_bench xpm_gen_inputs
build_landed "$root" "$landed_commit" "$landed" "$work"

"$build/bench/xpm_gen_inputs" "$work/in"
images=(2048x2048_64colors_1cpp 2048x2048_256colors_2cpp 2048x2048_64colors_2cpp)
byte_coded=1024x1024_bytecoded_24bit
inputs=()
for name in "${images[@]}" "$byte_coded"; do inputs+=("$work/in/$name.xpm"); done

echo "converting, $repetitions rounds interleaved" >&2
TMPDIR=$work "$build/bench/to_png_bench" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/results.json" --benchmark_out_format=json \
  "new='$build/tools/xpmconv' to-png \"\$IN\" \"\$OUT\"" \
  "landed='$landed/build/tools/xpmconv' to-png \"\$IN\" \"\$OUT\"" \
  "netpbm=xpmtoppm \"\$IN\" 2>/dev/null | pnmtopng > \"\$OUT\" 2>/dev/null" \
  "${inputs[@]}" >"$work/bench.log" 2>&1 || { cat "$work/bench.log" >&2; exit 1; }

# converter <tab> image <tab> real ms <tab> CPU ms <tab> PNG bytes, the medians.
jq -r '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  [.benchmarks[] | select(.run_type == "iteration" and (.error_occurred | not))]
  | group_by(.run_name)[]
  | (.[0].run_name | sub("/real_time$"; "") | split("/")) as $name
  | [$name[1], $name[2], (map(.real_time) | median), (map(.cpu_ms) | median),
     .[0].png_bytes] | @tsv' "$work/results.json" >"$work/medians.tsv"

awk -F'\t' -v byte_coded="$byte_coded" '
  { real[$1 "/" $2] = $3; cpu[$1 "/" $2] = $4; size[$1 "/" $2] = $5; seen[$2] = 1
    if (!($2 in order)) { order[$2] = ++count; names[count] = $2 } }
  function ms(v) { return v == "" ? "-" : sprintf("%.1f", v) }
  function ratio(a, b) { return a == "" || b == "" || b <= 0 ? "" : a / b }
  function shown(r) { return r == "" ? "-" : sprintf("%.2fx", r) }
  BEGIN {
    print "| image | landed ms (CPU / real) | new ms | netpbm ms | landed / new (CPU / real) | netpbm / new | landed PNG bytes | new PNG bytes | new / landed size | goals |"
    print "|---|---|---|---|---|---|---|---|---|---|"
  }
  END {
    failed = 0
    for (i = 1; i <= count; ++i) {
      n = names[i]
      l = "landed/" n; w = "new/" n; p = "netpbm/" n
      speed = ratio(cpu[l], cpu[w]); speed_real = ratio(real[l], real[w])
      peer = ratio(cpu[p], cpu[w]); peer_real = ratio(real[p], real[w])
      grow = ratio(size[w], size[l])
      verdict = "-"
      if (n != byte_coded) {
        verdict = ""
        if (speed == "" || speed < 2) verdict = verdict " landed<2x"
        if (peer == "" || peer < 3) verdict = verdict " netpbm<3x"
        if (grow == "" || grow > 1.05) verdict = verdict " size>5%"
        if (verdict == "") verdict = "met"; else failed = 1
      }
      printf "| %s | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s | %s | %s | %s | %s |\n", n,
        ms(cpu[l]), ms(real[l]), ms(cpu[w]), ms(real[w]), ms(cpu[p]), ms(real[p]),
        shown(speed), shown(speed_real), shown(peer), shown(peer_real),
        (l in size ? size[l] : "-"), (w in size ? size[w] : "-"), shown(grow), verdict
    }
    exit failed
  }' "$work/medians.tsv"
