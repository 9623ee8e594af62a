#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The true-color save, whole processes, side by side in one run: this tree's
# `xpmconv from-png photo.png photo.xpm` (an ordinary XPM file of one color
# line a color) beside netpbm's `pngtopnm photo.png | ppmtoxpm`, the peer
# that writes the same image without loss, on a 1024 x 1024 photo. Prints the
# medians of CPU time (user + system, the machine's other work disturbs it
# least) and real time, their ratios, both files' sizes, and whether the
# goals are met: at least 3x faster, a file no larger.
#
#   bench/true_color_save_compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench under the source tree)
#   PHOTO        a PNG photo to use; by default Dune.jpg of Debian's
#                mate-backgrounds (fetched with apt-get download), cut to a
#                square and scaled to 1024 x 1024 with netpbm
#   REPETITIONS  conversions by each converter, interleaved (default 9)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
repetitions=${REPETITIONS:-9}

"$root/scripts/install_deps.sh" --bench
for tool in cmake ninja pngtopnm ppmtoxpm jpegtopnm pamscale pamcut pnmtopng; do
  command -v "$tool" >/dev/null || { echo "true_color_save_compare.sh: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/xpm_true_color.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_TESTS=OFF \
  -DXPM_BUILD_TOOLS=ON >"$work/cmake.log" || { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" xpmconv >"$work/ninja.log" || { cat "$work/ninja.log" >&2; exit 1; }
xpmconv=$build/tools/xpmconv

photo=$work/photo.png
if [ -n "${PHOTO:-}" ]; then
  cp "$PHOTO" "$photo"
else
  (cd "$work" && apt-get download mate-backgrounds >"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log" >&2; exit 1; }
  dpkg-deb --fsys-tarfile "$work"/mate-backgrounds_*.deb |
    tar -x -C "$work" ./usr/share/backgrounds/mate/nature/Dune.jpg
  jpegtopnm "$work/usr/share/backgrounds/mate/nature/Dune.jpg" 2>/dev/null >"$work/full.ppm"
  read -r width height < <(sed -n 2p "$work/full.ppm")
  side=$((width < height ? width : height))
  pamcut -width "$side" -height "$side" "$work/full.ppm" |
    pamscale -width 1024 -height 1024 | pnmtopng >"$photo" 2>/dev/null
fi

# One conversion: "CPU REAL" in seconds.
measure() {
  /usr/bin/time -f '%U %S %e' -o "$work/time" bash -c "$1" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/time"
}

ours=()
theirs=()
for ((i = 0; i < repetitions; ++i)); do
  ours+=("$(measure "'$xpmconv' from-png -q '$photo' '$work/photo.xpm'")")
  theirs+=("$(measure "pngtopnm '$photo' | ppmtoxpm -name photo > '$work/ppmtoxpm.xpm'")")
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
our_cpu=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
our_real=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
their_cpu=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
their_real=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
our_size=$(stat -c %s "$work/photo.xpm")
their_size=$(stat -c %s "$work/ppmtoxpm.xpm")
colors=$(sed -n 4p "$work/photo.xpm")

echo "photo: 1024 x 1024, values line $colors"
echo "xpmconv from-png:     CPU ${our_cpu} s, real ${our_real} s, ${our_size} bytes"
echo "pngtopnm | ppmtoxpm:  CPU ${their_cpu} s, real ${their_real} s, ${their_size} bytes"
awk -v a="$their_cpu" -v b="$our_cpu" -v c="$their_real" -v d="$our_real" \
    -v s="$our_size" -v t="$their_size" 'BEGIN {
  cpu = a / b; real = c / d
  printf "ratio (ppmtoxpm / xpmconv): CPU %.2fx, real %.2fx; sizes %.4f\n", cpu, real, s / t
  printf "goals: 3x faster %s, no larger %s\n", (cpu >= 3 ? "met" : "NOT met"), (s <= t ? "met" : "NOT met")
}'
