#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The consumer tests: hosts outside the project, built against the installed
# package the way the README, the embedding guide (docs/embedding.md) and the
# packages' guide (docs/debian.md) say, with exactly their commands (the
# docs_commands test, tests/docs/commands.sh, checks that each of them is a
# line of this file).
#
#   consumer.sh install            install the build into the prefix (once per build)
#   consumer.sh cmake              find_package: static, shared and dlopen hosts
#   consumer.sh pkg-config g++     pkg-config with one compiler (g++ or clang++)
#   consumer.sh xpmconv XPMCONV    tools/ configured on its own against the package,
#                                  its results held against the build's XPMCONV
#   consumer.sh deb                the Debian packages, built twice with dpkg-buildpackage
#                                  and compared, checked by lintian, unpacked with
#                                  dpkg -x, and the hosts built against them; as root,
#                                  the gdk-pixbuf loader's package installed with apt
#   consumer.sh pip                the Python package installed with pip from the
#                                  checkout, against the installed library and the build's
#
# Set by tests/CMakeLists.txt: XPM_SOURCE, XPM_BUILD, XPM_PREFIX, XPM_WORK (a
# scratch folder of the step's own), XPM_GENERATOR, XPM_CXX (the build's
# compiler) and XPM_FLAGS (its sanitizer flags, given to every compile here).
set -euo pipefail
step=$1
src=$XPM_SOURCE build=$XPM_BUILD prefix=$XPM_PREFIX work=$XPM_WORK
flags=${XPM_FLAGS:-}

# What the guides' commands leave to the environment: the generator, the
# compiler and the flags of the build (in a sanitizer build the instrumented
# libraries do not link without them). Where the commands name a compiler,
# it gets the flags too.
[ -n "${XPM_GENERATOR:-}" ] && export CMAKE_GENERATOR=$XPM_GENERATOR
[ -n "${XPM_CXX:-}" ] && export CXX=$XPM_CXX
export CXXFLAGS=$flags
# The scratch folder is a host's own, with codec/ and host/ folders of its
# own (see fresh_work), and first on every include path: the installed
# headers must never pick those up. clang++ 14 calls C++23 c++2b.
g++() { command g++ $flags -I"$work" "$@"; }
clang++() {
  local arg args=()
  for arg in "$@"; do
    [ "$arg" = -std=c++23 ] && ! command clang++ -std=c++23 -x c++ -E /dev/null >/dev/null 2>&1 &&
      arg=-std=c++2b
    args+=("$arg")
  done
  command clang++ $flags -I"$work" "${args[@]}"
}

fail() {
  echo "consumer $step: $*" >&2
  exit 1
}

# A scratch folder holding the consumer sources, tools/ and the samples, as a
# host author's own folder would, and codec/ and host/ folders of the host's
# own holding a file of each name the codec installs there, which stops the
# compile when included.
fresh_work() {
  local header
  rm -rf "$work"
  mkdir -p "$work"
  cp "$src"/tests/consumer/*.cc "$src"/tests/consumer/*.h "$src"/tests/consumer/CMakeLists.txt "$work"/
  cp -r "$src"/samples "$src"/tools "$work"/
  cd "$work"
  # The README's host of a few lines.
  awk '/^```cpp$/{on = 1; next} /^```/{on = 0} on' "$src/README.md" >xpm_copy.cc
  [ -s xpm_copy.cc ] || fail "README.md has no cpp block"
  mkdir codec host
  for header in "$src"/codec/*.h "$src"/codec/version.h.in "$src"/host/*.h; do
    header=${header#"$src"/}
    header=${header%.in}
    echo "#error \"the host's own $header was included\"" >"$header"
  done
}

# Each installed header compiles alone, with -Wall -Wextra -Wpedantic and no
# warning, in every standard its users may choose, with the compiler $1: the
# codec's headers (and the contract's) from C++17, the reference host's from
# C++20. Eight compiles at a time.
headers_compile() {
  local compiler=$1 header std standards running=0 failed=0
  for header in $(cd "$(pkg-config --variable=includedir quillon-xpm)" && ls quillon-xpm/*/*.h); do
    case $header in
      quillon-xpm/codec/* | quillon-xpm/color/* | quillon-xpm/host/quillon_kernel.h) standards="17 20 23" ;;
      *) standards="20 23" ;;
    esac
    for std in $standards; do
      if [ "$running" -ge 8 ]; then
        wait -n || failed=1
        running=$((running - 1))
      fi
      echo "#include <$header>" | "$compiler" -std=c++$std -Wall -Wextra -Wpedantic -Werror \
        -fsyntax-only -x c++ - $(pkg-config --cflags quillon-xpm) ||
        { echo "$header does not compile alone in C++$std" >&2; exit 1; } &
      running=$((running + 1))
    done
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" -eq 0 ] || fail "a header does not compile alone with $compiler"
  echo "every installed header compiles alone with $compiler"
}

# The reference host's headers that a host with a KernelStream of its own may
# include (docs/embedding.md lists them): those that do not define it. Every other
# header of the reference host does, and cannot stand beside such a host's.
own_stream_headers="bitmap.h pixel_layout.h quillon_kernel.h row_io.h wide_name.h"
own_stream() {
  local compiler=$1 header name
  for header in "$(pkg-config --variable=includedir quillon-xpm)"/quillon-xpm/host/*.h; do
    name=$(basename "$header")
    printf '%s\n' "namespace Quillon::Kernel::Codecs { struct KernelStream { int own; }; }" \
      "#include <quillon-xpm/host/$name>" >own_stream.cc
    if "$compiler" -std=c++20 -fsyntax-only own_stream.cc $(pkg-config --cflags quillon-xpm) 2>/dev/null; then
      grep -qw "$name" <<<"$own_stream_headers" || fail "$name is not listed but leaves KernelStream alone"
    else
      grep -qw "$name" <<<"$own_stream_headers" && fail "$name is listed but clashes with a host's KernelStream"
    fi
  done
  echo "a host's own KernelStream stands beside $own_stream_headers"
}

# Whether a program is linked against the shared module (needs it by SONAME).
needs_module() {
  readelf -d "$1" | grep -q 'NEEDED.*\[libquillon-xpm\.so\.1\]'
}

# The sample hosts must report the same, line for line.
same_reports() {
  local first=$1
  shift
  for other in "$@"; do
    diff -u "$first" "$other" || fail "$other differs from $first"
  done
  cat "$first"
}

# The hosts of tests/consumer/CMakeLists.txt, built in ./build against the
# package found through CMAKE_PREFIX_PATH ($1, its libraries in $2), each run.
cmake_hosts() {
  local prefix=$1 libdir=$2
  cmake -S . -B build -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build build
  build/my_host_static
  build/my_host_shared
  needs_module build/my_host_shared || fail "my_host_shared does not link the module"
  needs_module build/my_host_static && fail "my_host_static links the module"
  needs_module build/samples_dlopen && fail "samples_dlopen links the module"
  build/samples_static samples/*.xpm >static.txt
  build/samples_shared samples/*.xpm >shared.txt
  build/samples_dlopen "$libdir/libquillon-xpm.so.1" samples/*.xpm >dlopen.txt
  same_reports static.txt shared.txt dlopen.txt
  # A file of a few bytes declaring 32767 x 32767 pixels: refused before any
  # bitmap is allocated, and nothing saved.
  printf '/* XPM */\n"32767 32767 2 1",\n"a c #000000",\n"b c #FFFFFF",\n' >huge.xpm
  local status=0
  build/samples_static huge.xpm >huge.txt || status=$?
  [ "$status" = 1 ] || fail "samples_static huge.xpm: exit status $status"
  grep -q '; refused: no bitmap for what the file can hold$' huge.txt ||
    fail "samples_static huge.xpm: $(cat huge.txt)"
}

# Modules the dlopen host must refuse, each with exit status 1 and its own
# message, before it creates a codec: $1 is the host.
refused_modules() {
  local host=$1 module expected message status
  mkfifo fifo.so
  echo "not a library" >text.so
  echo 'extern "C" int Unrelated() { return 0; }' >no_entry.cc
  cat >other_major.cc <<'SOURCE'
extern "C" unsigned QuillonXpmVersion() noexcept { return 20000; }
extern "C" void* QuillonXpmCreateCodec() noexcept { return nullptr; }
extern "C" void QuillonXpmDestroyCodec(void*) noexcept {}
SOURCE
  "$CXX" -shared -fPIC -o no_entry.so no_entry.cc
  "$CXX" -shared -fPIC -o other_major.so other_major.cc
  while IFS='|' read -r module expected; do
    status=0
    message=$("$host" "$module" samples/ball-none.xpm 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 1 ] || fail "$module: exit status $status, not 1"
    grep -qF -- "$expected" <<<"$message" || fail "$module: '$message' does not say '$expected'"
    echo "$module refused: $message"
  done <<'CASES'
./fifo.so|not a regular file
./missing.so|No such file or directory
libquillon-xpm-missing.so.1|libquillon-xpm-missing.so.1: cannot open shared object file
./text.so|file too short
./no_entry.so|not the XPM codec module
./other_major.so|version 20000, this host needs 1.x
CASES
}

# The project's files (those git knows, as they stand, and new ones it does
# not ignore), copied into $1, as a clean checkout would hold them.
copy_sources() {
  local file
  if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "$src/$file" ]; then printf '%s\0' "$file"; fi
      done | tar -C "$src" --null -T - -cf - | tar -C "$1" -xf -
  else
    tar -C "$src" --exclude='./build*' --exclude=./out -cf - . | tar -C "$1" -xf -
  fi
}

# The Debian packages, built in the current folder (the sources) into
# its parent, the Debian way: with dpkg-buildflags' flags and the default
# compiler and generator, whatever this build's are.
build_packages() {
  unset CXXFLAGS CXX CMAKE_GENERATOR
  dpkg-buildpackage -b -us -uc
}

# Package $1 holds each of the paths after it, and nothing named libxpm_*.
check_package() {
  local deb=$1 contents path
  shift
  dpkg-deb --field "$deb" Package Version Architecture Depends
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for path in "$@"; do
    grep -qx "\./$path" <<<"$contents" || fail "$deb has no /$path"
  done
  grep -q '/libxpm_' <<<"$contents" && fail "$deb installs a libxpm_ library"
  return 0
}

# The loader package installed with apt from the folder $1 beside Debian's
# own XPM loader, as a user installs it: the loader cache that gdk-pixbuf's
# trigger rewrites names it, and it is the one that answers for
# gdk-pixbuf-thumbnailer and for a GTK program (tests/consumer/gtk_image.py,
# in a window on Xvfb): "light goldenrod" comes out as X11's (238, 221, 130)
# and "None" transparent. Removing the package gives XPM files back to
# Debian's loader. Only as root, since it changes the system; what it
# installed is removed again however the step ends.
pixbuf_apt_remove() {
  apt-get remove -y -q -o DPkg::Lock::Timeout=600 "${pixbuf_apt_installed[@]}" >/dev/null || true
}
pixbuf_apt() {
  local debs=$1 cache package
  # The system's gdk-pixbuf, not the unpacked tree's pkg-config files.
  cache=$(env -u PKG_CONFIG_SYSROOT_DIR -u PKG_CONFIG_PATH \
    pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
  [ -e "$(dirname "$cache")/loaders/libpixbufloader-xpm.so" ] || fail "Debian's XPM loader is not installed"
  pixbuf_apt_installed=(quillon-xpm-pixbuf-loader)
  dpkg-query -W -f='${Status}' libquillon-xpm1 2>/dev/null | grep -q "install ok installed" ||
    pixbuf_apt_installed+=(libquillon-xpm1)
  trap pixbuf_apt_remove EXIT
  apt-get install -y -q -o DPkg::Lock::Timeout=600 "$debs"/libquillon-xpm1_*.deb \
    "$debs"/quillon-xpm-pixbuf-loader_*.deb
  grep -q '/libpixbufloader-xpm_quillon\.so"$' "$cache" || fail "$cache does not name the module"
  printf '%s\n' '/* XPM */' 'static char *gold[] = {' '"2 1 2 1",' '"a c light goldenrod",' \
    '"b c None",' '"ab"};' >gold.xpm
  gdk-pixbuf-thumbnailer -s 2 gold.xpm gold.png
  [ "$(convert gold.png -format '%[pixel:p{0,0}]' info:)" = "srgba(238,221,130,1)" ] ||
    fail "the thumbnailer's pixel is $(convert gold.png -format '%[pixel:p{0,0}]' info:)"
  echo "gdk-pixbuf-thumbnailer: light goldenrod through the module"
  [ "$(xvfb-run -a /usr/bin/python3 "$src/tests/consumer/gtk_image.py" gold.xpm)" = \
    "2 1 True 238 221 130 255 0 0 0 0" ] || fail "the GTK program does not show X11's light goldenrod"
  echo "a GTK program: light goldenrod and None through the module"
  pixbuf_apt_remove
  trap - EXIT
  if grep -q 'libpixbufloader-xpm_quillon' "$cache"; then fail "$cache still names the module"; fi
  echo "removed: $cache names Debian's XPM loader alone"
}

# The hosts built with pkg-config (found through PKG_CONFIG_PATH) by one
# compiler, $1 (g++ or clang++): every header alone, my_host in C++17, C++20
# and C++23 on the shared module and on the static library, and the sample
# hosts on the reference host, loading the module and linked statically.
pkg_config_hosts() {
  local compiler=$1 std
  libdir=$(pkg-config --variable=libdir quillon-xpm)
  pkg-config --cflags quillon-xpm | grep -q -- -std= && fail "the Cflags name a language level"
  case $compiler in
    g++) g++() { command g++ $flags -I"$work" "$@"; } ;;
    # From here on, the guides' commands written with g++ run with clang++.
    clang++) g++() { clang++ "$@"; } ;;
    *) fail "no such compiler: $compiler" ;;
  esac
  headers_compile "$compiler"
  own_stream "$compiler"
  g++ -std=c++17 -o my_host my_host.cc $(pkg-config --cflags --libs quillon-xpm) -Wl,-rpath,"$libdir"
  needs_module my_host || fail "my_host does not link the module"
  ./my_host
  g++ -std=c++17 -o my_host my_host.cc $(pkg-config --cflags --libs quillon-xpm-static)
  needs_module my_host && fail "my_host links the module"
  ./my_host
  # The host's own later language level stands.
  for std in c++20 c++23; do
    g++ -std=$std -o my_host my_host.cc $(pkg-config --cflags --libs quillon-xpm) -Wl,-rpath,"$libdir"
    ./my_host
  done
  g++ -std=c++20 -o samples_dlopen samples_report.cc dlopen_host.cc $(pkg-config --cflags --libs quillon-xpm-host) -ldl
  g++ -std=c++20 -o samples_static samples_report.cc linked_host.cc $(pkg-config --cflags --libs quillon-xpm-host quillon-xpm-static)
  needs_module samples_dlopen && fail "samples_dlopen links the module"
  ./samples_dlopen "$libdir/libquillon-xpm.so.1" samples/*.xpm >dlopen.txt
  ./samples_static samples/*.xpm >static.txt
  same_reports static.txt dlopen.txt
  # The module by its name, as dlopen takes one, found by the loader.
  (
    export LD_LIBRARY_PATH="$libdir"
    ./samples_dlopen libquillon-xpm.so.1 samples/*.xpm >by_name.txt
  )
  same_reports static.txt by_name.txt
  # The README's host of a few lines: its copy loads as the sample does.
  g++ -std=c++20 -o xpm_copy xpm_copy.cc $(pkg-config --cflags --libs quillon-xpm-host quillon-xpm-static)
  ./xpm_copy samples/ball-none.xpm copy.xpm >copy.txt
  [ "$(cat copy.txt)" = "32 x 32, 8 bits: copied" ] || fail "xpm_copy says: $(cat copy.txt)"
  cmp samples/ball-none.xpm copy.xpm >/dev/null && fail "xpm_copy copied the file's bytes, not its image"
  ./samples_static copy.xpm samples/ball-none.xpm | sed 's/^[^:]*: //' | uniq | wc -l | grep -qx 1 ||
    fail "xpm_copy's copy does not load as the sample does"
}

# The Python $1 opens samples/tiles-2cpp.xpm through the Pillow plugin and
# saves it again, with nothing set in the environment; it prints what it read
# back, $icon_read_back when all went well.
icon_read_back="XPM (64, 48) P True"
icon_round_trip() {
  (cd samples && env -i PATH=/usr/bin:/bin "$1" -c '
import quillon_xpm
from PIL import Image
im = Image.open("tiles-2cpp.xpm")
im.save("saved.xpm")
back = Image.open("saved.xpm")
print(back.format, back.size, back.mode,
      list(back.convert("RGB").getdata()) == list(im.convert("RGB").getdata()))
')
}

# python3-quillon-xpm installed with apt from the packages in $1, as a user
# installs it (with libquillon-xpm1, and python3-pil from Debian): Debian's
# python3 opens an icon and saves it again with nothing set in the
# environment. Packages of these names installed before are left as the
# build's; the others are removed again. One such install on the machine at
# a time.
python_installed() {
  local debs=$1 sudo_cmd=() package before=() output
  if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || { echo "python3-quillon-xpm: not installed (needs root)"; return 0; }
    sudo_cmd=(sudo -n)
  fi
  exec 9>"${TMPDIR:-/tmp}/quillon-xpm-apt.lock"
  flock 9
  for package in libquillon-xpm1 python3-quillon-xpm; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" &&
      before+=("$package")
  done
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "./$debs"/libquillon-xpm1_*.deb "./$debs"/python3-quillon-xpm_*.deb \
    >apt-install.log 2>&1 || { cat apt-install.log; fail "apt-get install of python3-quillon-xpm failed"; }
  output=$(icon_round_trip /usr/bin/python3 2>&1) || true
  for package in python3-quillon-xpm libquillon-xpm1; do
    grep -qx "$package" <(printf '%s\n' "${before[@]}") ||
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq \
        -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1
  done
  exec 9>&-
  [ "$output" = "$icon_read_back" ] || fail "python3 with the installed package: $output"
  echo "python3-quillon-xpm installed with apt: opened and saved tiles-2cpp.xpm"
}

case $step in
  install)
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix"
    # Every header of the reference host is installed with it, all under
    # include/quillon-xpm/.
    diff <(cd "$src/host" && ls -- *.h) <(cd "$prefix/include/quillon-xpm/host" && ls -- *.h) ||
      fail "the installed host/ headers differ from the source's"
    [ "$(ls "$prefix/include")" = quillon-xpm ] || fail "include/ holds more than quillon-xpm/"
    # The libraries by the project's name, and nothing else (but for the
    # gdk-pixbuf loader module, in gdk-pixbuf's folder when it is built, and
    # the Python package, when it is built); the CMake package's three
    # targets.
    if [ -d "$prefix/lib/gdk-pixbuf-2.0" ]; then
      [ "$(cd "$prefix/lib/gdk-pixbuf-2.0" && ls -- */loaders/*)" = \
        "$(ls "$prefix"/lib/gdk-pixbuf-2.0/*/loaders/libpixbufloader-xpm_quillon.so | sed "s|^$prefix/lib/gdk-pixbuf-2.0/||")" ] ||
        fail "lib/gdk-pixbuf-2.0/ holds more than the loader module"
    fi
    if [ -d "$build/python/quillon_xpm" ]; then
      [ -f "$prefix/lib/python3/dist-packages/quillon_xpm/__init__.py" ] ||
        fail "the Python package is not installed"
    fi
    diff <(cd "$prefix/lib" && ls | grep -vx -e gdk-pixbuf-2.0 -e python3) - <<'LIST' || fail "lib/ holds other files"
cmake
libquillon-xpm-host.a
libquillon-xpm.a
libquillon-xpm.so
libquillon-xpm.so.1
libquillon-xpm.so.1.2.0
pkgconfig
LIST
    diff <(sed -n 's/^add_library(\([^ ]*\) .*/\1/p' "$prefix"/lib/cmake/QuillonXpm/QuillonXpmTargets.cmake | sort) \
      <(printf '%s\n' Quillon::quillon-xpm Quillon::quillon-xpm-host Quillon::quillon-xpm-static) ||
      fail "the CMake package exports other targets"
    ;;

  cmake)
    fresh_work
    cmake_hosts "$prefix" "$prefix/lib"
    refused_modules build/samples_dlopen
    ;;

  pkg-config)
    fresh_work
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    pkg_config_hosts "$2"
    ;;

  xpmconv)
    reference=$2
    fresh_work
    cmake -S tools -B build-xpmconv -DCMAKE_PREFIX_PATH="$prefix"
    cmake --build build-xpmconv
    build-xpmconv/xpmconv info samples/ball-none.xpm
    outside=build-xpmconv/xpmconv
    [ "$("$outside" --version)" = "$("$reference" --version)" ] || fail "--version differs"
    for file in samples/*.xpm; do
      name=$(basename "$file" .xpm)
      diff <("$outside" info --json "$file") <("$reference" info --json "$file") ||
        fail "$name: info differs"
      "$outside" to-png "$file" "$name.outside.png"
      "$reference" to-png "$file" "$name.reference.png"
      cmp "$name.outside.png" "$name.reference.png" || fail "$name: to-png differs"
      "$outside" from-png "$name.outside.png" "$name.outside.xpm"
      "$reference" from-png "$name.reference.png" "$name.reference.xpm"
      cmp "$name.outside.xpm" "$name.reference.xpm" || fail "$name: from-png differs"
      echo "$name: info, to-png and from-png as the build's xpmconv"
    done
    ;;

  deb)
    fresh_work
    root=$work/root
    # The packages the release build needs (scripts/install_deps.sh
    # --build-only) are all build dependencies of the Debian packages.
    needed=$(sed -n 's/^ *--build-only) packages=(\(.*\)) ;;$/\1/p' "$src/scripts/install_deps.sh")
    [ -n "$needed" ] || fail "no --build-only list in scripts/install_deps.sh"
    declared=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | grep -o '[a-z0-9][a-z0-9.+-]*' )
    for package in $needed; do
      [ "$package" = g++ ] && continue  # build-essential
      grep -qx -- "$package" <<<"$declared" || fail "debian/control does not build-depend on $package"
    done
    # Two builds of the same sources, each in a folder of its own whose path
    # holds a blank, as a user's may: their packages must be the same byte
    # for byte. "first" and "second" name the two folders from here on.
    export DEB_BUILD_OPTIONS="parallel=$(($(nproc) < 8 ? $(nproc) : 8))"
    for copy in first second; do
      mkdir -p "$copy build/quillon-xpm"
      ln -s "$copy build" "$copy"
      copy_sources "$copy build/quillon-xpm"
      (cd "$copy build/quillon-xpm" && build_packages) >"$copy/build.log" 2>&1 ||
        { cat "$copy/build.log"; fail "dpkg-buildpackage failed ($copy build)"; }
    done
    cd first/quillon-xpm
    lintian --version
    lintian --fail-on error,warning --display-info ../quillon-xpm_*.changes
    echo "lintian: no error or warning"
    # The README's install command, as apt would carry it out (simulated: the
    # tests install nothing into the system).
    apt() { [ "$1" = install ] || fail "apt $1"; shift; command apt-get install --simulate "$@"; }
    apt install ../xpmconv_*.deb ../libquillon-xpm1_*.deb ../libquillon-xpm-dev_*.deb
    dpkg -x ../libquillon-xpm1_*.deb "$root"
    dpkg -x ../libquillon-xpm-dev_*.deb "$root"
    dpkg -x ../xpmconv_*.deb "$root"
    dpkg -x ../quillon-xpm-pixbuf-loader_*.deb "$root"
    cd "$work"
    debs=$(cd first && ls -- *.deb)
    [ "$(ls second/*.deb | wc -l)" -eq "$(wc -l <<<"$debs")" ] || fail "the builds made other packages"
    for deb in $debs; do
      cmp "first/$deb" "second/$deb" || fail "$deb differs between two builds"
    done
    echo "two builds, the same bytes:" $debs
    arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    lib=usr/lib/$arch
    check_package first/libquillon-xpm1_*.deb "$lib/libquillon-xpm.so.1.2.0" "$lib/libquillon-xpm.so.1" \
      usr/share/doc/libquillon-xpm1/copyright usr/share/doc/libquillon-xpm1/changelog.gz \
      usr/share/doc/libquillon-xpm1/NEWS.md.gz
    check_package first/libquillon-xpm-dev_*.deb "$lib/libquillon-xpm.so" "$lib/libquillon-xpm.a" \
      "$lib/libquillon-xpm-host.a" usr/include/quillon-xpm/codec/codec.h \
      usr/include/quillon-xpm/codec/module.h usr/include/quillon-xpm/codec/version.h \
      usr/include/quillon-xpm/host/quillon_kernel.h usr/include/quillon-xpm/host/row_io.h \
      usr/include/quillon-xpm/color/color_parser.h "$lib/cmake/QuillonXpm/QuillonXpmConfig.cmake" \
      "$lib/pkgconfig/quillon-xpm.pc" "$lib/pkgconfig/quillon-xpm-static.pc" \
      "$lib/pkgconfig/quillon-xpm-host.pc"
    check_package first/xpmconv_*.deb usr/bin/xpmconv usr/share/man/man1/xpmconv.1.gz \
      usr/share/doc/xpmconv/NEWS.md.gz
    python_dir=usr/lib/python3/dist-packages/quillon_xpm
    ext_suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
    check_package first/python3-quillon-xpm_*.deb "$python_dir/__init__.py" "$python_dir/plugin.py" \
      "$python_dir/_codec$ext_suffix"
    check_package first/quillon-xpm-pixbuf-loader_*.deb \
      "$lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-xpm_quillon.so" \
      usr/share/doc/quillon-xpm-pixbuf-loader/copyright
    dpkg-deb --field first/quillon-xpm-pixbuf-loader_*.deb Depends | grep -q 'libquillon-xpm1 (>= 1.2.0)' ||
      fail "quillon-xpm-pixbuf-loader does not depend on libquillon-xpm1 1.2"
    # The pkg-config files name /usr, so that pkg-config leaves it out.
    dpkg-deb --fsys-tarfile first/libquillon-xpm-dev_*.deb |
      tar -xOf - "./$lib/pkgconfig/quillon-xpm.pc" | grep -qx 'prefix=/usr' ||
      fail "quillon-xpm.pc does not name the prefix /usr"
    version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
    dpkg-deb --field first/libquillon-xpm-dev_*.deb Depends | grep -qxF "libquillon-xpm1 (= $version)" ||
      fail "libquillon-xpm-dev does not depend on its own libquillon-xpm1"
    # The Pillow plugin uses the C++ codec of version 1.1: its options go to
    # Codec's constructor, and a 1.1 library reads without the bits it lacks.
    dpkg-deb --field first/python3-quillon-xpm_*.deb Depends | grep -q 'libquillon-xpm1 (>= 1.1.0)' ||
      fail "python3-quillon-xpm does not depend on libquillon-xpm1 1.1"
    # The manual page is whole, and the packaged xpmconv runs.
    zcat "$root/usr/share/man/man1/xpmconv.1.gz" | grep -q '^\.SH SYNOPSIS' || fail "man page"
    # Its date is the changelog's (SOURCE_DATE_EPOCH), not the build's.
    changelog_month=$(LC_ALL=C date -u -d "@$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)" '+%B %Y')
    zcat "$root/usr/share/man/man1/xpmconv.1.gz" | grep -q "^\.TH XPMCONV \"1\" \"$changelog_month\"" ||
      fail "the manual page is not dated $changelog_month"
    # help2man takes --help's "Usage:" line for the synopsis, not the description.
    if zcat "$root/usr/share/man/man1/xpmconv.1.gz" | grep -i '^usage:' >/dev/null; then
      fail "the manual page's description repeats the usage line"
    fi
    "$root/usr/bin/xpmconv" info samples/ball-none.xpm
    python_installed first
    # xpmconv from tools/ alone against the unpacked tree (the static library
    # and the color parser's header come from libquillon-xpm-dev) answers as
    # the packaged one.
    cmake -S tools -B build-xpmconv -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
    cmake --build build-xpmconv >/dev/null
    for file in samples/*.xpm; do
      diff <(build-xpmconv/xpmconv info --json "$file") <("$root/usr/bin/xpmconv" info --json "$file") ||
        fail "$file: xpmconv built against the packages answers otherwise"
    done
    # Hosts against the unpacked tree, through CMake and through pkg-config.
    cmake_hosts "$root/usr" "$root/$lib"
    export PKG_CONFIG_PATH="$root/$lib/pkgconfig"
    export PKG_CONFIG_SYSROOT_DIR="$root"
    pkg_config_hosts g++
    pkg_config_hosts clang++
    if [ "$(id -u)" -eq 0 ]; then
      pixbuf_apt "$work/first"
    else
      echo "the loader package's apt install is left out: not root"
    fi
    ;;

  pip)
    # As docs/python.md says: a virtual environment that sees Debian's Pillow
    # and setuptools, and pip offline with no build isolation, from a copy of
    # the checkout's python/ folder; once against the installed library, found
    # by pkg-config, once against the build folder's. Each opens an icon and
    # saves it again. Debian's python3, whatever else PATH holds.
    fresh_work
    cp -r "$src/python" python
    python3() { /usr/bin/python3 "$@"; }
    for way in installed built; do
      rm -rf venv
      python3 -m venv --system-site-packages venv
      if [ "$way" = installed ]; then
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig" venv/bin/pip install --no-build-isolation ./python
      else
        QUILLON_XPM_BUILD="$build" venv/bin/pip install --no-build-isolation ./python
      fi
      output=$(icon_round_trip "$work/venv/bin/python")
      [ "$output" = "$icon_read_back" ] || fail "pip install against the $way library: $output"
      echo "pip install against the $way library: opened and saved tiles-2cpp.xpm"
    done
    ;;

  *) fail "no such step" ;;
esac
