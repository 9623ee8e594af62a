// SPDX-License-Identifier: MIT
// The name of the C array an XPM file declares, made from the file name so
// that the file stays valid C whatever the file was called.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace Quillon::Kernel::Codecs {

// The longest array name written; the field that holds it has room for a
// terminating zero after it.
inline constexpr std::size_t kArrayNameMax = 39;

// Fills `name` from `pszFile` and returns the name's length (1 to 39): the
// base name (after the last '/' or '\\') up to its first '.', with every
// character that cannot stand in a C identifier (wide characters outside
// ASCII included) replaced by '_', a '_' put before a leading digit, cut to
// 39 characters, and a '_' put after a name that GCC or Clang would not take
// as a file-scope identifier in C23 or GNU C: a C23 keyword ("int" gives
// "int_"), `asm`, a system name the GNU modes predefine as a macro (`linux`,
// `unix`), and every reserved identifier, one that starts with two
// underscores or an underscore and a capital letter ("__int128_", "_Bool_");
// a name of 39 characters gives up its last one for the '_'. A missing or
// empty name gives "image".
[[nodiscard]] std::size_t XpmArrayName(const wchar_t* pszFile,
                                       std::span<char, kArrayNameMax> name) noexcept;

}  // namespace Quillon::Kernel::Codecs
