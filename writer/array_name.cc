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

// Words GCC and Clang take for something else in their GNU modes (gnu17, the
// default): the keyword `asm`, and the system names they predefine as macros
// (`linux` and `unix` become 1, so `static char *linux[]` does not compile).
// Their other keywords and alternate spellings (`__asm__`, `__attribute__`,
// `__int128`, `__thread`, `_Float128`, `__auto_type`, `__builtin_*` ...) are
// all reserved identifiers, which IsReserved covers.
constexpr auto kGnuWords =
    std::to_array<std::string_view>({"asm", "i386", "linux", "mips", "sparc", "sun", "unix"});

[[nodiscard]] constexpr bool IsListed(std::string_view name) noexcept {
  return std::find(kCKeywords.begin(), kCKeywords.end(), name) != kCKeywords.end() ||
         std::find(kGnuWords.begin(), kGnuWords.end(), name) != kGnuWords.end();
}

// Reserved to the implementation everywhere: two underscores, or an
// underscore and a capital letter, at the start.
[[nodiscard]] constexpr bool IsReserved(std::string_view name) noexcept {
  return name.size() >= 2 && name[0] == '_' &&
         (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'));
}

// A listed word gets a '_' after it without a cut; none is near the longest name.
static_assert(std::all_of(kCKeywords.begin(), kCKeywords.end(),
                          [](std::string_view k) { return k.size() < kArrayNameMax; }));
static_assert(std::all_of(kGnuWords.begin(), kGnuWords.end(),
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
  const std::string_view made(name.data(), length);
  if (IsListed(made) || IsReserved(made)) {
    // The '_' takes the last character's place in a name of full length.
    length = std::min(length, name.size() - 1);
    name[length++] = '_';
  }
  return length;
}

}  // namespace Quillon::Kernel::Codecs
