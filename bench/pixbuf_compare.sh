#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real icons loaded through GdkPixbuf with this project's loader module and
# with Debian's own XPM loader, side by side in one run (bench/pixbuf_loaders.cc):
# Debian's fvwm-icons and icewm-common, downloaded with apt-get and unpacked
# with dpkg-deb, in a loaders.cache that holds both loaders, as an installed
# system's does. Prints the medians and how many times as fast the module is.
#
#   bench/pixbuf_compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench-pixbuf under the source tree)
#   REPETITIONS  repetitions of each benchmark (default 9)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench-pixbuf}
repetitions=${REPETITIONS:-9}

"$root/scripts/install_deps.sh" --bench-pixbuf
work=$(mktemp -d "${TMPDIR:-/tmp}/xpm_pixbuf_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building the module and the benchmark in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_TESTS=OFF \
  -DXPM_BUILD_TOOLS=OFF -DXPM_BUILD_BENCH=ON >"$work/cmake.log" || { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" pixbuf_loaders xpm_pixbuf_loader >"$work/ninja.log" ||
  { cat "$work/ninja.log" >&2; exit 1; }

mkdir -p "$work/debs" "$work/unpacked"
(cd "$work/debs" && apt-get download fvwm-icons icewm-common >"$work/apt.log" 2>&1) ||
  { echo "pixbuf_compare.sh: no package download: $(tail -n 1 "$work/apt.log")" >&2; exit 1; }
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/unpacked"; done
mapfile -t icons < <(find "$work/unpacked" -name '*.xpm' | sort)

system_dir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
[ -e "$system_dir/libpixbufloader-xpm.so" ] ||
  { echo "pixbuf_compare.sh: Debian's XPM loader is not in $system_dir" >&2; exit 1; }
"$root/tests/pixbuf/beside_debian_cache.sh" \
  "$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" "$system_dir" \
  "$build/gdk-pixbuf/libpixbufloader-xpm_quillon.so" "$work/cache"

echo "${#icons[@]} icons from Debian's fvwm-icons and icewm-common" >&2
GDK_PIXBUF_MODULE_FILE=$work/cache/loaders.cache "$build/bench/pixbuf_loaders" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$work/results.json" \
  --module=quillon:"$build/gdk-pixbuf/libpixbufloader-xpm_quillon.so" \
  --module=debian:"$system_dir/libpixbufloader-xpm.so" "${icons[@]}" >/dev/null
jq -r '.benchmarks[] | select(.aggregate_name == "median") |
       "\(.run_name | sub("/real_time$"; "")) \(.real_time)"' \
  "$work/results.json" | awk -v reps="$repetitions" '
  { time[$1] = $2; printf "%-16s %8.2f ms (median of %d)\n", $1, $2, reps }
  END {
    for (way in time) {
      split(way, part, "/")
      if (part[2] == "quillon" && (part[1] "/debian") in time) {
        printf "%s: the module %.2fx as fast as Debian'"'"'s loader\n", part[1],
               time[part[1] "/debian"] / time[way]
      }
    }
  }'
