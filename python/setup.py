# SPDX-License-Identifier: MIT
"""Builds quillon_xpm's extension against the codec, for pip:

    pip install --no-build-isolation python/

finds an installed codec through pkg-config (quillon-xpm and
quillon-xpm-host: Debian's libquillon-xpm-dev, or an install made with
cmake --install, PKG_CONFIG_PATH naming its lib/pkgconfig), or, with
QUILLON_XPM_BUILD set to a CMake build folder of the project, links the
static libraries built there. Debian's pybind11-dev gives the headers."""

import os
import shlex
import subprocess

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
# The sources name each other from the project's top folder ("python/src/...").
TOP = os.path.dirname(HERE)
SOURCES = [os.path.join("src", name) for name in
           ("module.cc", "probe.cc", "load.cc", "save.cc", "failure_text.cc")]


def pkg_config(*args):
    command = ["pkg-config", *args, "quillon-xpm", "quillon-xpm-host"]
    try:
        return shlex.split(subprocess.run(command, check=True, capture_output=True,
                                          text=True).stdout)
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(
            "quillon_xpm: the codec was not found: install libquillon-xpm-dev, set "
            "PKG_CONFIG_PATH to an installed codec's lib/pkgconfig, or QUILLON_XPM_BUILD "
            f"to a build folder of the project ({error})") from error


def codec_options():
    build = os.environ.get("QUILLON_XPM_BUILD")
    if build:
        build = os.path.abspath(build)
        return {
            "include_dirs": [os.path.join(build, "include")],
            "extra_objects": [os.path.join(build, "host", "libquillon-xpm-host.a"),
                              os.path.join(build, "codec", "libquillon-xpm.a")],
        }
    flags = pkg_config("--cflags", "--libs")
    libdir = [os.path.normpath(d) for d in pkg_config("--variable=libdir")[:1]]
    return {
        "extra_compile_args": [f for f in flags if not f.startswith(("-l", "-L"))],
        "library_dirs": [f[2:] for f in flags if f.startswith("-L")],
        "libraries": [f[2:] for f in flags if f.startswith("-l")],
        # An install outside the system's folders is found from the extension.
        "runtime_library_dirs": [d for d in libdir if not d.startswith(("/usr/lib", "/lib"))],
    }


options = codec_options()
extension = Extension(
    "quillon_xpm._codec",
    sources=SOURCES,
    include_dirs=[TOP] + options.get("include_dirs", []),
    extra_compile_args=["-std=c++20", "-fvisibility=hidden"] + options.get("extra_compile_args", []),
    extra_objects=options.get("extra_objects", []),
    library_dirs=options.get("library_dirs", []),
    libraries=options.get("libraries", []),
    runtime_library_dirs=options.get("runtime_library_dirs", []),
    language="c++",
)

setup(ext_modules=[extension])
