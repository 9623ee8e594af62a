# SPDX-License-Identifier: MIT
"""What independent XPM readers make of a file: libXpm (through ctypes, its
colors resolved as X11 resolves them, from rgb.txt), ImageMagick's convert,
and xpmconv, the codec's command-line host. Each gives an image as
(width, height, pixels), a pixel being (red, green, blue) or None where the
file says "None"."""

import ctypes
import ctypes.util
import functools
import os
import shutil
import subprocess


class _XpmColor(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in
                ("string", "symbolic", "m_color", "g4_color", "g_color", "c_color")]


class _XpmImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint), ("height", ctypes.c_uint), ("cpp", ctypes.c_uint),
                ("ncolors", ctypes.c_uint), ("colorTable", ctypes.POINTER(_XpmColor)),
                ("data", ctypes.POINTER(ctypes.c_uint))]


@functools.lru_cache(maxsize=None)
def _libxpm():
    name = ctypes.util.find_library("Xpm")
    if name is None:
        return None
    library = ctypes.CDLL(name)
    library.XpmReadFileToXpmImage.argtypes = [ctypes.c_char_p, ctypes.POINTER(_XpmImage),
                                              ctypes.c_void_p]
    library.XpmReadFileToXpmImage.restype = ctypes.c_int
    library.XpmFreeXpmImage.argtypes = [ctypes.POINTER(_XpmImage)]
    return library


def have_libxpm():
    return _libxpm() is not None


@functools.lru_cache(maxsize=None)
def _x11_colors():
    """X11's color database: lower-case names without blanks to (r, g, b)."""
    colors = {}
    for path in ("/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"):
        if os.path.exists(path):
            with open(path, encoding="latin-1") as lines:
                for line in lines:
                    fields = line.split()
                    if len(fields) >= 4 and not line.startswith("!"):
                        name = "".join(fields[3:]).lower()
                        colors.setdefault(name, tuple(int(v) for v in fields[:3]))
            break
    return colors


def x11_color(spec):
    """An XPM color as X11 parses it, (r, g, b) 8 bits a channel, None for
    "None", or False when X11 would not know it."""
    text = spec.strip()
    if text.lower() == "none":
        return None
    if text.startswith("#"):
        digits = text[1:]
        if len(digits) not in (3, 6, 9, 12) or any(c not in "0123456789abcdefABCDEF" for c in digits):
            return False
        n = len(digits) // 3
        # X11 takes each field as the high bits of 16; the screen the top 8.
        return tuple((int(digits[i * n:(i + 1) * n], 16) << (16 - 4 * n)) >> 8 for i in range(3))
    return _x11_colors().get("".join(text.split()).lower(), False)


def read_with_libxpm(path):
    """The image as libXpm reads it, or None when libXpm or X11 refuse it."""
    library = _libxpm()
    image = _XpmImage()
    if library.XpmReadFileToXpmImage(os.fsencode(path), ctypes.byref(image), None) != 0:
        return None
    try:
        table = []
        for i in range(image.ncolors):
            entry = image.colorTable[i]
            spec = next((s for s in (entry.c_color, entry.g_color, entry.g4_color, entry.m_color)
                         if s), None)
            color = x11_color(spec.decode("latin-1")) if spec else False
            if color is False:
                return None
            table.append(color)
        count = image.width * image.height
        indices = (ctypes.c_uint * count).from_address(ctypes.addressof(image.data.contents))
        pixels = [table[i] for i in indices]
        return image.width, image.height, pixels
    finally:
        library.XpmFreeXpmImage(ctypes.byref(image))


def tool_env():
    """The environment for other programs: without the sanitizer runtime
    that a sanitizer build preloads into the interpreter."""
    env = dict(os.environ)
    if env.get("XPM_PRELOAD"):
        env.pop("LD_PRELOAD", None)
    return env


def have_imagemagick():
    return shutil.which("convert") is not None and shutil.which("identify") is not None


def read_with_imagemagick(path):
    """The image as ImageMagick reads it, alpha 0 taken for "None"."""
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                          capture_output=True, env=tool_env()).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], check=True,
                          capture_output=True, env=tool_env()).stdout
    pixels = [None if data[i + 3] == 0 else tuple(data[i:i + 3]) for i in range(0, len(data), 4)]
    return width, height, pixels


def xpmconv():
    return os.environ.get("XPMCONV") or shutil.which("xpmconv")


def pixels_of(im):
    """A Pillow image's pixels as the readers above give them."""
    im.load()  # an XPM file's transparency is known once it is loaded
    if im.mode == "P":
        transparency = im.info.get("transparency")
        rgb = im.convert("RGB")
        indices = list(im.getdata())
        colors = list(rgb.getdata())
        if isinstance(transparency, int):
            return [None if i == transparency else c for i, c in zip(indices, colors)]
        if isinstance(transparency, bytes):
            return [None if transparency[i] == 0 else c for i, c in zip(indices, colors)]
        return colors
    if im.mode == "RGBA":
        return [None if p[3] == 0 else p[:3] for p in im.getdata()]
    return list(im.convert("RGB").getdata())
