#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test: installs what is missing, runs the README's first command
# (scripts/run_samples.sh), builds and runs the suites in a normal build and
# in an AddressSanitizer + UndefinedBehaviorSanitizer build (the Debian
# packages' test beside the second), the thread tests in a ThreadSanitizer
# build, and every fuzz target for a minute and a half. It prints one line a
# stage; each stage's whole output goes to a log in build/logs/ that its line
# names, and a stage that fails shows its failures whole, after which nothing more runs.
#
#   TEST_JOBS  builds and tests at once (default: the processors, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TEST_JOBS:-$(nproc)}
logs=build/logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.xml
started=$SECONDS
passed=0 failed=0 skipped=0
background=()  # the pid of a stage running beside the others

# The build trees keep line tables, not full debugging information: enough
# for a sanitizer's or a debugger's backtrace with files and lines, at a
# fraction of the size; compressed (-gz) in the objects and the programs,
# which the sanitizers' symbolizers and gdb read as they are.
compressed_links=("-DCMAKE_SHARED_LINKER_FLAGS=-gz" "-DCMAKE_MODULE_LINKER_FLAGS=-gz")
line_tables=("-DCMAKE_CXX_FLAGS_DEBUG=-g1 -gz" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -gz -DNDEBUG"
             "-DCMAKE_EXE_LINKER_FLAGS=-gz" "${compressed_links[@]}")
# The Debian packages the tests fetch (icons, icon themes) are fetched once
# for every build tree.
fetched=(-DXPM_FETCH_DIR="$PWD/build/fetched")

# What a failed stage shows: a build's failed steps, ctest's failed tests
# with their output, or else the whole log.
show_failures() {
  local log=$1
  if grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: /{on = 1} /^\[[0-9]+\/[0-9]+\] /{on = 0} on' "$log"
    grep -E '^ninja: build stopped' "$log" || true
  elif grep -q 'tests failed out of' "$log"; then
    # A failed test's output follows its result line, up to the next result
    # or start line.
    awk '/Test +#[0-9]+: / && !/ Passed /{on = 1; print; next}
         /^ *[0-9]+\/[0-9]+ Test +#|^ *Start +[0-9]+:|tests passed, .* tests failed/{on = 0}
         on' "$log"
    sed -n '/^The following tests FAILED:/,$p' "$log"
  else
    cat "$log"
  fi
}

# The last lines: the time, the build trees' size, and the counts, the
# closing line that test runners read. A stage running beside is waited for,
# so that nothing is left running.
finish() {
  if [ ${#background[@]} -gt 0 ]; then wait "${background[0]}" || true; fi
  if [ "$1" -eq 0 ]; then
    echo "== all stages passed in $((SECONDS - started)) s; build trees" \
      "$(du -scm build build-release 2>/dev/null | tail -n 1 | cut -f1) MB; logs in $logs/"
  else
    echo "== stopped after a failed stage, $((SECONDS - started)) s; logs in $logs/"
  fi
  echo "tests: $passed passed, $failed failed, $skipped skipped"
  exit "$1"
}

# stage_line NAME STATUS WHAT SECONDS: a stage's line; on failure, its
# failures from build/logs/NAME.log and the end of the run.
stage_line() {
  local name=$1 status=$2 what=$3 seconds=$4 log=$logs/$1.log
  if [ "$status" -eq 0 ]; then
    printf '%-10s %s (%d s)\n' "$name" "$what" "$seconds"
    return
  fi
  printf '%-10s FAILED: %s, exit %d (%d s); whole log: %s\n' "$name" "$what" "$status" \
    "$seconds" "$log"
  show_failures "$log"
  finish 1
}

# stage NAME WHAT COMMAND...: runs COMMAND with its output in build/logs/NAME.log
# and prints one line.
stage() {
  local name=$1 what=$2
  shift 2
  local begun=$SECONDS status=0
  "$@" >"$logs/$name.log" 2>&1 || status=$?
  stage_line "$name" "$status" "$what" "$((SECONDS - begun))"
}

# The attribute NAME (tests, failures, skipped, time) of a JUnit report's
# test suite, whose attributes stand one a line before the element's ">";
# 0 without a report.
suite_attribute() {
  local value
  value=$(sed -n "1,/>/s/^[[:space:]]*$1=\"\([0-9]*\).*/\1/p" "$2" 2>/dev/null | head -n 1) || true
  echo "${value:-0}"
}

# ctest_run NAME DIR CTEST-OPTIONS...: one ctest run into build/logs/NAME.log
# and its JUnit report NAME.xml; its exit status.
ctest_run() {
  local name=$1 dir=$2
  shift 2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error \
    --output-junit "$PWD/$logs/$name.xml" "$@" >"$logs/$name.log" 2>&1
}

# ctest_report NAME DIR STATUS [WHAT]: the line of a ctest run, with its
# count of passed, failed and skipped tests and its time.
ctest_report() {
  local name=$1 dir=$2 status=$3 what=${4:-}
  local report=$logs/$name.xml
  local total failures skips seconds
  total=$(suite_attribute tests "$report") failures=$(suite_attribute failures "$report")
  skips=$(suite_attribute skipped "$report") seconds=$(suite_attribute time "$report")
  local good=$((total - failures - skips))
  passed=$((passed + good)) failed=$((failed + failures)) skipped=$((skipped + skips))
  stage_line "$name" "$status" \
    "${what:+$what: }$good passed, $failures failed, $skips skipped in $dir" "$seconds"
}

ctest_stage() {
  local name=$1 dir=$2 status=0
  ctest_run "$@" || status=$?
  ctest_report "$name" "$dir" "$status"
}

# build_tree DIR TARGETS CMAKE-OPTIONS...: configures DIR and builds TARGETS
# (a list; empty for all of it).
build_tree() {
  local dir=$1 targets=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja "$@" || return
  # shellcheck disable=SC2086 # the targets are words
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
}

# What the tests leave behind in a build tree once they passed: each test's
# scratch folder and the consumer tests' work (the installs, the hosts built
# on them, the package builds), which every run makes anew.
tidy() {
  rm -rf "$1"/tests/xpmconv_runs "$1"/consumer
}

stage deps "Debian packages the build and the tests need" scripts/install_deps.sh
stage samples "scripts/run_samples.sh: the release build, xpmconv on the samples" \
  scripts/run_samples.sh

stage build "normal build, build/test (RelWithDebInfo)" \
  build_tree build/test "" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" "${fetched[@]}"
ctest_stage ctest build/test -E '^consumer_deb$'
# The Debian packages' test builds them twice, one step after another for
# the most part: it runs beside the sanitizer build and its tests (without
# the install the other consumer tests share, which it does not use).
ctest_run packages build/test -R '^consumer_deb$' --fixture-exclude-any '.*' &
background=($!)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# At -O1, as the sanitizers' authors advise, and as plain executables rather
# than position-independent ones (in which the sanitizers' data about each
# check and each global is relocated at start): the instrumented test
# programs come out at little more than half their size at -O0 as PIEs, and
# run faster.
stage asan-build "AddressSanitizer + UndefinedBehaviorSanitizer build, build/test-asan" \
  build_tree build/test-asan "" -DCMAKE_BUILD_TYPE=Debug -DXPM_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1 -gz" "-DCMAKE_EXE_LINKER_FLAGS=-no-pie -gz" \
  "${compressed_links[@]}" "${fetched[@]}"
ctest_stage asan-ctest build/test-asan
tidy build/test-asan

# The packages: built twice with the same bytes, checked by lintian, the
# hosts built on them.
status=0
wait "${background[0]}" || status=$?
background=()
ctest_report packages build/test "$status" "built twice with the same bytes, lintian clean"
tidy build/test

# Requests on several threads at once, under ThreadSanitizer: the codec's,
# xpmconv's batches on several threads (-j) with the outputs they write, and
# image data compressed in pieces by worker threads.
stage tsan-build "ThreadSanitizer build of the thread tests, build/test-tsan" \
  build_tree build/test-tsan \
  "concurrency_test loader_test xpmconv xpmconv_batch_test xpmconv_output_test xpmconv_piece_deflate_test" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXPM_TSAN=ON "${line_tables[@]}" "${fetched[@]}"
TSAN_OPTIONS=halt_on_error=1 ctest_stage tsan-ctest build/test-tsan \
  -R '^(ConcurrencyTest|LoaderThreadTest|XpmconvBatchThreadsTest|Temporaries/OutputFileTest\.ThreadsWriteTheirOwnOutputs/|PieceDeflateTest\.)'
tidy build/test-tsan

# Every fuzz target for a minute and a half, all at once (its own Clang build,
# build/fuzz).
stage fuzz "every fuzz target for ${FUZZ_SECONDS:-90} s, nothing found" scripts/fuzz.sh

finish 0
