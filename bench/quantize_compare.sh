#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# from-png's color reduction beside ImageMagick's and pngquant's, on real
# pictures: the photos of Debian's wallpaper packages (mate-backgrounds,
# ukui-wallpapers), scaled to at most 640 pixels a side, and icons of its icon
# themes (gnome-icon-theme, tango-icon-theme) of more than 256 colors, their
# alpha cut at 128 so that every program sees the same transparent pixels.
# The packages are fetched with apt-get download into a cache folder and
# unpacked there; pngquant is installed for the comparison only (it is never
# linked or shipped). Each picture is reduced to 256, 64 and 16 colors, with
# and without dithering, by
#
#   xpmconv from-png --colors N [--dither]    (then to-png, to compare)
#   convert +dither -colors N  /  convert -colors N     (ImageMagick 6)
#   pngquant --nofs N  /  pngquant N                     (pngquant 2)
#
# and compared with its original by bench/quantize_quality.cc: PSNR over the
# opaque pixels, SSIM of the luma (11 x 11 Gaussian window, sigma 1.5,
# C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2), and the distinct colors used.
# It prints the medians per method as Markdown tables, then xpmconv's goals:
# at least pngquant's PSNR and SSIM medians at every N for photos and icons
# (undithered against --nofs, dithered against pngquant's default), every
# palette color used; then, side by side in one run, the time of --colors 256
# on a 2048 x 2048 photo beside pngquant's, and xpmconv's peak memory on an
# 8192 x 8192 one. Exits 1 when a goal is missed.
#
#   bench/quantize_compare.sh
#
# Settings, from the environment:
#   BUILD_DIR    build directory (default: build/bench-quantize under the source tree)
#   CACHE_DIR    where the packages are kept (default: BUILD_DIR/packages)
#   PHOTOS       how many photos at most (default 24)
#   ICONS        how many icons (default 40)
#   JOBS         pictures reduced at once (default 4)
#   REPETITIONS  rounds of the 2048 x 2048 timing (default 3)
#   LARGE        0 to leave out the 8192 x 8192 memory run (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench-quantize}
cache=${CACHE_DIR:-$build/packages}
photos=${PHOTOS:-24}
icons=${ICONS:-40}
jobs=${JOBS:-4}
repetitions=${REPETITIONS:-3}
large=${LARGE:-1}

"$root/scripts/install_deps.sh" --bench-quantize
for tool in cmake ninja convert identify pngquant dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || { echo "quantize_compare.sh: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/xpm_quantize.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "building xpmconv and quantize_quality in $build (Release)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_TESTS=OFF \
  -DXPM_BUILD_BENCH=ON >"$work/cmake.log" || { cat "$work/cmake.log" >&2; exit 1; }
ninja -C "$build" xpmconv quantize_quality >"$work/ninja.log" ||
  { cat "$work/ninja.log" >&2; exit 1; }
export XPMCONV=$build/tools/xpmconv
export QUALITY=$build/bench/quantize_quality

# --- The pictures ---------------------------------------------------------------
mkdir -p "$cache/root"
for package in mate-backgrounds ukui-wallpapers gnome-icon-theme tango-icon-theme; do
  if ! compgen -G "$cache/${package}_*.deb" >/dev/null; then
    echo "fetching $package" >&2
    (cd "$cache" && apt-get download "$package" >/dev/null 2>&1) ||
      { echo "quantize_compare.sh: cannot download $package" >&2; exit 1; }
  fi
  for deb in "$cache/${package}"_*.deb; do dpkg-deb -x "$deb" "$cache/root"; done
done

mkdir -p "$work/photos" "$work/icons"
# The photos: every JPEG of the two packages but the larger copies of one
# picture (NAME_WIDTHxHEIGHT.jpg).
find "$cache/root/usr/share/backgrounds" -iname '*.jpg' | grep -Ev '_[0-9]+x[0-9]+\.jpg$' |
  sort | head -n "$photos" >"$work/photo-list"
while read -r f; do
  convert "$f" -resize '640x640>' -strip PNG24:"$work/photos/$(basename "${f%.*}").png"
done <"$work/photo-list"
# The icons: GNOME's at 48 x 48 and Tango's at 32 x 32 (its largest), half
# from each, every tenth of each theme's list taken until there are enough of
# more than 256 colors once their alpha is cut at 128 (transparent pixels
# black).
for theme in gnome/48x48 Tango/32x32; do
  n=0
  while read -r f && [ "$n" -lt $(((icons + 1) / 2)) ]; do
    out="$work/icons/${theme%%/*}-$(basename "$f")"
    convert "$f" -alpha on -channel A -threshold 50% +channel -background black \
      -alpha background PNG32:"$out" 2>/dev/null || continue
    if [ "$(identify -format '%k' "$out")" -gt 256 ]; then n=$((n + 1)); else rm -f "$out"; fi
  done < <(find "$cache/root/usr/share/icons/$theme" -name '*.png' | sort | awk 'NR % 10 == 1')
done
echo "$(ls "$work/photos" | wc -l) photos, $(ls "$work/icons" | wc -l) icons" >&2

# --- The reductions ---------------------------------------------------------------
# One picture, every method and N: lines "SET METHOD N PSNR SSIM COLORS".
reduce_one() {
  local in=$1 set=$2 dir
  dir=$(mktemp -d "$WORK/one.XXXXXX")
  for n in 256 64 16; do
    for method in xpmconv xpmconv-dither im im-dither pngquant-nofs pngquant; do
      local out=$dir/$method-$n.png
      case $method in
        xpmconv) "$XPMCONV" from-png -q --colors "$n" "$in" "$dir/o.xpm" &&
                 "$XPMCONV" to-png -q "$dir/o.xpm" "$out" ;;
        xpmconv-dither) "$XPMCONV" from-png -q --colors "$n" --dither "$in" "$dir/o.xpm" &&
                        "$XPMCONV" to-png -q "$dir/o.xpm" "$out" ;;
        im) convert "$in" +dither -colors "$n" PNG32:"$out" ;;
        im-dither) convert "$in" -colors "$n" PNG32:"$out" ;;
        pngquant-nofs) pngquant --nofs --force --output "$out" "$n" "$in" ;;
        pngquant) pngquant --force --output "$out" "$n" "$in" ;;
      esac >/dev/null 2>&1 || { echo "$set $method $n failed on $in" >&2; continue; }
      echo "$set $method $n $("$QUALITY" "$in" "$out")"
    done
  done
  rm -rf "$dir"
}
export -f reduce_one
export WORK=$work
{
  for f in "$work"/photos/*.png; do echo "$f photos"; done
  for f in "$work"/icons/*.png; do echo "$f icons"; done
} | xargs -P "$jobs" -L 1 bash -c 'reduce_one "$0" "$1"' >"$work/results"

# Medians of column `field` (4 PSNR, 5 SSIM, 6 colors) of SET METHOD N, and
# the least of the colors.
median() {
  awk -v s="$1" -v m="$2" -v n="$3" -v f="$4" '$1 == s && $2 == m && $3 == n { print $f }' \
    "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
least() {
  awk -v s="$1" -v m="$2" -v n="$3" '$1 == s && $2 == m && $3 == n { print $6 }' \
    "$work/results" | sort -g | head -n 1
}

declare -A label=(
  [xpmconv]='xpmconv `--colors N`' [xpmconv-dither]='xpmconv `--colors N --dither`'
  [im]='ImageMagick `+dither -colors N`' [im-dither]='ImageMagick `-colors N` (dithered)'
  [pngquant-nofs]='pngquant `--nofs N`' [pngquant]='pngquant `N` (dithered)')
methods=(xpmconv xpmconv-dither im im-dither pngquant-nofs pngquant)
missed=0
for set in photos icons; do
  echo
  echo "### $set ($(ls "$work/$set" | wc -l)): medians of PSNR (dB) / SSIM, and colors used (median, least)"
  echo
  echo "| method | 256 | 64 | 16 | colors at 256 / 64 / 16 |"
  echo "|---|---|---|---|---|"
  for method in "${methods[@]}"; do
    row="| ${label[$method]} |"
    used=""
    for n in 256 64 16; do
      row+=" $(printf '%.2f / %.3f' "$(median $set $method $n 4)" "$(median $set $method $n 5)") |"
      used+="${used:+ / }$(median $set $method $n 6) ($(least $set $method $n))"
    done
    echo "$row $used |"
  done
  echo
  for pair in "xpmconv pngquant-nofs" "xpmconv-dither pngquant"; do
    read -r ours theirs <<<"$pair"
    for n in 256 64 16; do
      for field in 4 5; do
        a=$(median $set "$ours" $n $field)
        b=$(median $set "$theirs" $n $field)
        if awk -v a="$a" -v b="$b" 'BEGIN { exit !(a >= b) }'; then verdict=met; else
          verdict="MISSED"; missed=1; fi
        echo "- $set, $n colors, ${label[$ours]} $([ $field = 4 ] && echo PSNR || echo SSIM)" \
             "$a against ${label[$theirs]} $b: $verdict"
      done
    done
  done
done
# Every palette color used: xpmconv's least count of colors on pictures of
# more colors than asked for (photos and icons have more than 256).
for set in photos icons; do
  for n in 256 64 16; do
    # With transparency one of the N is the None entry, which is not counted.
    want=$n
    [ $set = icons ] && want=$((n - 1))
    got=$(least $set xpmconv $n)
    if [ "$got" -ge "$want" ]; then verdict=met; else verdict=MISSED; missed=1; fi
    echo "- $set, $n colors: xpmconv uses at least $got opaque colors (of $want): $verdict"
  done
done

# --- Time and memory on large photos ---------------------------------------------------
photo=$(grep -m 1 'Elephants_3840x2160' <(find "$cache/root/usr/share/backgrounds" -name '*.jpg') || true)
[ -n "$photo" ] || photo=$(head -n 1 "$work/photo-list")
convert "$photo" -resize '2048x2048^' -gravity center -extent 2048x2048 -strip PNG24:"$work/p2048.png"
# Wall and CPU seconds (user + system) of one run, "WALL CPU".
timed() { { /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null; } | tail -n 1 |
          awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'; }
: >"$work/times"
for ((round = 0; round < repetitions; ++round)); do
  for turn in 0 1; do
    if (((round + turn) % 2 == 0)); then
      echo "xpmconv $(timed "$XPMCONV" from-png -q --colors 256 "$work/p2048.png" "$work/p.xpm")"
    else
      echo "pngquant $(timed pngquant --nofs --force --output "$work/pq.png" 256 "$work/p2048.png")"
    fi >>"$work/times"
  done
done
mid() { awk -v t="$1" -v f="$2" '$1 == t { print $f }' "$work/times" | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
xt=$(mid xpmconv 2)
pt=$(mid pngquant 2)
echo
echo "2048 x 2048 photo, --colors 256, medians of $repetitions alternating rounds:" \
     "xpmconv $xt s wall, $(mid xpmconv 3) s CPU; pngquant --nofs 256 $pt s wall," \
     "$(mid pngquant 3) s CPU on its threads ($(awk -v a="$xt" -v b="$pt" \
     'BEGIN { printf "%.2f", a / b }')x pngquant's wall time)"
if ! awk -v a="$xt" -v b="$pt" 'BEGIN { exit !(a <= b) }'; then missed=1; echo "- speed: MISSED"; fi
if [ "$large" = 1 ]; then
  convert "$photo" -resize '8192x8192!' -strip PNG24:"$work/p8192.png"
  peak=$( { /usr/bin/time -f '%M' "$XPMCONV" from-png -q --colors 256 "$work/p8192.png" \
              "$work/p8192.xpm" 2>&1 >/dev/null; } | tail -n 1)
  echo "8192 x 8192 photo, --colors 256: xpmconv's peak resident memory $((peak / 1024)) MiB" \
       "(goal: at most 64)"
  if [ "$peak" -gt $((64 * 1024)) ]; then missed=1; echo "- memory: MISSED"; fi
fi
exit "$missed"
