// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/wide_name.h"

#include <cstdint>

namespace Quillon::Host {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF carry the bytes 0x80..0xFF

// The code point of the well-formed UTF-8 sequence at the start of `bytes`,
// and its length; length 0 when the first byte starts none.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded DecodeOne(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  // The lead byte fixes the length and the range of the second byte, which
  // is what shuts out overlong forms (C0, C1, E0 80..9F, F0 80..8F),
  // surrogates (ED A0..BF) and values above U+10FFFF (F4 90.., F5..FF).
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {};
    code = (code << 6) | (next & 0x3Fu);
  }
  return {code, length};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::wstring WideName(std::string_view bytes) {
  std::wstring out;
  while (!bytes.empty()) {
    const Decoded decoded = DecodeOne(bytes);
    if (decoded.length == 0) {
      out.push_back(static_cast<wchar_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    out.push_back(static_cast<wchar_t>(decoded.code));
    bytes.remove_prefix(decoded.length);
  }
  return out;
}

std::optional<std::string> NarrowName(std::wstring_view wide) {
  std::string out;
  for (const wchar_t w : wide) {
    const auto c = static_cast<char32_t>(static_cast<std::uint32_t>(w));
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(c - kEscapeBase));
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return std::nullopt;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace Quillon::Host
