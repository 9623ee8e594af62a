# SPDX-License-Identifier: MIT
"""Hostile input: every file raises an OSError (UnidentifiedImageError being
one) or Pillow's decompression-bomb error, or opens; none crashes (the
sanitizer build runs these too). File objects that misbehave raise their own
errors."""

import io
import pathlib
import random

import pytest
from PIL import Image

from conftest import xpm

ROOT = pathlib.Path(__file__).parents[2]
VALID = xpm("4 3 3 2", ["aa c #FF0000", "bb c None", "cc c navy"],
            ["aabbccaa", "bbccaabb", "ccaabbcc"])


def open_and_load(data):
    """Opens and loads `data`; None on success, else the exception's type."""
    try:
        with Image.open(io.BytesIO(data)) as im:
            im.load()
            im.convert("RGBA")
    except (OSError, Image.DecompressionBombError) as error:
        return type(error)
    return None


def test_every_prefix_of_a_file_raises_or_opens():
    outcomes = {open_and_load(VALID[:n]) for n in range(len(VALID) + 1)}
    assert None in outcomes  # the whole file, at least


def test_the_projects_hostile_files_raise_or_open():
    files = sorted((ROOT / "tests" / "data").glob("*.xpm")) + sorted(
        p for p in (ROOT / "fuzz" / "corpus").rglob("*") if p.is_file())
    assert files
    for path in files:
        open_and_load(path.read_bytes())


def test_mutated_files_raise_or_open():
    chance = random.Random(26)
    for _ in range(400):
        data = bytearray(VALID)
        for _ in range(chance.randint(1, 6)):
            at = chance.randrange(len(data))
            what = chance.randrange(3)
            if what == 0:
                data[at] = chance.randrange(256)
            elif what == 1:
                del data[at]
            else:
                data[at:at] = bytes([chance.choice(b'"/*, \n0123456789')])
        open_and_load(bytes(data))


def test_a_huge_declared_size_is_refused_without_its_memory():
    # 32767 x 32767 pixels declared in a few bytes.
    data = b'/* XPM */\n"32767 32767 2 1",\n"a c #000000",\n"b c #FFFFFF",\n"ab'
    assert open_and_load(data) in (Image.DecompressionBombError, OSError)
    # Just under Pillow's bomb limit: the load fails on the missing rows.
    data = data.replace(b"32767 32767", b"9000 9000")
    Image.MAX_IMAGE_PIXELS, limit = None, Image.MAX_IMAGE_PIXELS
    try:
        assert open_and_load(data) is OSError
    finally:
        Image.MAX_IMAGE_PIXELS = limit


class FailingRead(io.RawIOBase):
    def __init__(self, error):
        self.error = error

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        return 0

    def read(self, size=-1):
        if isinstance(self.error, BaseException):
            raise self.error
        return self.error


def test_a_file_object_whose_read_fails_raises_its_error():
    with pytest.raises(ZeroDivisionError):
        Image.open(FailingRead(ZeroDivisionError()), formats=["XPM"])
    from quillon_xpm import _codec
    with pytest.raises(TypeError, match="no bytes"):
        _codec.probe(lambda size: "/* XPM */")


def test_hostile_pixels_for_save_raise():
    from quillon_xpm import _codec
    for args in [(b"", 0, 0, "RGB"), (b"\x00" * 5, 2, 2, "RGB"), (b"\x00" * 4, 2, 2, "XYZ"),
                 (b"\x00" * 4, -2, -2, "P")]:
        with pytest.raises((OSError, ValueError)):
            _codec.save(args[0], args[1], args[2], args[3], b"", 128, False, "")
    # Indices past a short palette are black.
    text = _codec.save(bytes([0, 200]), 2, 1, "P", b"\xff\x00\x00\xff", 128, False, "")
    with Image.open(io.BytesIO(text)) as back:
        assert back.convert("RGB").getpixel((1, 0)) == (0, 0, 0)
