// SPDX-License-Identifier: MIT
#include "gdk-pixbuf/xpm_data.h"

#include <cstdint>
#include <cstring>

namespace Quillon::Pixbuf {
namespace {

// The decoder takes at most 32767 rows of 32767 pixels.
constexpr std::uint64_t kMaxRows = 32767;
constexpr std::uint64_t kMaxWidth = 32767;
// The codec's byte-coded form announces one of these numbers of colors at 2
// characters per pixel and has 256 color lines.
constexpr std::uint64_t kByteCodedCounts[] = {0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
constexpr std::uint64_t kByteCodedLines = 256;
// More color lines than any file of 7 characters per pixel could use are
// taken for a values line that does not describe its array.
constexpr std::uint64_t kMaxColorLines = std::uint64_t{1} << 24;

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
  std::uint64_t chars_per_pixel = 0;
  if (!NextNumber(data[0], pos, width) || !NextNumber(data[0], pos, height) ||
      !NextNumber(data[0], pos, colors) || !NextNumber(data[0], pos, chars_per_pixel)) {
    return false;
  }
  std::uint64_t color_lines = colors;
  for (const std::uint64_t count : kByteCodedCounts) {
    if (colors == count && chars_per_pixel == 2) color_lines = kByteCodedLines;
  }
  if (width == 0 || width > kMaxWidth || height == 0 || height > kMaxRows || color_lines == 0 ||
      color_lines > kMaxColorLines) {
    return false;
  }
  const std::uint64_t strings = 1 + color_lines + height;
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
