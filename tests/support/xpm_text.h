// SPDX-License-Identifier: MIT
// XPM texts for the loader's tests, built from their strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Quillon::Testing {

// An XPM file: the values string, then one string per color line and row,
// separated by commas as the usual writers do.
[[nodiscard]] std::string Xpm(std::string_view values,
                              std::initializer_list<std::string_view> strings);

// The two-character codes of the byte-coded form: byte k is spelled
// kByteCodeAlphabet[k / 64] kByteCodeAlphabet[k % 64].
inline constexpr std::string_view kByteCodeAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

[[nodiscard]] std::string ByteCode(int k);

// The bytes spelled with their codes, in order.
[[nodiscard]] std::string Spell(const std::vector<std::uint8_t>& bytes);

// 256 color lines with two-character codes, color k being red k; then the
// rows.
[[nodiscard]] std::string TwoCharXpm(std::string_view values, const std::vector<std::string>& rows);

}  // namespace Quillon::Testing
