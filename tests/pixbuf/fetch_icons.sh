#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real XPM icons for the module's tests: Debian's fvwm-icons and icewm-common
# (832 .xpm files between them), fetched with apt-get download and unpacked
# into DIR/unpacked. Without a package source the folder stays empty and the
# tests that need it say so and skip.
set -uo pipefail
dir=$(realpath -m "$1")
if [ -n "$(find "$dir/unpacked" -name '*.xpm' -print -quit 2>/dev/null)" ]; then exit 0; fi
rm -rf "$dir"
mkdir -p "$dir/debs" "$dir/unpacked"
if (cd "$dir/debs" && apt-get download fvwm-icons icewm-common >"$dir/apt.log" 2>&1); then
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/unpacked"; done
  echo "icons: $(find "$dir/unpacked" -name '*.xpm' | wc -l) XPM files"
else
  echo "icons: no package download ($(tail -n 1 "$dir/apt.log"))"
fi
exit 0
