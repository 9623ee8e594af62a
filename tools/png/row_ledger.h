// SPDX-License-Identifier: MIT
// What the first reading of a PNG file saw of each row, for the readings
// after it: a 64-bit hash of every decoded row, seeded anew in each process
// so that no file can be made to meet a row's hash with other pixels. A later
// reading whose row hashes otherwise read a file that changed in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace Quillon::Tools {

class RowLedger {
 public:
  RowLedger() {
    std::random_device device;
    seed_ = std::uint64_t{device()} << 32 ^ device();
  }

  // Row `y`, `bytes` long: noted when no reading has passed it yet, else
  // checked. False when it differs from what the first reading saw; throws
  // std::bad_alloc when the note cannot be kept.
  [[nodiscard]] bool Note(std::size_t y, const std::uint8_t* row, std::size_t bytes) {
    const std::uint64_t hash = Hash(row, bytes);
    if (y == hashes_.size()) {
      hashes_.push_back(hash);
      return true;
    }
    return y < hashes_.size() && hashes_[y] == hash;
  }

 private:
  [[nodiscard]] std::uint64_t Hash(const std::uint8_t* data, std::size_t bytes) const noexcept {
    std::uint64_t h = seed_ ^ (bytes * 0x9E3779B97F4A7C15u);
    const auto mix = [&h](std::uint64_t word) {
      h = (h ^ word) * 0xBF58476D1CE4E5B9u;
      h ^= h >> 31;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      mix(word);
    }
    std::uint64_t last = 0;
    std::memcpy(&last, data + i, bytes - i);
    mix(last);
    mix(seed_);
    return h;
  }

  std::uint64_t seed_ = 0;
  std::vector<std::uint64_t> hashes_;
};

}  // namespace Quillon::Tools
