# SPDX-License-Identifier: MIT
"""A GTK program that shows an image file in a window, as an image viewer
does (Gtk.Image reads it through GdkPixbuf), then prints its size, whether it
has alpha, and its pixels as red, green, blue, alpha."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

image = Gtk.Image.new_from_file(sys.argv[1])
window = Gtk.Window()
window.add(image)
window.show_all()
GLib.timeout_add(100, Gtk.main_quit)
Gtk.main()
pixbuf = image.get_pixbuf()
if pixbuf is None:
    sys.exit("no image")
channels = pixbuf.get_n_channels()
pixels = pixbuf.get_pixels()
values = []
for y in range(pixbuf.get_height()):
    for x in range(pixbuf.get_width()):
        at = y * pixbuf.get_rowstride() + x * channels
        values += list(pixels[at:at + 3]) + [pixels[at + 3] if channels == 4 else 255]
print(pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_has_alpha(), *values)
