#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A loaders.cache as gdk-pixbuf's own trigger makes it on a system where the
# module is installed beside Debian's loaders (its own XPM loader among
# them): every loader of SYSTEM_DIR and MODULE linked into one folder, and
# gdk-pixbuf-query-loaders run on that folder.
#   beside_debian_cache.sh QUERY_LOADERS SYSTEM_DIR MODULE OUT_DIR
set -euo pipefail
query=$1 system=$2 module=$3 out=$4
rm -rf "$out/loaders"
mkdir -p "$out/loaders"
for loader in "$system"/*.so; do
  [ -e "$loader" ] && ln -s "$loader" "$out/loaders/"
done
ln -sf "$module" "$out/loaders/"
GDK_PIXBUF_MODULEDIR="$out/loaders" "$query" >"$out/loaders.cache"
