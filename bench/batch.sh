#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A theme's worth of icons converted to PNG three ways, side by side in one
# run: one `xpmconv to-png -d DIR` batch, one `xpmconv to-png IN OUT` process
# per icon, and ImageMagick's `mogrify -format png -path DIR`. The icons are
# real ones, from Debian packages (fvwm-icons, icewm-common) downloaded with
# apt-get and unpacked with dpkg-deb; without them (no package archive) the
# script draws icons of its own. Only icons that xpmconv and ImageMagick both
# read are taken, so that every program does the same work. Each round runs
# every way once into a new, empty folder (new outputs), in turns whose order
# is reversed in even rounds; the figures are the medians of the wall times.
#
#   bench/batch.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench-batch under the source tree)
#   ICONS        how many icons (default 200)
#   REPETITIONS  rounds (default 5)
#   JOBS         the -j of an extra batch run beside the others (default 4)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench-batch}
icons=${ICONS:-200}
repetitions=${REPETITIONS:-5}
jobs=${JOBS:-4}

"$root/scripts/install_deps.sh" --bench-batch
for tool in cmake ninja mogrify identify dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "batch.sh: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/xpm_batch.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building xpmconv in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_TESTS=OFF \
  -DXPM_BUILD_BENCH=OFF >"$work/cmake.log" || { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" xpmconv >"$work/ninja.log" || { cat "$work/ninja.log" >&2; exit 1; }
xpmconv=$build/tools/xpmconv

# The icons: every .xpm of the packages, in name order, as long as both
# programs read it, until there are enough.
mkdir -p "$work/debs" "$work/unpacked" "$work/icons"
if (cd "$work/debs" && apt-get download fvwm-icons icewm-common >"$work/apt.log" 2>&1); then
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/unpacked"; done
  source="icons from Debian's fvwm-icons and icewm-common"
else
  echo "batch.sh: no package download ($(tail -n 1 "$work/apt.log")); drawing icons" >&2
  # 48 x 48 icons of 2 to 64 colors, one or two characters a pixel.
  for ((i = 0; i < icons; ++i)); do
    awk -v seed="$i" 'BEGIN {
      srand(seed); n = 48; colors = 2 + int(rand() * 63); cpp = colors > 60 ? 2 : 1
      chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-"
      printf "/* XPM */\nstatic char *icon[] = {\n\"%d %d %d %d\",\n", n, n, colors, cpp
      for (c = 0; c < colors; c++) {
        code[c] = substr(chars, c % 64 + 1, 1) (cpp == 2 ? substr(chars, int(c / 64) + 1, 1) : "")
        if (c == 0) printf "\"%s c None\",\n", code[c]
        else printf "\"%s c #%02X%02X%02X\",\n", code[c], rand() * 256, rand() * 256, rand() * 256
      }
      for (y = 0; y < n; y++) {
        row = ""
        for (x = 0; x < n; x++) row = row code[int((x * y + seed) / 7) % colors]
        printf "\"%s\"%s\n", row, y < n - 1 ? "," : "};"
      }
    }' >"$work/unpacked/drawn-$i.xpm"
  done
  source="icons drawn by the script"
fi
count=0
while IFS= read -r -d '' file; do
  name=$(basename "$file")
  [[ -e $work/icons/$name ]] && continue
  "$xpmconv" check "$file" >/dev/null 2>&1 || continue
  identify -regard-warnings "$file" >/dev/null 2>&1 || continue
  cp "$file" "$work/icons/$name"
  ((++count == icons)) && break
done < <(find "$work/unpacked" -name '*.xpm' -type f -print0 | sort -z)
((count == icons)) || { echo "batch.sh: only $count icons both read" >&2; exit 1; }
bytes=$(cat "$work"/icons/*.xpm | wc -c)
echo "$icons $source, $bytes bytes" >&2

cd "$work/icons"
run_batch() { "$xpmconv" to-png -d "$1" -- *.xpm; }
run_batch_jobs() { "$xpmconv" to-png -j "$jobs" -d "$1" -- *.xpm; }
run_processes() {
  local file
  for file in *.xpm; do "$xpmconv" to-png -- "$file" "$1/${file%.xpm}.png"; done
}
run_mogrify() { mogrify -format png -path "$1" -- *.xpm; }
ways=(batch batch_jobs processes mogrify)

declare -A times
for ((round = 1; round <= repetitions; ++round)); do
  echo "round $round of $repetitions" >&2
  order=("${ways[@]}")
  ((round % 2 == 0)) && order=(mogrify processes batch_jobs batch)
  for way in "${order[@]}"; do
    out=$work/out-$way-$round
    mkdir "$out"
    start=$(date +%s%N)
    "run_$way" "$out"
    end=$(date +%s%N)
    made=$(find "$out" -name '*.png' | wc -l)
    ((made == icons)) || { echo "batch.sh: $way wrote $made of $icons files" >&2; exit 1; }
    times[$way]+="$(((end - start) / 1000)) "
    rm -rf "$out"
  done
done

median_us() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
batch=$(median_us "${times[batch]}")
batch_jobs=$(median_us "${times[batch_jobs]}")
processes=$(median_us "${times[processes]}")
mogrify=$(median_us "${times[mogrify]}")

# Milliseconds and ratios of the medians.
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r >= goal ? "met" : "NOT met") }'; }
to_processes=$(ratio "$processes" "$batch")
to_mogrify=$(ratio "$mogrify" "$batch")

printf '\n%d icons, median wall time of %d rounds (%s cores)\n' "$icons" "$repetitions" "$(nproc)"
printf '  %-44s %9s ms\n' "xpmconv to-png -d DIR *.xpm" "$(ms "$batch")" \
  "xpmconv to-png -j $jobs -d DIR *.xpm" "$(ms "$batch_jobs")" \
  "$icons x xpmconv to-png IN OUT" "$(ms "$processes")" \
  "mogrify -format png -path DIR *.xpm" "$(ms "$mogrify")"
printf '  batch vs %d processes: %sx faster (goal 5x: %s)\n' "$icons" "$to_processes" \
  "$(verdict "$to_processes" 5)"
printf '  batch vs mogrify:      %sx faster (goal 2x: %s)\n' "$to_mogrify" \
  "$(verdict "$to_mogrify" 2)"
