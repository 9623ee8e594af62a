# SPDX-License-Identifier: MIT
"""Image.open and load(): what each kind of file opens as, against libXpm and
xpmconv, from paths, file objects and BytesIO; the pixels wait for load()."""

import io
import pathlib
import subprocess

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import peers
from conftest import many_colors, xpm

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)


# name, file, mode after load(), the pixels (None where transparent).
PALETTE_CASES = [
    ("one-char-hex", xpm("2 2 2 1", [". c #FF0000", "# c #0000ff"], [".#", "#."]),
     "P", [RED, BLUE, BLUE, RED]),
    ("two-char-names", xpm("2 1 2 2", ["aa c red", "bb c Blue"], ["aabb"]), "P", [RED, BLUE]),
    ("x11-name-with-blank", xpm("1 1 1 1", [". c navy blue"], ["."]), "P", [(0, 0, 128)]),
    ("lower-case-none", xpm("2 1 2 1", [". c none", "x c #00FF00"], [".x"]), "P", [None, GREEN]),
    ("none", xpm("2 1 2 1", [". c None", "x c white"], [".x"]), "P", [None, WHITE]),
    ("twelve-digit", xpm("1 1 1 1", [". c #FFFF00000000"], ["."]), "P", [RED]),
    ("padded-values-and-comments",
     b'/* XPM */\nstatic char *a[] = {\n/* values */\n"  2   1   2   1  ",\n'
     b'/* colors */\n". c #000000",\n"x s mask c #FFFFFF",\n/* pixels */\n".x"};\n',
     "P", [BLACK, WHITE]),
    ("blanks-before-the-comment", b" " * 20 + xpm("1 1 1 1", [". c red"], ["."]), "P", [RED]),
]

TRUE_COLOR_CASES = [
    ("300-colors", many_colors(300), "RGB"),
    ("300-colors-one-none",
     many_colors(300).replace(b'c #000000"', b'c None"', 1), "RGBA"),
]


@pytest.mark.parametrize("name,data,mode,pixels", PALETTE_CASES, ids=[c[0] for c in PALETTE_CASES])
def test_palette_files_open_as_p_with_their_transparency(tmp_path, name, data, mode, pixels):
    path = tmp_path / f"{name}.xpm"
    path.write_bytes(data)
    with Image.open(path) as im:
        assert (im.format, im.mode) == ("XPM", mode)
        im.load()
        assert peers.pixels_of(im) == pixels
        if None in pixels:
            assert "transparency" in im.info
        else:
            assert "transparency" not in im.info
    if peers.have_libxpm():
        assert peers.read_with_libxpm(path)[2] == pixels


@pytest.mark.parametrize("name,data,mode", TRUE_COLOR_CASES, ids=[c[0] for c in TRUE_COLOR_CASES])
def test_true_color_files_open_as_rgb_or_rgba(tmp_path, name, data, mode):
    path = tmp_path / f"{name}.xpm"
    path.write_bytes(data)
    with Image.open(path) as im:
        assert im.mode == "RGBA"  # from the information request
        im.load()
        assert im.mode == mode
        if peers.have_libxpm():
            assert peers.pixels_of(im) == peers.read_with_libxpm(path)[2]


def test_samples_open_with_xpmconvs_pixels(tmp_path):
    """The project's samples, byte-coded one included, as xpmconv to-png has them."""
    tool = peers.xpmconv()
    if tool is None:
        pytest.skip("no xpmconv")
    samples = sorted((pathlib.Path(__file__).parents[2] / "samples").glob("*.xpm"))
    assert samples
    for sample in samples:
        png = tmp_path / (sample.stem + ".png")
        subprocess.run([tool, "to-png", str(sample), str(png)], check=True, env=peers.tool_env())
        with Image.open(sample) as ours, Image.open(png) as theirs:
            assert ours.size == theirs.size, sample.name
            assert peers.pixels_of(ours) == peers.pixels_of(theirs.convert("RGBA")), sample.name


def test_debian_icons_open_with_libxpms_pixels(debian_icons):
    if not peers.have_libxpm():
        pytest.skip("no libXpm")
    compared = 0
    for path in debian_icons:
        theirs = peers.read_with_libxpm(path)
        if theirs is None:
            continue
        with Image.open(path) as im:
            assert im.size == theirs[:2], path
            assert peers.pixels_of(im) == theirs[2], path
        compared += 1
    assert compared > len(debian_icons) // 2


def test_debian_icons_that_pillow_reads_open_too(debian_icons):
    from PIL import XpmImagePlugin
    for path in debian_icons:
        try:
            XpmImagePlugin.XpmImageFile(str(path)).load()
        except Exception:  # noqa: BLE001 (whatever Pillow's own reader refuses)
            continue
        with Image.open(path) as im:
            im.load()


class CountingFile(io.BytesIO):
    """A file object that counts the bytes read from it."""

    def __init__(self, data):
        super().__init__(data)
        self.bytes_read = 0

    def read(self, size=-1):
        chunk = super().read(size)
        self.bytes_read += len(chunk)
        return chunk


def test_open_reads_the_header_and_load_the_rest_once():
    data = many_colors(2, side=512)
    source = CountingFile(data)
    im = Image.open(source, formats=["XPM"])
    assert (im.size, im.mode) == ((512, 512), "P")
    assert im.tile  # the pixels wait for load()
    assert source.bytes_read < len(data) // 10
    im.load()
    # Image.open reads 16 bytes to choose the plugin; the plugin reads the
    # file once.
    assert source.bytes_read == 16 + len(data)
    assert not im.tile


@pytest.mark.parametrize("kind", ["str", "path", "file", "bytesio"])
def test_paths_file_objects_and_bytesio_open_alike(tmp_path, kind):
    data = PALETTE_CASES[0][1]
    path = tmp_path / "a.xpm"
    path.write_bytes(data)
    if kind == "str":
        im = Image.open(str(path))
    elif kind == "path":
        im = Image.open(path)
    elif kind == "file":
        im = Image.open(open(path, "rb"))
    else:
        im = Image.open(io.BytesIO(data))
    with im:
        assert peers.pixels_of(im) == PALETTE_CASES[0][3]


class BytearrayFile(io.BytesIO):
    """A file object whose read gives a bytearray, as some wrappers do."""

    def read(self, size=-1):
        return bytearray(super().read(size))


def test_a_file_object_may_read_into_bytearrays():
    with Image.open(BytearrayFile(PALETTE_CASES[0][1])) as im:
        assert peers.pixels_of(im) == PALETTE_CASES[0][3]


def test_imagefile_parser_takes_the_file_piece_by_piece():
    from PIL import ImageFile
    data = PALETTE_CASES[4][1]
    parser = ImageFile.Parser()
    for i in range(0, len(data), 7):
        parser.feed(data[i:i + 7])
    im = parser.close()
    assert (im.size, im.mode, im.info) == ((2, 1), "P", {"transparency": 0})
    assert peers.pixels_of(im) == PALETTE_CASES[4][3]


def test_a_path_is_closed_after_load(tmp_path):
    path = tmp_path / "a.xpm"
    path.write_bytes(PALETTE_CASES[0][1])
    im = Image.open(path)
    fp = im.fp
    im.load()
    assert fp.closed


@pytest.mark.parametrize("data", [
    b"", b"\x89PNG\r\n\x1a\n", b"/* a C file */\nint x;\n", b"/* XPM */\n",
    b"/* XPM */\nstatic char *a[] = {\n\"0 0 1 1\",\n};\n",
], ids=["empty", "png", "c-comment", "comment-only", "no-pixels"])
def test_what_is_not_xpm_is_unidentified(data):
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


BROKEN_CASES = [
    ("truncated-row", xpm("4 2 1 1", [". c red"], ["....", ".."])[:-4], "the data ends at pixel"),
    ("undefined-code", xpm("2 1 1 1", [". c red"], [".z"]), "(1, 0) has the code 'z'"),
    ("too-few-color-lines", b'/* XPM */\n"2 1 3 1",\n". c red",\n', "color line 2 of 3"),
    ("rows-missing", xpm("1 3 1 1", [". c red"], ["."]), "before row 1"),
]


@pytest.mark.parametrize("name,data,cause", BROKEN_CASES, ids=[c[0] for c in BROKEN_CASES])
def test_a_broken_file_raises_oserror_naming_the_cause(name, data, cause):
    im = Image.open(io.BytesIO(data))
    with pytest.raises(OSError, match="broken XPM file") as raised:
        im.load()
    assert cause in str(raised.value)
    # Every later use says the same.
    with pytest.raises(OSError, match="broken XPM file") as again:
        im.convert("RGB")
    assert str(again.value) == str(raised.value)


# With LOAD_TRUNCATED_IMAGES, data that ends inside the rows loads: the rows
# that came, zero bytes for the rest (palette entry 0, or black). Other
# faults still raise.
TRUNCATED_CASES = [
    ("in-a-row", xpm("2 2 2 1", [". c red", "x c blue"], ["x.", "x."])[:-6], "P",
     [BLUE, RED, RED, RED]),
    ("before-a-row", xpm("1 3 1 1", [". c blue"], ["."]), "P", [BLUE, BLUE, BLUE]),
    ("true-color", many_colors(300)[:-100], "RGB", None),
]


@pytest.mark.parametrize("name,data,mode,pixels", TRUNCATED_CASES,
                         ids=[c[0] for c in TRUNCATED_CASES])
def test_load_truncated_images_keeps_the_rows_that_came(monkeypatch, name, data, mode, pixels):
    whole = Image.open(io.BytesIO(data))
    with pytest.raises(OSError, match="broken XPM file"):
        whole.load()
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    im = Image.open(io.BytesIO(data))
    im.load()
    assert im.mode == mode
    if pixels is not None:
        assert list(im.convert("RGB").getdata()) == pixels
    else:
        # The first row came (its second pixel is color 1, #250B01), the last did not.
        assert im.getpixel((1, 0)) == (0x25, 0x0B, 0x01)
        assert im.getpixel((1, im.size[1] - 1)) == BLACK


@pytest.mark.parametrize("name,data,cause", BROKEN_CASES[1:3], ids=[c[0] for c in BROKEN_CASES[1:3]])
def test_load_truncated_images_still_refuses_broken_files(monkeypatch, name, data, cause):
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    im = Image.open(io.BytesIO(data))
    with pytest.raises(OSError, match="broken XPM file") as raised:
        im.load()
    assert cause in str(raised.value)
