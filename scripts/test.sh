#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test: installs what is missing, then builds and runs the suites
# in a normal build and in an AddressSanitizer + UndefinedBehaviorSanitizer
# build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: ctest"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/test-asan -DCMAKE_BUILD_TYPE=Debug -DXPM_SANITIZE=ON

# Requests on several threads at once, under ThreadSanitizer: the codec's,
# xpmconv's batches on several threads (-j) with the outputs they write, and
# image data compressed in pieces by worker threads.
echo "== build/test-tsan: configure and build the thread tests"
cmake -S . -B build/test-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_TSAN=ON \
  >/dev/null
cmake --build build/test-tsan -j "$jobs" --target concurrency_test loader_test xpmconv \
  xpmconv_batch_test xpmconv_output_test xpmconv_piece_deflate_test
echo "== build/test-tsan: ctest"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/test-tsan -j "$jobs" --output-on-failure \
  --no-tests=error \
  -R '^(ConcurrencyTest|LoaderThreadTest|XpmconvBatchThreadsTest|Temporaries/OutputFileTest\.ThreadsWriteTheirOwnOutputs/|PieceDeflateTest\.)'

# Every fuzz target for a minute, all at once.
scripts/fuzz.sh

echo "== all tests passed"
