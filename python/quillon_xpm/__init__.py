# SPDX-License-Identifier: MIT
"""XPM images in Pillow through the Quillon XPM codec.

Importing the package registers its plugin for the format "XPM" (the ".xpm"
extension, the MIME type image/x-xpixmap), in place of Pillow's own reader:

    import quillon_xpm
    from PIL import Image
    Image.open("icon.xpm").save("icon.png")

register() does it again, should anything have registered another plugin for
"XPM" since.
"""

from quillon_xpm._codec import codec_version
from quillon_xpm.plugin import XpmImageFile, register

__all__ = ["XpmImageFile", "codec_version", "register"]

register()
