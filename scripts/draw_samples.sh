#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the bundled sample images into samples/ (the files are committed; run
# this again only to change them). Plain awk, so that any machine can redraw
# them:
#   ball-none.xpm       32x32 palette icon, transparent ("None") background,
#                       named and hexadecimal colors, one character per pixel
#   tiles-2cpp.xpm      64x48, 192 colors, two characters per pixel
#   gradient-24bit.xpm  64x64, 24 bits per pixel in the codec's byte-coded form
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p samples
export LC_ALL=C

# A shaded ball with an outline and a highlight on a transparent background.
awk 'BEGIN {
  n = 32; c = 15.5
  print "/* XPM */"
  print "static char *ball_none[] = {"
  print "/* width height ncolors chars_per_pixel */"
  print "\"32 32 6 1\","
  print "/* colors */"
  print "\"  c None\","
  print "\". c black\","
  print "\"o c #1E5AA8\","
  print "\"O c #3C82DC\","
  print "\"+ c LightSkyBlue\","
  print "\"@ c white\","
  print "/* pixels */"
  for (y = 0; y < n; y++) {
    row = ""
    for (x = 0; x < n; x++) {
      d = sqrt((x - c) ^ 2 + (y - c) ^ 2)
      h = sqrt((x - 10) ^ 2 + (y - 10) ^ 2)
      if (d > 14.5) p = " "
      else if (d > 13) p = "."
      else if (h < 2.5) p = "@"
      else if (h < 6) p = "+"
      else if (h < 15) p = "O"
      else p = "o"
      row = row p
    }
    printf "\"%s\"%s\n", row, (y < n - 1 ? "," : "")
  }
  print "};"
}' > samples/ball-none.xpm

# A 16 x 12 grid of 4x4 tiles: hue across, from pale to dark downwards.
awk 'function channel(v) { return int(v * 255 + 0.5) }
function hsv(h, s, v,    i, f, p, q, t) {
  h = h * 6; i = int(h); f = h - i
  p = v * (1 - s); q = v * (1 - s * f); t = v * (1 - s * (1 - f))
  if (i == 0) { r = v; g = t; b = p } else if (i == 1) { r = q; g = v; b = p }
  else if (i == 2) { r = p; g = v; b = t } else if (i == 3) { r = p; g = q; b = v }
  else if (i == 4) { r = t; g = p; b = v } else { r = v; g = p; b = q }
  return sprintf("#%02X%02X%02X", channel(r), channel(g), channel(b))
}
BEGIN {
  across = "abcdefghijklmnop"; down = "ABCDEFGHIJKL"
  print "/* XPM */"
  print "static char *tiles_2cpp[] = {"
  print "\"64 48 192 2\","
  for (j = 0; j < 12; j++) {
    for (i = 0; i < 16; i++) {
      s = j < 6 ? 0.25 + j * 0.15 : 1
      v = j < 6 ? 1 : 1 - (j - 5) * 0.12
      printf "\"%s%s c %s\",\n", substr(down, j + 1, 1), substr(across, i + 1, 1), hsv(i / 16, s, v)
    }
  }
  for (y = 0; y < 48; y++) {
    row = ""
    for (x = 0; x < 64; x++) row = row substr(down, int(y / 4) + 1, 1) substr(across, int(x / 4) + 1, 1)
    printf "\"%s\"%s\n", row, (y < 47 ? "," : "")
  }
  print "};"
}' > samples/tiles-2cpp.xpm

# The byte-coded form for 24 bits per pixel: the color field 16777215 announces
# the depth, 256 color lines give the two-character codes of the byte values
# 0 to 255 (their colors only label them), and every pixel is the codes of its
# three bytes in the host order blue, green, red.
awk 'BEGIN {
  alphabet = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
  for (k = 0; k < 256; k++) code[k] = substr(alphabet, int(k / 64) + 1, 1) substr(alphabet, k % 64 + 1, 1)
  n = 64
  print "/* XPM */"
  print "static char *gradient_24bit[] = {"
  print "\"64 64 16777215 2\","
  for (k = 0; k < 256; k++) printf "\"%s c #%02x%02x%02x\",\n", code[k], k, k, k
  for (y = 0; y < n; y++) {
    row = ""
    for (x = 0; x < n; x++) {
      red = int(x * 255 / (n - 1)); green = int(y * 255 / (n - 1))
      blue = int(255 - (x + y) * 255 / (2 * (n - 1)))
      row = row code[blue] code[green] code[red]
    }
    printf "\"%s\"%s\n", row, (y < n - 1 ? "," : "")
  }
  print "};"
}' > samples/gradient-24bit.xpm

ls -l samples/*.xpm
