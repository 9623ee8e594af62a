#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seeds of the from_png and to_png fuzz targets.

from_png: small PNG files drawn here (zlib and the chunk layout, no image
library), each after the option byte the target reads first: palette with
tRNS, 1-bit gray with a tRNS key, gray with alpha, RGB, RGBA, 16-bit RGBA,
Adam7 interlaced, more than 256 colors. to_png: the option byte and the XPM
files of the load target's corpus. Run it again only to change them:

    fuzz/make_png_seeds.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, bit_depth, color_type, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def adam7(width, height, pixel):
    """Rows of each Adam7 pass, `pixel(x, y)` giving a pixel's bytes."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            rows.append(b"".join(pixel(x, y) for x in xs))
    return rows


def seeds():
    rgba = lambda x, y: bytes([x * 40 % 256, y * 50 % 256, (x + y) * 20 % 256, 255 - x * 30 % 256])
    yield "palette-trns", png(4, 3, 8, 3, [bytes([(x + y) % 3 for x in range(4)]) for y in range(3)],
                              chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 178, 192, 220])) +
                              chunk(b"tRNS", bytes([0, 255])))
    yield "gray1-trns-key", png(9, 2, 1, 0, [b"\xa5\x80", b"\x5a\x00"], chunk(b"tRNS", b"\0\1"))
    yield "gray-alpha", png(3, 2, 8, 4, [b"".join(bytes([x * 90, x * 60 + y * 70]) for x in range(3))
                                         for y in range(2)])
    yield "rgb", png(5, 2, 8, 2, [b"".join(rgba(x, y)[:3] for x in range(5)) for y in range(2)])
    yield "rgba", png(5, 3, 8, 6, [b"".join(rgba(x, y) for x in range(5)) for y in range(3)])
    yield "rgba16", png(2, 2, 16, 6, [b"".join(bytes([c, 255 - c]) for x in range(2) for c in rgba(x, y))
                                      for y in range(2)])
    yield "rgba-adam7", png(9, 9, 8, 6, adam7(9, 9, rgba), interlace=1)
    yield "rgb-300-colors", png(20, 15, 8, 2,
                                [b"".join(bytes([x * 12, y * 17, (x * y) % 256]) for x in range(20))
                                 for y in range(15)])


def main():
    folder = os.path.join(HERE, "corpus", "from_png")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        # Option bytes: 0 the default, 6 --depth 32, 8 --background,
        # 0x40 --colors 2, 0xf0 --colors 256 --dither.
        for option in (0, 6, 8, 0x40, 0xf0):
            with open(os.path.join(folder, "%s-%d" % (name, option)), "wb") as out:
                out.write(bytes([option]) + data)
    folder = os.path.join(HERE, "corpus", "to_png")
    os.makedirs(folder, exist_ok=True)
    load = os.path.join(HERE, "corpus", "load")
    for name in sorted(os.listdir(load)):
        if not name.startswith("seed-"):
            continue
        with open(os.path.join(load, name), "rb") as xpm:
            text = xpm.read()
        # 0 the default, 1 --opaque, 2 --transparent red.
        for option in (0, 1, 2):
            with open(os.path.join(folder, "%s-%d" % (name, option)), "wb") as out:
                out.write(bytes([option]) + text)


if __name__ == "__main__":
    main()
