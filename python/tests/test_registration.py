# SPDX-License-Identifier: MIT
"""The plugin stays registered for "XPM" whether Pillow's own plugins were
initialised before or after it: each case runs in an interpreter of its own,
where Pillow starts uninitialised."""

import os
import subprocess
import sys

import pytest

# What each case does before the check; the check opens an XPM file (with
# two characters a pixel, which Pillow's own reader refuses) and saves one.
CASES = {
    "import-then-open": "import quillon_xpm",
    "init-then-import": "Image.init(); import quillon_xpm",
    "import-then-init": "import quillon_xpm; Image.init()",
    "import-then-unknown-file": (
        "import quillon_xpm\n"
        "try:\n    Image.open(io.BytesIO(b'neither PNG nor XPM'))\n"
        "except UnidentifiedImageError:\n    pass"),
    "register-twice": "import quillon_xpm; quillon_xpm.register(); Image.init()",
}

CHECK = """
im = Image.open(io.BytesIO(b'/* XPM */\\n"2 1 2 2",\\n"aa c red",\\n"bb c blue",\\n"aabb"'))
assert type(im).__module__ == "quillon_xpm.plugin", type(im)
assert im.convert("RGB").getpixel((1, 0)) == (0, 0, 255)
out = io.BytesIO()
Image.new("RGB", (1, 1)).save(out, "XPM")
assert out.getvalue().startswith(b"/* XPM */")
assert Image.registered_extensions()[".xpm"] == "XPM"
print("ok")
"""


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_registration_holds(case):
    script = "import io\nfrom PIL import Image, UnidentifiedImageError\n" + case + "\n" + CHECK
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=os.environ)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
