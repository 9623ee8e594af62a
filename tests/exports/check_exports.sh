#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared codec module's export surface: its file name (the full
# version), its SONAME (the major version), and the symbols it exports
# (nm -D --defined-only) against the intended list, each under the version
# node NODE.
#   check_exports.sh LIBRARY FILE_NAME SONAME LIST NODE
set -euo pipefail
library=$1 file_name=$2 soname=$3 list=$4 node=$5

if [ "$(basename "$library")" != "$file_name" ]; then
  echo "the library is $(basename "$library"), not $file_name"
  exit 1
fi

actual_soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$actual_soname" != "$soname" ]; then
  echo "SONAME is '$actual_soname', not '$soname'"
  exit 1
fi

# The list: "NAME" must be exported, "? NAME" may be.
required=$(grep -v -e '^#' -e '^?' -e '^$' "$list" | sort)
allowed=$( (echo "$required"; sed -n 's/^? //p' "$list") | sort)
# nm prints "ADDRESS TYPE NAME@@NODE", and the version node itself as a
# symbol of its own; the demangled NAME holds spaces.
versioned=$(nm -D --defined-only -C --with-symbol-versions "$library" | cut -d ' ' -f 3- |
  grep -vx -e "$node" -e "$node@@$node" || true)
exported=$(sed 's/@.*$//' <<<"$versioned" | sort)

status=0
unversioned=$(grep -vF "@@$node" <<<"$versioned" || true)
if [ -n "$unversioned" ]; then
  echo "exported without the version node $node:"
  echo "$unversioned" | sed 's/^/  /'
  status=1
fi
unexpected=$(comm -13 <(echo "$allowed") <(echo "$exported"))
missing=$(comm -23 <(echo "$required") <(echo "$exported"))
if [ -n "$unexpected" ]; then
  echo "exported but not in $list:"
  echo "$unexpected" | sed 's/^/  /'
  status=1
fi
if [ -n "$missing" ]; then
  echo "in $list but not exported:"
  echo "$missing" | sed 's/^/  /'
  status=1
fi
[ "$status" -eq 0 ] && echo "$library ($soname): $(echo "$exported" | wc -l) symbols, as listed, under $node"
exit "$status"
