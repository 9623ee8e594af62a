# SPDX-License-Identifier: MIT
"""Shared fixtures: small XPM files drawn here, and real icons from Debian's
packages, fetched with apt-get download once per build (the folder in
XPM_PY_CACHE, else a temporary one) and never kept in the project."""

import fcntl
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import peers  # noqa: E402
import quillon_xpm  # noqa: E402,F401  (registers the plugin)

# Packages of many small XPM icons, drawn by many hands.
ICON_PACKAGES = ("fvwm-icons", "icewm-common")


def xpm(values, colors, rows, name="image"):
    """An XPM file's bytes from its values line, color lines and rows."""
    lines = [f'"{values}"'] + [f'"{c}"' for c in colors] + [f'"{r}"' for r in rows]
    return (f"/* XPM */\nstatic char *{name}[] = {{\n" + ",\n".join(lines) + "};\n").encode()


# Pixel codes: printable ASCII but for the quote and the backslash.
CODES = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')


def many_colors(count, side=32):
    """A file of `count` colors at 2 characters a pixel, each used."""
    codes = [CODES[i % len(CODES)] + CODES[i // len(CODES)] for i in range(count)]
    colors = [f"{code} c #{(i * 37) % 256:02X}{(i * 11) % 256:02X}{i % 256:02X}"
              for i, code in enumerate(codes)]
    rows = ["".join(codes[(y * side + x) % count] for x in range(side)) for y in range(side)]
    return xpm(f"{side} {side} {count} 2", colors, rows)


@pytest.fixture(scope="session")
def cache_dir(tmp_path_factory):
    folder = os.environ.get("XPM_PY_CACHE")
    if folder:
        path = pathlib.Path(folder)
        path.mkdir(parents=True, exist_ok=True)
        return path
    return tmp_path_factory.mktemp("cache")


@pytest.fixture(scope="session")
def debian_icons(cache_dir):
    """Every .xpm file of ICON_PACKAGES, in name order; skips without them."""
    root = cache_dir / "icons"
    with open(cache_dir / "icons.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        done = root / ".unpacked"
        if not done.exists():
            debs = cache_dir / "debs"
            debs.mkdir(exist_ok=True)
            fetched = subprocess.run(["apt-get", "download", *ICON_PACKAGES], cwd=debs,
                                     capture_output=True, text=True, env=peers.tool_env())
            if fetched.returncode != 0:
                pytest.skip(f"apt-get download failed: {fetched.stderr.strip()[-200:]}")
            root.mkdir(exist_ok=True)
            for deb in sorted(debs.glob("*.deb")):
                subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True,
                               env=peers.tool_env())
            shutil.rmtree(debs)
            done.touch()
    files = sorted(p for p in root.rglob("*.xpm") if p.is_file())
    if not files:
        pytest.skip("the packages hold no XPM files")
    return files

