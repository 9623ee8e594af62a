#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The commands of README.md and docs/*.md, as a user copies them from their
# sh blocks. The xpmconv commands of each document (with the mkdir and cat
# around them) run here, in the document's order, in a folder of their own
# that holds the files they name; each must succeed. Every other command is
# run elsewhere, and must be found there as written: a line of the consumer
# tests (tests/consumer/consumer.sh, an output redirection aside), or a
# script that scripts/test.sh runs, or scripts/test.sh itself. Every line of
# a cmake block is one of tests/consumer/CMakeLists.txt (with the target
# named my_host). Only the benchmarks (bench/, build/bench) are run by hand.
#
# Set by tests/CMakeLists.txt: XPM_SOURCE, XPM_WORK (a scratch folder) and
# XPMCONV (the build's xpmconv).
set -euo pipefail
src=$XPM_SOURCE work=$XPM_WORK xpmconv_program=$XPMCONV

fail() {
  echo "docs: $*" >&2
  exit 1
}

# Comments, leading and trailing blanks and empty lines taken out.
strip() { sed -e 's/\(^\|[[:space:]]\)#.*$//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d'; }
# The lines of the document $2's blocks of kind $1 (sh, cmake), a line that
# ends in a backslash joined with the next.
blocks() {
  awk -v kind="$1" '$0 == "```" kind {on = 1; next} /^```/ {on = 0; next}
    on && /\\$/ {held = held substr($0, 1, length($0) - 1); next}
    on {print held $0; held = ""}' "$2" | strip
}

# Documents whose commands are not yet run by any test: their commands are
# listed, not failed. docs/gdk-pixbuf.md's need the module installed into the
# system's gdk-pixbuf and a desktop program.
unchecked=(docs/gdk-pixbuf.md)

# The files the documents' xpmconv commands name, drawn from the samples:
# icons (one of them in two folders), an icon with transparency as PNG, a
# picture of many colors as PNG.
fixtures() {
  rm -rf "$1"
  mkdir -p "$1/icons/16" "$1/icons/32"
  cp -r "$src/samples" "$1/"
  cp "$src"/samples/*.xpm "$1/icons/"
  cp "$src/samples/ball-none.xpm" "$1/icons/16/"
  cp "$src/samples/ball-none.xpm" "$1/icons/32/"
  "$xpmconv_program" to-png "$src/samples/ball-none.xpm" "$1/icon.png"
  "$xpmconv_program" to-png "$src/samples/gradient-24bit.xpm" "$1/photo.png"
}

xpmconv() { "$xpmconv_program" "$@"; }

documents=("$src/README.md" "$src"/docs/*.md)
consumer_lines=$(strip <"$src/tests/consumer/consumer.sh" | sed 's/ >[A-Za-z0-9_.]*$//')
test_script=$(strip <"$src/scripts/test.sh")
cmake_lines=$(strip <"$src/tests/consumer/CMakeLists.txt" |
  sed 's/^target_link_libraries([A-Za-z0-9_${}]* /target_link_libraries(my_host /')

ran=0 found=0 by_hand=() missing=() unrun=()
for document in "${documents[@]}"; do
  name=${document#"$src"/}
  folder=$work/$(basename "$document" .md)
  fixtures "$folder"
  while IFS= read -r line; do
    case $line in
      xpmconv\ * | mkdir\ * | cat\ *\|\ xpmconv\ *)
        # A synopsis's placeholders are no command to run.
        [[ $line =~ (^|[ [])(FILE|IN|OUT|DIR|COMMAND|OPTIONS|N|COLOR)(\.\.\.|\.xpm|\.png)?([] ]|$) ]] &&
          fail "$name: a synopsis in an sh block (write it as text): $line"
        (cd "$folder" && eval "$line") >"$folder.out" 2>&1 ||
          { cat "$folder.out" >&2; fail "$name: failed: $line"; }
        ran=$((ran + 1))
        ;;
      # The benchmarks and their build.
      bench/* | *build/bench* | *XPM_BUILD_BENCH=ON*) by_hand+=("$line") ;;
      scripts/test.sh) found=$((found + 1)) ;;
      scripts/*)
        if grep -qE "(^| )${line%% *}( |$)" <<<"$test_script"; then
          found=$((found + 1))
        else
          missing+=("$name: not run by scripts/test.sh: $line")
        fi
        ;;
      *)
        if grep -qxF -- "$line" <<<"$consumer_lines"; then
          found=$((found + 1))
        elif [[ " ${unchecked[*]} " == *" $name "* ]]; then
          unrun+=("$name: $line")
        else
          missing+=("$name: command run by no test: $line")
        fi
        ;;
    esac
  done < <(blocks sh "$document")
  while IFS= read -r line; do
    if grep -qxF -- "$line" <<<"$cmake_lines"; then
      found=$((found + 1))
    else
      missing+=("$name: CMake line built by no test: $line")
    fi
  done < <(blocks cmake "$document")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'docs: %s\n' "${missing[@]}" >&2
  exit 1
fi
if [ "$ran" -eq 0 ] || [ "$found" -eq 0 ]; then fail "no commands found in the documents"; fi
echo "docs: $ran xpmconv commands run, $found other commands and CMake lines run by the tests"
for line in "${by_hand[@]}"; do echo "docs: a benchmark, run by hand: $line"; done
for line in "${unrun[@]}"; do echo "docs: not run by a test yet: $line"; done
