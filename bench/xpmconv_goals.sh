#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# xpmconv's speed goals, whole commands side by side with a landed xpmconv
# (LANDED, by default 693edc3: to-png's large images through one zlib
# stream, from-png decoding a PNG twice, batches reading every input four
# times, leptonica linked), built in a scratch worktree. Every round runs
# both builds once, in turns whose order is reversed every other round
# (tool_rounds); the figures are the medians of the rounds' ratios:
#   - to-png of 4096 x 4096 and 8192 x 8192 palette images and a 2048 x 2048
#     true-color one: at least 3x as fast in wall time, the PNG no more than
#     5% larger than libdeflate's level 6 of the same filtered data
#     (png_deflate_check), peak memory under 32 MiB;
#   - a one-icon to-png: at most 0.6x the CPU time;
#   - a batch of ICONS icons (to-png -d): at most 0.6x the CPU time, the
#     outputs byte-identical to the landed build's;
#   - from-png of a 1024 x 1024 photo-like PNG: at least 1.3x as fast (CPU),
#     writing the same byte-coded file (the landed build's only form for it);
#     the new default's ordinary true-color file is timed beside it.
#
#   bench/xpmconv_goals.sh
#
# Settings, from the environment:
#   BUILD_DIR  build directory (default: build/bench under the source tree)
#   LANDED     the commit to compare with (default 693edc3)
#   ROUNDS     rounds of each comparison (default 9)
#   ICONS      icons in the batch (default 200)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/landed_build.sh
source "$root/bench/landed_build.sh"
build=${BUILD_DIR:-$root/build/bench}
landed_commit=${LANDED:-693edc3}
rounds=${ROUNDS:-9}
icons=${ICONS:-200}

"$root/scripts/install_deps.sh" --bench
need_tools xpmconv_goals.sh cmake ninja git awk cmp

start_work xpmconv_goals "$root"

build_tree "$root" "$build" "$work" xpmconv xpm_gen_inputs tool_rounds png_deflate_check
build_landed "$root" "$landed_commit" "$landed" "$work"
new=$build/tools/xpmconv
old=$landed/build/tools/xpmconv
bin=$build/bench

echo "writing the inputs" >&2
in=$work/in
"$bin/xpm_gen_inputs" --large "$in"
"$bin/xpm_gen_inputs" "$in"
"$new" to-png -q "$in/1024x1024_bytecoded_24bit.xpm" "$in/photo_1024x1024.png"
mkdir -p "$in/icons"
for ((i = 1; i <= icons; ++i)); do
  cp "$in/48x48_icon_None.xpm" "$(printf '%s/icons/icon%03d.xpm' "$in" "$i")"
done

# Runs `tool_rounds` on the command $2 of each build (XPMCONV standing for
# the build's xpmconv, WHO for "new" or "landed", to keep their outputs
# apart), with the rest of the arguments before them; the lines go to
# $work/$1.tsv.
compare() {
  local name=$1 command=$2
  shift 2
  compare_each "$name" "$command" "$command" "$@"
}
# The same with a command of its own for each build: $2 for new, $3 for
# landed.
compare_each() {
  local name=$1 for_new=${2//XPMCONV/$new} for_landed=${3//XPMCONV/$old}
  shift 3
  "$bin/tool_rounds" --rounds "$rounds" "$@" "new=${for_new//WHO/new}" \
    "landed=${for_landed//WHO/landed}" >"$work/$name.tsv"
}

# The median over the rounds of landed's figure over new's: field 3 CPU, 4 wall.
ratio() {
  awk -F'\t' -v field="$2" '
    { value[$1, $2] = $field; if ($2 > rounds) rounds = $2 }
    END {
      n = 0
      for (r = 1; r <= rounds; ++r) if (value["new", r] > 0) ratios[++n] = value["landed", r] / value["new", r]
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (ratios[j] < ratios[i]) { t = ratios[i]; ratios[i] = ratios[j]; ratios[j] = t }
      if (n == 0) { print "-"; exit }
      printf "%.3f", n % 2 ? ratios[(n + 1) / 2] : (ratios[n / 2] + ratios[n / 2 + 1]) / 2
    }' "$work/$1.tsv"
}
# The highest peak memory of `who` (new or landed) over the rounds, KiB.
peak() { awk -F'\t' -v who="$2" '$1 == who && $5 > m { m = $5 } END { print m + 0 }' "$work/$1.tsv"; }

failed=0
# "met" when the awk condition $1 holds, else "NOT MET"; judge sets `ok` to
# it and fails the script for the latter.
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT MET"; fi; }
judge() {
  ok=$(verdict "$1")
  [[ $ok == met ]] || failed=1
}

echo "to-png of the large images, $rounds rounds" >&2
printf "%-30s %14s %14s %10s %12s %14s %s\n" "to-png" "landed/new" "landed/new" "new peak" \
  "new PNG" "libdeflate 6" "verdict"
printf "%-30s %14s %14s %10s %12s %14s\n" "" "wall" "CPU" "KiB" "bytes" "bytes"
for image in 4096x4096_64colors_1cpp 8192x8192_64colors_1cpp 2048x2048_bytecoded_24bit; do
  compare "$image" "XPMCONV to-png '$in/$image.xpm' '$work/$image-WHO.png'"
  wall=$(ratio "$image" 4)
  cpu=$(ratio "$image" 3)
  kib=$(peak "$image" new)
  read -r png_bytes deflate_bytes _ < <("$bin/png_deflate_check" "$work/$image-new.png")
  judge "$wall >= 3 && $png_bytes <= 1.05 * $deflate_bytes && $kib < 32768"
  printf "%-30s %13sx %13sx %10s %12s %14s %s\n" "$image" "$wall" "$cpu" "$kib" "$png_bytes" \
    "$deflate_bytes" "$ok"
done
echo

echo "one icon, $rounds rounds" >&2
compare icon "exec XPMCONV to-png '$in/48x48_icon_None.xpm' '$work/icon.png'"
icon=$(ratio icon 3)
judge "1 / $icon <= 0.6"
printf "one-icon to-png: new/landed CPU %.3fx (goal <= 0.60): %s\n" \
  "$(awk -v r="$icon" 'BEGIN { print 1 / r }')" "$ok"

echo "a batch of $icons icons, $rounds rounds" >&2
compare batch "exec XPMCONV to-png -q -d '$work/batch' '$in'/icons/*.xpm" \
  --before "rm -rf '$work/batch' && mkdir '$work/batch'"
batch=$(ratio batch 3)
mkdir -p "$work/batch-new" "$work/batch-landed"
"$new" to-png -q -d "$work/batch-new" "$in"/icons/*.xpm
"$old" to-png -q -d "$work/batch-landed" "$in"/icons/*.xpm
same=yes
for file in "$work/batch-landed"/*.png; do
  cmp -s "$file" "$work/batch-new/${file##*/}" || same=no
done
judge "1 / $batch <= 0.6 && \"$same\" == \"yes\""
printf "%d-icon batch: new/landed CPU %.3fx (goal <= 0.60), outputs byte-identical: %s: %s\n" \
  "$icons" "$(awk -v r="$batch" 'BEGIN { print 1 / r }')" "$same" "$ok"

# The landed build writes a photo of more colors than 256 in the byte-coded
# form; the new one writes an ordinary true-color file unless asked for the
# byte-coded form, so the goal compares the same form, and the line after it
# shows what the new default costs.
echo "from-png of a 1024 x 1024 photo, $rounds rounds" >&2
# (One name in two folders: the array's name comes from the file's.)
mkdir -p "$work/photo-new" "$work/photo-landed"
compare_each photo "exec XPMCONV from-png -q --byte-coded '$in/photo_1024x1024.png' '$work/photo-WHO/photo.xpm'" \
  "exec XPMCONV from-png -q '$in/photo_1024x1024.png' '$work/photo-WHO/photo.xpm'"
photo=$(ratio photo 3)
same=yes
cmp -s "$work/photo-new/photo.xpm" "$work/photo-landed/photo.xpm" || same=no
judge "$photo >= 1.3 && \"$same\" == \"yes\""
printf "from-png 1024 x 1024 photo, byte-coded: landed/new CPU %.3fx (goal >= 1.30), the same bytes: %s: %s\n" \
  "$photo" "$same" "$ok"
compare_each photo-default "exec XPMCONV from-png -q '$in/photo_1024x1024.png' '$work/photo-default-WHO.xpm'" \
  "exec XPMCONV from-png -q '$in/photo_1024x1024.png' '$work/photo-default-WHO.xpm'"
printf "from-png 1024 x 1024 photo, each build's default (new: an ordinary true-color file): landed/new CPU %.3fx\n" \
  "$(ratio photo-default 3)"
echo
echo "new: $(git -C "$root" log -1 --format=%h), landed: $landed_commit; medians of $rounds rounds" \
  "of both builds in turns (tool_rounds), CPU = user + system time; load average" \
  "$(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores (the pieces of a large to-png share them)"
exit "$failed"
