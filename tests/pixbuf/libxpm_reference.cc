// SPDX-License-Identifier: MIT
#include "tests/pixbuf/libxpm_reference.h"

#include <X11/xpm.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>

#include "tests/support/peer_tools.h"

namespace Quillon::Testing {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A color name as the database compares it: lower case, no blanks.
std::string Folded(const std::string& name) {
  // Both the names read from a file and the keys looked up pass through this folding, so "Light
  // Goldenrod" becomes "lightgoldenrod".
  std::string out;
  for (const char c : name) {
    if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; the caller must test the sign
// before it casts the result to unsigned.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Tries "None" first, then the "#" form, then the color database. White space at the end is cut
// before that because the "#" form is judged by its length: "#FF0000" with one blank after it
// would count 7 digits and be refused.
std::optional<Rgba> Resolve(const char* spec) {
  std::string text = spec;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (Folded(text) == "none") return Rgba{0, 0, 0, 0};
  if (!text.empty() && text[0] == '#') {
    const std::size_t digits = text.size() - 1;
    if (digits != 3 && digits != 6 && digits != 9 && digits != 12) return std::nullopt;
    const std::size_t per = digits / 3;
    Rgba color{0, 0, 0, 255};
    for (std::size_t channel = 0; channel < 3; ++channel) {
      unsigned value = 0;
      for (std::size_t d = 0; d < per; ++d) {
        const int digit = HexDigit(text[1 + channel * per + d]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
      }
      // The digits are the high bits of a 16-bit channel; a screen of 8 bits
      // a channel shows its high byte.
      value <<= 4 * (4 - per);
      // With "#F00" red is 15, shifted by 12 bits to 0xF000, so the byte is 240 and not 255. With
      // 12 digits the shift is 0 and each channel's low byte is dropped.
      color[channel] = static_cast<std::uint8_t>(value >> 8);
    }
    return color;
  }
  // Read once, on the first color that needs a name, and kept for later calls.
  static const auto names = ReadX11Database();
  const auto found = names.find(Folded(text));
  // A name that is unknown, or whose entry does not hold exactly one value, has no value here.
  if (found == names.end() || found->second.size() != 1) return std::nullopt;
  const std::vector<int>& value = *found->second.begin();
  return Rgba{static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
              static_cast<std::uint8_t>(value[2]), 255};
}

}  // namespace

std::string X11RgbTxt() {
  for (const char* path : {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"}) {
    if (::access(path, R_OK) == 0) return path;
  }
  return "";
}

std::optional<Pixels> ReadWithLibXpm(const std::string& path, std::string& why,
                                     unsigned* colors_out) {
  XpmImage image;
  XpmInfo info{};
  std::string name = path;
  if (XpmReadFileToXpmImage(name.data(), &image, &info) != XpmSuccess) {
    why = "libXpm refuses it";
    return std::nullopt;
  }
  // Set before the colors are resolved, so the caller gets the count even when a color without a
  // value makes the result nullopt.
  if (colors_out != nullptr) *colors_out = image.ncolors;
  std::vector<Rgba> colors;
  bool ok = true;
  for (unsigned i = 0; i < image.ncolors && ok; ++i) {
    const XpmColor& entry = image.colorTable[i];
    const char* spec = entry.c_color != nullptr    ? entry.c_color
                       : entry.g_color != nullptr  ? entry.g_color
                       : entry.g4_color != nullptr ? entry.g4_color
                                                   : entry.m_color;
    const std::optional<Rgba> color = spec != nullptr ? Resolve(spec) : std::nullopt;
    if (!color) {
      why = std::string("no value for the color \"") + (spec != nullptr ? spec : "") + "\"";
      // Leaves by the flag and not by a return, so that the image and info are still freed below.
      ok = false;
      break;
    }
    colors.push_back(*color);
  }
  Pixels pixels;
  pixels.width = static_cast<int>(image.width);
  pixels.height = static_cast<int>(image.height);
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t p = 0; p < count && ok; ++p) {
    // A pixel holds an index into the color table; one beyond the table ends the copy and the
    // result is nullopt.
    ok = image.data[p] < colors.size();
    if (ok) pixels.rgba.insert(pixels.rgba.end(), colors[image.data[p]].begin(), colors[image.data[p]].end());
  }
  // `spec` points into the image, so `why` had to take its copy of the text before this.
  XpmFreeXpmImage(&image);
  XpmFreeXpmInfo(&info);
  if (!ok) return std::nullopt;
  return pixels;
}

}  // namespace Quillon::Testing
