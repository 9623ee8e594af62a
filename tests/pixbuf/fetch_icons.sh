#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real icons for the tests: by default Debian's fvwm-icons and icewm-common
# (832 .xpm files between them), or the PACKAGEs named, fetched with apt-get
# download and unpacked into DIR/unpacked:
#
#   fetch_icons.sh DIR [EXTENSION PACKAGE...]
#
# Without a package source the folder stays empty and the tests that need it
# say so and skip.
set -uo pipefail
dir=$(realpath -m "$1")
extension=${2:-xpm}
packages=("${@:3}")
[ ${#packages[@]} -gt 0 ] || packages=(fvwm-icons icewm-common)
# Build trees may share DIR, and their tests may run at once: one fetches
# while the others wait.
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
if [ -n "$(find "$dir/unpacked" -name "*.$extension" -print -quit 2>/dev/null)" ]; then exit 0; fi
rm -rf "$dir"
mkdir -p "$dir/debs" "$dir/unpacked"
if (cd "$dir/debs" && apt-get download "${packages[@]}" >"$dir/apt.log" 2>&1); then
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/unpacked"; done
  rm -rf "$dir/debs"
  echo "icons: $(find "$dir/unpacked" -name "*.$extension" | wc -l) .$extension files"
else
  echo "icons: no package download ($(tail -n 1 "$dir/apt.log"))"
fi
exit 0
