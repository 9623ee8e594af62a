// SPDX-License-Identifier: MIT
#include "writer/array_name.h"

#include <algorithm>
#include <array>

namespace Quillon::Kernel::Codecs {
namespace {

constexpr std::string_view kFallbackName = "image";

[[nodiscard]] constexpr bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

[[nodiscard]] constexpr bool IsIdentifierChar(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || IsDigit(c) || c == L'_';
}

// C23's keywords, the alternative spellings it made keywords included: none
// of them can name an array.
// clang-format off
constexpr auto kCKeywords = std::to_array<std::string_view>({
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128",
    "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
    "_Thread_local", "alignas", "alignof", "auto", "bool", "break", "case", "char", "const",
    "constexpr", "continue", "default", "do", "double", "else", "enum", "extern", "false",
    "float", "for", "goto", "if", "inline", "int", "long", "nullptr", "register", "restrict",
    "return", "short", "signed", "sizeof", "static", "static_assert", "struct", "switch",
    "thread_local", "true", "typedef", "typeof", "typeof_unqual", "union", "unsigned", "void",
    "volatile", "while"});
// clang-format on

[[nodiscard]] constexpr bool IsCKeyword(std::string_view name) noexcept {
  return std::find(kCKeywords.begin(), kCKeywords.end(), name) != kCKeywords.end();
}

// A keyword gets a '_' after it; no keyword is near the longest name.
static_assert(std::all_of(kCKeywords.begin(), kCKeywords.end(),
                          [](std::string_view k) { return k.size() < kArrayNameMax; }));

}  // namespace

std::size_t XpmArrayName(const wchar_t* pszFile, std::span<char, kArrayNameMax> name) noexcept {
  const std::wstring_view file = pszFile != nullptr ? std::wstring_view(pszFile) : L"";
  std::wstring_view base = file.substr(file.find_last_of(L"/\\") + 1);  // npos + 1 is 0
  base = base.substr(0, base.find(L'.'));

  std::size_t length = 0;
  if (!base.empty() && IsDigit(base.front())) name[length++] = '_';
  for (const wchar_t c : base) {
    if (length == name.size()) break;
    name[length++] = IsIdentifierChar(c) ? static_cast<char>(c) : '_';
  }
  if (length == 0) {
    length = kFallbackName.size();
    std::copy(kFallbackName.begin(), kFallbackName.end(), name.begin());
  }
  if (IsCKeyword({name.data(), length})) name[length++] = '_';
  return length;
}

}  // namespace Quillon::Kernel::Codecs
