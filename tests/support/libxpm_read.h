// SPDX-License-Identifier: MIT
// An XPM file as libXpm reads it (XpmReadFileToXpmImage), for the tests that
// link libXpm: each pixel's color line as libXpm hands it over, "None"
// transparent and every other color read by the caller's parser.
#pragma once

#ifdef XPM_HAVE_LIBXPM
#include <X11/xpm.h>
// X11 defines Success as a macro; the tests mean ResultCode::Success.
#undef Success

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"

namespace Quillon::Testing {

// `parse(spec, rgb)` reads a color string other than "None" into `rgb`, or
// answers false (and the whole read gives nullopt).
template <typename Parse>
std::optional<RgbaImage> ReadWithLibXpm(const std::string& path, Parse parse) {
  XpmImage xpm;
  XpmInfo info{};
  std::string name = path;
  if (XpmReadFileToXpmImage(name.data(), &xpm, &info) != XpmSuccess) return std::nullopt;
  std::vector<Rgb> colors;
  std::vector<bool> none;
  bool ok = true;
  for (unsigned i = 0; i < xpm.ncolors && ok; ++i) {
    const char* spec = xpm.colorTable[i].c_color;
    ok = spec != nullptr;
    if (!ok) break;
    none.push_back(std::strcmp(spec, "None") == 0);
    colors.push_back({});
    if (!none.back()) ok = parse(spec, colors.back());
  }
  RgbaImage image{{static_cast<std::int32_t>(xpm.width), static_cast<std::int32_t>(xpm.height), {}},
                  {}};
  const std::size_t count = std::size_t{xpm.width} * xpm.height;
  for (std::size_t p = 0; p < count && ok; ++p) {
    ok = xpm.data[p] < colors.size();
    if (!ok) break;
    image.rgb.pixels.push_back(colors[xpm.data[p]]);
    image.transparent.push_back(none[xpm.data[p]]);
  }
  XpmFreeXpmImage(&xpm);
  XpmFreeXpmInfo(&info);
  if (!ok) return std::nullopt;
  return image;
}

// Hexadecimal digits at `text` (`count` of them), or -1.
[[nodiscard]] inline int HexDigits(const char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace Quillon::Testing
#endif
