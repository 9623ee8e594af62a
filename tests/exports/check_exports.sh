#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared codec module's export surface: its file name (the full
# version), its SONAME (the major version), and the symbols it exports
# (nm -D --defined-only) against the intended list.
#   check_exports.sh LIBRARY FILE_NAME SONAME LIST
set -euo pipefail
library=$1 file_name=$2 soname=$3 list=$4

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
# nm prints "ADDRESS TYPE NAME"; the demangled NAME holds spaces.
exported=$(nm -D --defined-only -C "$library" | cut -d ' ' -f 3- | sort)

status=0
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
[ "$status" -eq 0 ] && echo "$library ($soname): $(echo "$exported" | wc -l) symbols, as listed"
exit "$status"
