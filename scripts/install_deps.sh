#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when any is
# missing. Needs root (or passwordless sudo) only when something must be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config         # toolchain
  clang libclang-rt-14-dev                 # Clang with libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev libbenchmark-dev  # GoogleTest, Google Benchmark
  libpng-dev libdeflate-dev                # xpmconv reads PNG with libpng, compresses with libdeflate
  libxpm-dev netpbm imagemagick            # peer XPM tools the tests compare against
  python3-pil                              # Pillow, a peer PNG reader of to-png's files
  python3-dev pybind11-dev python3-pytest  # the Python package (python/): its extension and tests
  dh-python                                #   its Debian package;
  python3-venv python3-setuptools          #   pip install of python/ in a venv
  help2man dpkg-dev file                   # xpmconv's man page; the Debian packages (debian/):
  debhelper lintian zlib1g-dev             #   dpkg-buildpackage with debhelper, checked by lintian
  strace                                   # xpmconv's tests count its fdatasync calls
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin  # the gdk-pixbuf loader module; query-loaders, thumbnailer
  x11-common                               #   its tests: X11's rgb.txt, the colors libXpm's names mean;
  python3-gi gir1.2-gtk-3.0 xvfb xauth     #   a GTK program showing an XPM file, on Xvfb
)
case "${1:-}" in
  --build-only) packages=(cmake ninja-build g++ pkg-config libpng-dev libdeflate-dev) ;;
  # bench/compare.sh: the benchmarks beside libXpm, pinned, with instruction counts;
  # bench/to_png_compare.sh: xpmconv's to-png beside netpbm's
  --bench) packages=(cmake ninja-build g++ clang pkg-config libbenchmark-dev libxpm-dev
                     util-linux jq valgrind git libpng-dev libdeflate-dev netpbm) ;;
  # bench/pixbuf_compare.sh: the gdk-pixbuf module beside Debian's own XPM loader
  --bench-pixbuf) packages=(cmake ninja-build g++ pkg-config libbenchmark-dev jq
                            libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin) ;;
  # bench/batch.sh: xpmconv's batches beside one process per file and mogrify
  --bench-batch) packages=(cmake ninja-build g++ pkg-config libpng-dev libdeflate-dev
                           imagemagick) ;;
  # bench/quantize_compare.sh: from-png --colors beside ImageMagick and pngquant
  # (pngquant for the comparison only)
  --bench-quantize) packages=(cmake ninja-build g++ pkg-config libpng-dev libdeflate-dev
                              zlib1g-dev libbenchmark-dev imagemagick pngquant time) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
