// SPDX-License-Identifier: MIT
#include "tests/support/xpm_text.h"

#include <cstdio>

namespace Quillon::Testing {

std::string Xpm(std::string_view values, std::initializer_list<std::string_view> strings) {
  std::string text = "/* XPM */\nstatic char *test[] = {\n\"" + std::string(values) + "\"";
  for (std::string_view s : strings) text += ",\n\"" + std::string(s) + "\"";
  return text + "\n};\n";
}

std::string ByteCode(int k) {
  return {kByteCodeAlphabet[static_cast<std::size_t>(k / 64)],
          kByteCodeAlphabet[static_cast<std::size_t>(k % 64)]};
}

std::string Spell(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text += ByteCode(b);
  return text;
}

std::string TwoCharXpm(std::string_view values, const std::vector<std::string>& rows) {
  std::string text = "/* XPM */\nstatic char *test[] = {\n\"" + std::string(values) + "\",\n";
  char color[16];
  for (int k = 0; k < 256; ++k) {
    std::snprintf(color, sizeof color, "#%02X0000", k);
    text += "\"" + ByteCode(k) + " c " + color + "\",\n";
  }
  for (const std::string& row : rows) text += "\"" + row + "\",\n";
  return text + "};\n";
}

}  // namespace Quillon::Testing
