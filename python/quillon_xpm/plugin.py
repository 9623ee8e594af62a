# SPDX-License-Identifier: MIT
"""The Pillow plugin: XpmImageFile for opening, _save for saving.

Opening runs the codec's information request, which reads just the start of
the file; load() reads the rest and runs the load, so no byte is read twice.
What opens:
- files of at most 256 colors as mode "P", with their palette and, for the
  entries that are "None", info["transparency"] (an index, or the alpha of
  every entry when more than one is "None");
- files of more colors as "RGBA", or "RGB" when no pixel is "None": the mode
  is "RGBA" from opening and becomes "RGB" at load() for such a file;
- the codec's byte-coded files at 16 and 24 bits as "RGB", at 32 bits as
  "RGBA" (or "RGB", as above).

Saving writes modes 1, L, P, RGB and RGBA (LA and PA through RGBA): a palette
file for at most 256 colors, an ordinary true-color file for more. Keyword
options of save():
- alpha_threshold (0 to 256, default 128): a pixel, or palette entry, of
  alpha below it is written as "None";
- byte_coded (default False): RGB and RGBA images in the codec's byte-coded
  form, which keeps every byte, alpha included, and which only this codec
  reads.
The array name comes from the file's name.

A file whose data ends inside its pixel rows raises OSError at load(), or,
with ImageFile.LOAD_TRUNCATED_IMAGES set, loads with the rows that came and
the rest zero (black, or palette entry 0), as Pillow's own formats do.
"""

import importlib
import os

from PIL import Image, ImageFile, ImagePalette

from quillon_xpm import _codec

FORMAT = "XPM"
_TILE_DECODER = "quillon_xpm"


def _accept(prefix):
    # The codec decides in _open; this only spares it what cannot be XPM: a
    # file starts with "/*" after blanks (spaces and tabs), as far as the
    # prefix shows.
    start = prefix.lstrip(b" \t")[:2]
    return bool(prefix) and b"/*".startswith(start)


def _set_mode(image, mode):
    # Pillow 10.1 made mode a read-only property over _mode.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class XpmImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "X PixMap (Quillon XPM codec)"

    def _open(self):
        header, head = _codec.probe(self.fp.read)
        if header is None:
            msg = "not an XPM file"
            raise SyntaxError(msg)
        width, height, bits = header
        self._size = (width, height)
        _set_mode(self, "P" if bits == 8 else "RGBA" if bits == 32 else "RGB")
        self._xpm_header = header
        self._xpm_head = head
        self.tile = [(_TILE_DECODER, (0, 0, width, height), 0, None)]

    # Why the load failed, said again by every later load(); the tile list is
    # None then, as Pillow has it for an image that cannot be loaded.
    _xpm_failure = "cannot load this image"

    def load(self):
        if self.tile is None:
            raise OSError(self._xpm_failure)
        if self.tile and self.fp is not None:
            self.tile = None
            try:
                self._xpm_load()
                self.tile = []
            except OSError as error:
                self._xpm_failure = str(error)
                raise
            finally:
                if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                    self.fp.close()
                self.fp = None
                self._xpm_head = None
        return Image.Image.load(self)

    def load_read(self, size):
        # Never called by load() above; its presence tells ImageFile.Parser
        # that this plugin decodes no piece on its own, so that the Parser
        # keeps the data and opens the whole file once it has it.
        return self.fp.read(size)

    def _xpm_load(self):
        self.fp.seek(len(self._xpm_head))
        # bytes() of bytes is the same object; a file object may give a bytearray.
        data = self._xpm_head + bytes(self.fp.read())
        mode, rawmode, pixels, palette, alphas = _codec.load(
            data, *self._xpm_header, keep_truncated=ImageFile.LOAD_TRUNCATED_IMAGES)
        _set_mode(self, mode)
        self.im = Image.core.new(mode, self.size)
        self.frombytes(pixels, "raw", rawmode)
        if mode == "P":
            self.palette = ImagePalette.raw("RGB", palette)
            clear = [i for i, alpha in enumerate(alphas) if alpha < 255]
            if len(clear) == 1:
                self.info["transparency"] = clear[0]
            elif clear:
                self.info["transparency"] = alphas


def _palette_of(im):
    """The palette of a P image as red, green, blue, alpha a entry."""
    rgb = im.getpalette("RGB") or []
    count = len(rgb) // 3
    alphas = [255] * count
    if im.palette is not None and im.palette.mode == "RGBA":
        alphas = list(im.getpalette("RGBA")[3::4])
    transparency = im.info.get("transparency")
    if isinstance(transparency, int):
        if 0 <= transparency < count:
            alphas[transparency] = 0
    elif isinstance(transparency, (bytes, bytearray)):
        for i, alpha in enumerate(transparency[:count]):
            alphas[i] = min(alphas[i], alpha)
    entries = bytearray()
    for i in range(count):
        entries += bytes(rgb[3 * i : 3 * i + 3]) + bytes((alphas[i],))
    return bytes(entries)


def _array_name_source(filename):
    """The file's base name as text the extension takes (no lone surrogates)."""
    if not filename:
        return ""
    name = os.path.basename(os.fsdecode(filename))
    return name.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def _save(im, fp, filename):
    threshold = im.encoderinfo.get("alpha_threshold", 128)
    if not isinstance(threshold, int) or not 0 <= threshold <= 256:
        msg = f"alpha_threshold must be an integer from 0 to 256, not {threshold!r}"
        raise ValueError(msg)
    byte_coded = bool(im.encoderinfo.get("byte_coded", False))
    if im.mode in ("1", "L"):
        im = im.convert("L")
        kind, palette = "P", bytes(b for v in range(256) for b in (v, v, v, 255))
    elif im.mode == "P":
        kind, palette = "P", _palette_of(im)
    elif im.mode in ("RGB", "RGBA"):
        kind, palette = im.mode, b""
    elif im.mode in ("LA", "PA"):
        im = im.convert("RGBA")
        kind, palette = "RGBA", b""
    else:
        msg = f"cannot write mode {im.mode} as XPM"
        raise OSError(msg)
    width, height = im.size
    text = _codec.save(im.tobytes(), width, height, kind, palette, threshold,
                       byte_coded, _array_name_source(filename))
    fp.write(text)


def register():
    """Registers the plugin for "XPM", opening and saving.

    Pillow's own XPM plugin is imported first, so that it registers itself
    now and not over this one later: Image.open imports all of Pillow's
    plugins (Image.init()) the first time it meets a file that no registered
    plugin takes, and a module is imported once.
    """
    try:
        importlib.import_module("PIL.XpmImagePlugin")
    except ImportError:  # a Pillow without one: nothing to come first
        pass
    Image.register_open(FORMAT, XpmImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extensions(FORMAT, [".xpm"])
    Image.register_mime(FORMAT, "image/x-xpixmap")
