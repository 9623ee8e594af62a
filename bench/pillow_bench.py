#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Pillow plugin's speed, side by side in one run:

1. Image.open(f).load() on real icons (Debian's fvwm-icons and icewm-common,
   downloaded with apt-get and unpacked with dpkg-deb) that Pillow 9.4 reads
   by itself: the plugin beside Pillow's own XPM reader.
2. A 2048 x 2048 file at 2 characters a pixel (256 colors, drawn here): the
   plugin's Image.open(f).load() beside ImageMagick's `convert f.xpm png:-`
   (a whole process, as a user would convert the file) and beside
   `xpmconv to-png f.xpm -` when xpmconv is given.
3. What opening costs: Image.open(f) on the 2048 x 2048 file beside the same
   on a 1 x 1 file (the pixels wait for load(), so the two cost the same),
   beside the load that follows, and beside the codec's information request
   alone (quillon_xpm._codec.probe on the file; the rest is Pillow's own).

Each round runs every contender once, in an order reversed every other round;
a figure is the median over the rounds of one contender's time over the
other's in the same round (wall time; a subprocess's includes its start).

    PYTHONPATH=build/python python3 bench/pillow_bench.py [--rounds N] [--xpmconv PATH]

The Python package comes from PYTHONPATH (a build's python/ folder) or from
the installed python3-quillon-xpm; run it with Debian's python3, whose Pillow
is 9.4.
"""

import argparse
import io
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, XpmImagePlugin

import quillon_xpm
from quillon_xpm import _codec

PACKAGES = ("fvwm-icons", "icewm-common")
CODES = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')


def fetch_icons(work):
    debs = work / "debs"
    debs.mkdir()
    subprocess.run(["apt-get", "download", *PACKAGES], cwd=debs, check=True,
                   capture_output=True)
    for deb in sorted(debs.glob("*.deb")):
        subprocess.run(["dpkg-deb", "-x", str(deb), str(work / "icons")], check=True)
    return sorted(p for p in (work / "icons").rglob("*.xpm") if p.is_file())


def pillow_reads(path):
    try:
        XpmImagePlugin.XpmImageFile(str(path)).load()
        return True
    except Exception:  # noqa: BLE001 (any failure: Pillow does not read it)
        return False


def draw_large(path, side=2048, colors=256):
    codes = [CODES[i % len(CODES)] + CODES[i // len(CODES)] for i in range(colors)]
    lines = [f'"{side} {side} {colors} 2"']
    lines += [f'"{c} c #{(i * 37) % 256:02X}{(i * 11) % 256:02X}{i:02X}"'
              for i, c in enumerate(codes)]
    for y in range(side):
        lines.append('"' + "".join(codes[(x * y // 64 + x + y) % colors] for x in range(side)) + '"')
    path.write_text("/* XPM */\nstatic char *large[] = {\n" + ",\n".join(lines) + "};\n")


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def side_by_side(contenders, rounds):
    """{name: [seconds a round]}, each round every contender once."""
    times = {name: [] for name in contenders}
    names = list(contenders)
    for r in range(rounds):
        for name in names if r % 2 == 0 else reversed(names):
            times[name].append(timed(contenders[name]))
    return times


def ratio(times, slow, fast):
    return statistics.median(s / f for s, f in zip(times[slow], times[fast]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--xpmconv", help="an xpmconv to time beside the others")
    args = parser.parse_args()
    print(f"Pillow {Image.__version__}, quillon_xpm on codec {quillon_xpm.codec_version}, "
          f"{args.rounds} rounds")

    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        icons = [p for p in fetch_icons(work) if pillow_reads(p)]
        data = [p.read_bytes() for p in icons]
        print(f"1. {len(icons)} icons that Pillow reads ({sum(map(len, data))} bytes)")

        def ours_icons():
            for d in data:
                Image.open(io.BytesIO(d)).load()

        def pillows_icons():
            for d in data:
                XpmImagePlugin.XpmImageFile(io.BytesIO(d)).load()

        times = side_by_side({"plugin": ours_icons, "pillow": pillows_icons}, args.rounds)
        print(f"   Pillow's reader / the plugin: {ratio(times, 'pillow', 'plugin'):.2f}x "
              f"(plugin {statistics.median(times['plugin']) * 1e6 / len(data):.0f} us an icon)")

        large = work / "large.xpm"
        draw_large(large)
        print(f"2. 2048 x 2048, 256 colors, 2 characters a pixel ({large.stat().st_size} bytes)")
        contenders = {
            "plugin": lambda: Image.open(large).load(),
            "convert": lambda: subprocess.run(["convert", str(large), "png:-"], check=True,
                                              stdout=subprocess.DEVNULL),
        }
        if args.xpmconv:
            contenders["xpmconv"] = lambda: subprocess.run(
                [args.xpmconv, "to-png", str(large), str(work / "large.png")], check=True)
        times = side_by_side(contenders, args.rounds)
        print(f"   convert png:- / the plugin: {ratio(times, 'convert', 'plugin'):.1f}x "
              f"(plugin {statistics.median(times['plugin']):.3f} s)")
        if args.xpmconv:
            print(f"   xpmconv to-png / the plugin: {ratio(times, 'xpmconv', 'plugin'):.1f}x")

        def probe():
            with open(large, "rb") as fp:
                _codec.probe(fp.read)

        tiny = work / "tiny.xpm"
        tiny.write_bytes(b'/* XPM */\nstatic char *tiny[] = {\n"1 1 1 1",\n". c red",\n"."};\n')

        times = side_by_side({"open": lambda: Image.open(large).close(),
                              "open-tiny": lambda: Image.open(tiny).close(), "probe": probe,
                              "load": lambda: Image.open(large).load()}, args.rounds)
        print(f"3. Image.open of the 2048 x 2048 file / of a 1 x 1 file: "
              f"{ratio(times, 'open', 'open-tiny'):.2f}x; load() / Image.open: "
              f"{ratio(times, 'load', 'open'):.0f}x; the information request alone: "
              f"{statistics.median(times['probe']) * 1e6:.0f} us of Image.open's "
              f"{statistics.median(times['open']) * 1e6:.0f} us")


if __name__ == "__main__":
    sys.exit(main())
