#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared codec module's export surface: its file name (the full
# version), its SONAME (the major version), its version nodes, and the
# symbols it exports (nm -D --defined-only), each under the version node the
# intended list gives it.
#   check_exports.sh LIBRARY FILE_NAME SONAME LIST NODE...
# LIST holds a line "NAME@NODE" for each symbol that must be exported and
# "? NAME@NODE" for one that may be; NODE... are the version nodes.
set -euo pipefail
library=$1 file_name=$2 soname=$3 list=$4
shift 4
nodes=("$@")

if [ "$(basename "$library")" != "$file_name" ]; then
  echo "the library is $(basename "$library"), not $file_name"
  exit 1
fi

actual_soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$actual_soname" != "$soname" ]; then
  echo "SONAME is '$actual_soname', not '$soname'"
  exit 1
fi

required=$(grep -v -e '^#' -e '^?' -e '^$' "$list" | sort)
allowed=$( (echo "$required"; sed -n 's/^? //p' "$list") | sort)
# nm prints "ADDRESS TYPE NAME@@NODE", and each version node as a symbol of
# its own; the demangled NAME holds spaces.
versioned=$(nm -D --defined-only -C --with-symbol-versions "$library" | cut -d ' ' -f 3-)
node_pattern=$(printf '%s\n' "${nodes[@]}" | sort)
actual_nodes=$(grep -v '@' <<<"$versioned" | sort || true)
exported=$(grep '@' <<<"$versioned" | sed 's/@@/@/' | sort || true)

status=0
if [ "$actual_nodes" != "$node_pattern" ]; then
  echo "version nodes are '$(echo $actual_nodes)', not '$(echo $node_pattern)'"
  status=1
fi
unversioned=$(grep -v -E "@($(IFS='|'; echo "${nodes[*]}"))$" <<<"$exported" || true)
if [ -n "$unversioned" ]; then
  echo "exported without one of the version nodes ${nodes[*]}:"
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
[ "$status" -eq 0 ] &&
  echo "$library ($soname): $(echo "$exported" | wc -l) symbols, as listed, under ${nodes[*]}"
exit "$status"
