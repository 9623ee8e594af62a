// SPDX-License-Identifier: MIT
#include "gdk-pixbuf/xpm_data.h"

#include <cstdint>
#include <cstring>

namespace Quillon::Pixbuf {
namespace {

// The decoder takes at most 32767 rows and, for a palette, 256 colors; a
// true-color array may announce far more colors, but never more than it has
// pixels.
constexpr std::uint64_t kMaxRows = 32767;
constexpr std::uint64_t kMaxWidth = 32767;

// Reads the next decimal number of `text` at `pos`, blanks before it skipped.
[[nodiscard]] bool NextNumber(const char* text, std::size_t& pos, std::uint64_t& value) {
  while (text[pos] == ' ' || text[pos] == '\t') ++pos;
  if (text[pos] < '0' || text[pos] > '9') return false;
  value = 0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    ++pos;
  }
  return true;
}

}  // namespace

bool XpmDataToText(const char* const* data, std::string& text) {
  if (data == nullptr || data[0] == nullptr) return false;
  std::size_t pos = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t colors = 0;
  if (!NextNumber(data[0], pos, width) || !NextNumber(data[0], pos, height) ||
      !NextNumber(data[0], pos, colors)) {
    return false;
  }
  if (width == 0 || width > kMaxWidth || height == 0 || height > kMaxRows || colors == 0 ||
      colors > width * height) {
    return false;
  }
  const std::uint64_t strings = 1 + colors + height;
  text = "/* XPM */\nstatic char *image[] = {\n";
  for (std::uint64_t i = 0; i < strings; ++i) {
    const char* line = data[i];
    if (line == nullptr || std::strchr(line, '"') != nullptr) return false;
    text += '"';
    text += line;
    text += i + 1 < strings ? "\",\n" : "\"\n";
  }
  text += "};\n";
  return true;
}

}  // namespace Quillon::Pixbuf
