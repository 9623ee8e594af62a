# SPDX-License-Identifier: MIT
# Sourced by the benchmark scripts that set this tree's xpmconv beside a
# landed one: the two builds, each in Release. Their logs go into WORK and
# are shown when a step fails.

# build_tree ROOT BUILD WORK TARGET...: this tree into BUILD, with the
# benchmarks and xpmconv, no tests.
build_tree() {
  local root=$1 build=$2 work=$3
  shift 3
  echo "building in $build (Release)" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_BENCH=ON \
    -DXPM_BUILD_TESTS=OFF -DXPM_BUILD_TOOLS=ON >"$work/cmake.log" ||
    { cat "$work/cmake.log" >&2; return 1; }
  ninja -C "$build" "$@" >"$work/ninja.log" || { cat "$work/ninja.log" >&2; return 1; }
}

# build_landed ROOT COMMIT DIR WORK: COMMIT's xpmconv in a scratch worktree
# DIR, built in DIR/build (remove_landed ROOT DIR takes the worktree away).
build_landed() {
  local root=$1 commit=$2 dir=$3 work=$4
  echo "building the landed xpmconv ($commit) in a scratch worktree" >&2
  git -C "$root" worktree add --detach "$dir" "$commit" >"$work/worktree.log" 2>&1 ||
    { cat "$work/worktree.log" >&2; return 1; }
  cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXPM_BUILD_TESTS=OFF \
    -DXPM_BUILD_TOOLS=ON >"$work/cmake-landed.log" || { cat "$work/cmake-landed.log" >&2; return 1; }
  ninja -C "$dir/build" xpmconv >"$work/ninja-landed.log" ||
    { cat "$work/ninja-landed.log" >&2; return 1; }
}

remove_landed() { git -C "$1" worktree remove --force "$2" >/dev/null 2>&1 || true; }

# need_tools SCRIPT TOOL...: fails, naming the first missing tool.
need_tools() {
  local script=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$script: $tool is needed" >&2; return 1; }
  done
}

# start_work NAME ROOT: a scratch folder in `work`, with `landed` inside it
# for the landed worktree; both go when the script ends.
start_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  landed=$work/landed
  trap 'remove_landed "'"$2"'" "$landed"; rm -rf "$work"' EXIT
}
