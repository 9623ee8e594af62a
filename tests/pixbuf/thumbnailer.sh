#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# gdk-pixbuf-thumbnailer, as a file manager runs it, makes a PNG thumbnail of
# an XPM icon through the module: the cache names the module alone, so no
# other loader can have read the icon.
#   thumbnailer.sh CACHE ICON SIZE OUT_DIR
set -euo pipefail
cache=$1 icon=$2 size=$3 out=$4
mkdir -p "$out"
png=$out/thumbnail.png
rm -f "$png"
GDK_PIXBUF_MODULE_FILE=$cache gdk-pixbuf-thumbnailer -s "$size" "$icon" "$png"
# The PNG signature, then the IHDR chunk: width and height, big-endian.
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "not a PNG file: $png"; exit 1; }
read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
  awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}')
[ "$width" -le "$size" ] && [ "$height" -le "$size" ] && [ "$width" -gt 0 ] && [ "$height" -gt 0 ] ||
  { echo "thumbnail of ${width}x$height, asked for at most $size"; exit 1; }
echo "thumbnail: ${width}x$height PNG of $icon"
