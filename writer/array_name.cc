#include "writer/array_name.h"

#include <algorithm>

namespace Quillon::Kernel::Codecs {
namespace {

constexpr std::string_view kFallbackName = "image";

[[nodiscard]] constexpr bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

[[nodiscard]] constexpr bool IsIdentifierChar(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || IsDigit(c) || c == L'_';
}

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
  return length;
}

}  // namespace Quillon::Kernel::Codecs
