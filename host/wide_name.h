// SPDX-License-Identifier: MIT
// File names cross the host contract as wide strings (`pszFile`); the
// reference host keeps them as the bytes the file system uses everywhere else.
//
// The wide form of a name is its UTF-8 decoded strictly (no overlong forms, no
// surrogates, nothing above U+10FFFF); each byte that does not decode is
// carried as one of U+DC80..U+DCFF (0x80 + n becomes U+DC80 + n), which valid
// UTF-8 can never produce. So every byte string, UTF-8 or not, survives the
// way to `pszFile` and back unchanged, and no two names share a wide form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quillon::Host {

// The wide form of the file name `bytes`.
[[nodiscard]] std::wstring WideName(std::string_view bytes);

// The bytes of the wide name `wide`: the inverse of WideName. Nullopt for a
// wide name that no byte string gives (a surrogate outside U+DC80..U+DCFF, a
// value above U+10FFFF), which names no file.
[[nodiscard]] std::optional<std::string> NarrowName(std::wstring_view wide);

}  // namespace Quillon::Host
