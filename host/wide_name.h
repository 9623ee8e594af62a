// File names cross the host contract as wide strings; the reference host
// keeps them as UTF-8 everywhere else.
#pragma once

#include <string>
#include <string_view>

namespace Quillon::Host {

// UTF-8 to wide characters; a malformed byte becomes U+FFFD.
[[nodiscard]] std::wstring WideName(std::string_view utf8);
// Wide characters to UTF-8; a value that is no Unicode scalar becomes U+FFFD.
[[nodiscard]] std::string NarrowName(std::wstring_view wide);

}  // namespace Quillon::Host
