#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with Clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs all of them at once, each
# for a bounded time. Fails on any crash, broken invariant, leak, timeout or
# out-of-memory; the input that did it is copied into fuzz/crashers/<target>/,
# where the replay test picks it up as a regression fixture.
#
#   FUZZ_SECONDS  how long each target runs (default 90)
#   FUZZ_TARGETS  which targets (default: info load color_parser round_trip
#                 block_reads from_png to_png pixbuf; block_reads holds the
#                 block reader against the per-byte one, from_png and to_png
#                 run xpmconv's PNG paths, pixbuf the gdk-pixbuf module's own
#                 code)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-90}
read -r -a targets <<<"${FUZZ_TARGETS:-info load color_parser round_trip block_reads from_png to_png pixbuf}"
build=build/fuzz

echo "== $build: configure and build"
# Line tables, compressed, as scripts/test.sh's trees keep them: a finding's
# backtrace names files and lines.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -gz -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-gz \
  -DXPM_SANITIZE=ON -DXPM_BUILD_FUZZ=ON -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

# One target: new inputs go to the first folder (build/fuzz/work/<target>,
# kept from run to run); the seeds and the kept crashers are only read.
fuzz_one() {
  local target=$1
  local work=$build/work/$target artifacts=$build/artifacts/$target
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  local seeds=("fuzz/corpus/$target")
  [ -d "fuzz/crashers/$target" ] && seeds+=("fuzz/crashers/$target")
  local options=()
  case $target in
    info | load) seeds+=(tests/data) && options=(-dict=fuzz/xpm.dict -max_len=16384) ;;
    color_parser) options=(-dict=fuzz/xpm.dict -max_len=256) ;;
    round_trip) options=(-max_len=4096) ;;
    block_reads) options=(-dict=fuzz/xpm.dict -max_len=16384) ;;
    from_png) options=(-max_len=16384) ;;
    to_png) options=(-dict=fuzz/xpm.dict -max_len=16384) ;;
    pixbuf) seeds+=(tests/data) && options=(-dict=fuzz/xpm.dict -max_len=16384) ;;
  esac
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${options[@]}" "$work" "${seeds[@]}" \
    >"$build/$target.log" 2>&1
}

echo "== fuzzing ${targets[*]} for ${seconds} s each, at once"
declare -A pids
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -n 1)
  found=("$build/artifacts/$target"/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    failed=1
    echo "-- $target: FAILED (exit $status) after ${runs:-?} executions"
    grep -E 'ERROR|SUMMARY|invariant broken|Test unit written' "$build/$target.log" | head -n 20 || true
    if [ -e "${found[0]}" ]; then
      mkdir -p "fuzz/crashers/$target"
      cp "${found[@]}" "fuzz/crashers/$target/"
      echo "   kept as a regression fixture: fuzz/crashers/$target/$(basename "${found[0]}")"
    fi
  else
    echo "-- $target: ${runs:-?} executions, nothing found"
  fi
done
exit "$failed"
