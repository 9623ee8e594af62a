# SPDX-License-Identifier: MIT
"""im.save(..., "XPM"): every mode it takes, read back exactly by the codec,
libXpm and ImageMagick; the alpha threshold, the byte-coded form, the array
name."""

import io
import re

import pytest
from PIL import Image

import peers


def drawn(mode, size=(13, 7), colors=5):
    """An image of `mode` whose pixels cycle through `colors` values."""
    width, height = size
    rgba = Image.new("RGBA", size)
    rgba.putdata([((i * 53) % 256, (i * 97) % 256, (i * 29) % 256, 255 if i % colors else 0)
                  for i in (((x + 3 * y) % colors) + colors * ((x * y) // (width * height))
                            for y in range(height) for x in range(width))])
    if mode == "RGBA":
        return rgba
    if mode == "P":
        return rgba.convert("RGB").quantize(colors)
    return rgba.convert(mode)


def expected_pixels(im, threshold=128):
    """What a reader should see of `im` once saved: alpha below the threshold
    is "None"."""
    if im.mode == "RGBA":
        return [None if p[3] < threshold else p[:3] for p in im.getdata()]
    return peers.pixels_of(im)


def saved(im, **options):
    out = io.BytesIO()
    im.save(out, "XPM", **options)
    return out.getvalue()


MODES = ["1", "L", "P", "RGB", "RGBA"]


@pytest.mark.parametrize("mode", MODES)
def test_every_mode_reads_back_exactly_in_the_codec(mode):
    im = drawn(mode)
    with Image.open(io.BytesIO(saved(im))) as back:
        assert back.mode == "P"
        assert peers.pixels_of(back) == expected_pixels(im)


@pytest.mark.parametrize("mode", MODES)
def test_every_mode_reads_back_exactly_in_libxpm_and_imagemagick(tmp_path, mode):
    im = drawn(mode)
    path = tmp_path / "out.xpm"
    im.save(path)
    expected = expected_pixels(im)
    if peers.have_libxpm():
        assert peers.read_with_libxpm(path) == (im.width, im.height, expected)
    if peers.have_imagemagick():
        assert peers.read_with_imagemagick(path) == (im.width, im.height, expected)


def test_more_than_256_colors_save_as_true_color(tmp_path):
    im = Image.new("RGBA", (40, 20))
    im.putdata([(x * 6, y * 12, (x * y) % 256, 0 if x == y else 255)
                for y in range(20) for x in range(40)])
    path = tmp_path / "many.xpm"
    im.save(path)
    values = re.search(rb'"(\d+) (\d+) (\d+) (\d+)', path.read_bytes()).groups()
    assert int(values[2]) > 256
    expected = expected_pixels(im)
    with Image.open(path) as back:
        assert back.mode == "RGBA"
        assert peers.pixels_of(back) == expected
    if peers.have_libxpm():
        assert peers.read_with_libxpm(path)[2] == expected
    if peers.have_imagemagick():
        assert peers.read_with_imagemagick(path)[2] == expected


@pytest.mark.parametrize("threshold,clear", [(0, 0), (1, 1), (128, 2), (200, 3), (256, 4)])
def test_the_alpha_threshold_decides_what_is_none(threshold, clear):
    im = Image.new("RGBA", (4, 1))
    im.putdata([(1, 2, 3, 0), (4, 5, 6, 127), (7, 8, 9, 199), (10, 11, 12, 255)])
    with Image.open(io.BytesIO(saved(im, alpha_threshold=threshold))) as back:
        assert peers.pixels_of(back).count(None) == clear


@pytest.mark.parametrize("threshold", [-1, 257, 1.5, "128"])
def test_an_alpha_threshold_out_of_range_is_refused(threshold):
    with pytest.raises(ValueError, match="alpha_threshold"):
        saved(Image.new("RGBA", (1, 1)), alpha_threshold=threshold)


@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
def test_the_byte_coded_form_keeps_every_byte(mode):
    im = Image.new(mode, (300, 2))
    im.putdata([(x % 256, (x * 7) % 256, y * 100, (x * 3) % 256)[:len(mode)]
                for y in range(2) for x in range(300)])
    data = saved(im, byte_coded=True)
    assert re.search(rb'" *300 +2 +(16777215|4294967295) +2 *"', data)
    with Image.open(io.BytesIO(data)) as back:
        back.load()
        assert back.mode == mode
        assert back.tobytes() == im.tobytes()


@pytest.mark.parametrize("name,array", [
    ("icon.xpm", "icon"), ("my icon-2.xpm", "my_icon_2"), ("3d.xpm", "_3d"), ("int.xpm", "int_"),
])
def test_the_array_name_comes_from_the_file_name(tmp_path, name, array):
    path = tmp_path / name
    Image.new("P", (1, 1)).save(path)
    assert f"static char *{array}[]".encode() in path.read_bytes()


def test_a_file_object_without_a_name_gets_the_array_name_image():
    assert b"static char *image[]" in saved(Image.new("L", (2, 2)))


@pytest.mark.parametrize("mode", ["I", "F", "CMYK"])
def test_modes_without_an_xpm_form_are_refused(mode):
    with pytest.raises(OSError, match=f"cannot write mode {mode} as XPM"):
        saved(Image.new(mode, (1, 1)))
