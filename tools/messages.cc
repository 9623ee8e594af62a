// SPDX-License-Identifier: MIT
#include "tools/messages.h"

#include <cstdio>

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Tools {

// Builds the texts that commands print. Fail and UsageError write one line to standard error and
// return the exit code, so a caller can report and return in one statement. The Json overloads
// only return text, which the caller places in a larger object. A result code without a name reads
// as HostCode, its number following in parentheses.
std::string CodeText(std::int32_t code) {
  const std::string_view name = Quillon::Kernel::Codecs::ResultCodeName(code);
  return (name.empty() ? std::string("HostCode") : std::string(name)) + " (" +
         std::to_string(code) + ")";
}

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "xpmconv: %s: %s\n", file.c_str(), what.c_str());
  return kExitFailed;
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "xpmconv: %s (see xpmconv --help)\n", what.c_str());
  return kExitUsage;
}

namespace {

void AppendEscape(std::string& out, std::uint32_t unit) {
  // Backslash, u, four digits and the terminating null take 7 bytes; no unit passed here exceeds
  // 0xDCFF, so four digits suffice.
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
  out += escaped;
}

}  // namespace

std::string Json(std::string_view text) {
  // Through the wide form, which holds every valid character as itself and
  // every other byte as U+DC80..U+DCFF.
  std::string out = "\"";
  for (const wchar_t w : Quillon::Host::WideName(text)) {
    const auto c = static_cast<std::uint32_t>(w);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0xDC80 && c <= 0xDCFF)) {
      AppendEscape(out, c);
    } else {
      // A character with no narrow form adds nothing.
      out += Quillon::Host::NarrowName(std::wstring_view(&w, 1)).value_or("");
    }
  }
  return out + "\"";
}

std::string Json(const Quillon::Kernel::Codecs::FILEINFO& info) {
  return "{\"Format\": " + std::to_string(info.Format) +
         ", \"Width\": " + std::to_string(info.Width) +
         ", \"Height\": " + std::to_string(info.Height) +
         ", \"BitsPerPixel\": " + std::to_string(info.BitsPerPixel) +
         ", \"Order\": " + std::to_string(info.Order) +
         ", \"ViewPerspective\": " + std::to_string(info.ViewPerspective) +
         ", \"SizeMem\": " + std::to_string(info.SizeMem) + "}";
}

}  // namespace Quillon::Tools
