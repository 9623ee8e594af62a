#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds the release build (build-release), then runs xpmconv on
# the bundled samples (samples/*.xpm): their information, each converted to
# PNG and back to XPM, and the round trip checked (pixels and alpha), all in
# out/samples/.
# Installs the build tools, libpng and libdeflate from Debian's packages when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# --- Build dependencies --------------------------------------------------------
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || command -v make >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || command -v c++ >/dev/null || missing+=(g++)
command -v pkg-config >/dev/null || missing+=(pkg-config)
[ -f /usr/include/png.h ] || missing+=(libpng-dev)
[ -f /usr/include/libdeflate.h ] || missing+=(libdeflate-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "run as root, or install these packages first: ${missing[*]}" >&2
    exit 1
  fi
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
fi

# --- Release build ---------------------------------------------------------------
build=build-release
generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null; then generator=(-G Ninja); else generator=(-G "Unix Makefiles"); fi
fi
echo "== configuring and building $build (Release)"
# The whole build (libraries and xpmconv, and its manual page when help2man is
# there), so that `cmake --install build-release` works right after. The
# build's output goes to a log, shown in full when the build fails.
mkdir -p "$build"
log=$build/run_samples-build.log
if ! { cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
         -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_TOOLS=ON &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "== the build failed; its log is above and in $log" >&2
  exit 1
fi
xpmconv=$build/tools/xpmconv

# --- The samples -----------------------------------------------------------------
out=out/samples
rm -rf "$out"
mkdir -p "$out"

run() {
  echo "\$ xpmconv $*"
  "$xpmconv" "$@"
}

echo
echo "== the bundled samples"
run info samples/*.xpm
echo
echo "== XPM to PNG, and the PNG back to XPM, in $out/"
for sample in samples/*.xpm; do
  name=$(basename "$sample" .xpm)
  run to-png "$sample" "$out/$name.png"
  run from-png "$out/$name.png" "$out/$name.xpm"
done
echo
echo "== the XPM files written back"
run info "$out"/*.xpm
run check "$out"/*.xpm
echo
echo "== round trip: the written XPM files make the same pixels again, alpha included"
# Each PNG, the first and the one of the XPM file written back, as the codec's
# 32-bit form (red, green, blue and alpha of every pixel, whatever the PNG's
# color type and palette order), both under one array name.
rgba() {
  mkdir -p "$out/rgba/$2"
  "$xpmconv" from-png --depth 32 "$1" "$out/rgba/$2/$name.xpm" 2>/dev/null
}
for sample in samples/*.xpm; do
  name=$(basename "$sample" .xpm)
  "$xpmconv" to-png "$out/$name.xpm" "$out/$name.again.png"
  # A palette file with "None": its PNG has a transparent entry (tRNS).
  if grep -qi '"[^"]*[[:space:]]c[[:space:]]*none[[:space:]]*"' "$sample"; then
    if ! LC_ALL=C grep -q tRNS "$out/$name.png"; then
      echo "$name: the PNG lost the transparency of \"None\"" >&2
      exit 1
    fi
  fi
  rgba "$out/$name.png" first
  rgba "$out/$name.again.png" again
  if cmp -s "$out/rgba/first/$name.xpm" "$out/rgba/again/$name.xpm"; then
    echo "$name: same pixels, same alpha"
  else
    echo "$name: the pixels or their alpha differ" >&2
    exit 1
  fi
  rm "$out/$name.again.png"
done
rm -rf "$out/rgba"
echo
echo "== done: the pictures are in $out/"
ls -l "$out"
