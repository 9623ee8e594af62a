// SPDX-License-Identifier: MIT
#include "tests/support/peer_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/test_util.h"

namespace Quillon::Testing {

namespace {

std::optional<RgbImage> ParsePpm(const std::string& bytes) {
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  const auto number = [&]() -> long {
    skip_space();
    long value = 0;
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 100000) {
      value = value * 10 + (bytes[at++] - '0');
    }
    return at == start ? -1 : value;
  };
  if (!bytes.starts_with("P6")) return std::nullopt;
  at = 2;
  const long width = number();
  const long height = number();
  const long maxval = number();
  if (width < 1 || height < 1 || maxval < 1 || maxval > 65535) return std::nullopt;
  ++at;  // the single white space before the samples
  const std::size_t sample = maxval > 255 ? 2 : 1;
  const auto count = static_cast<std::size_t>(width * height);
  if (bytes.size() - std::min(at, bytes.size()) < count * 3 * sample) return std::nullopt;
  RgbImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
  const auto channel = [&](std::size_t i) {
    // Wide samples are big-endian; their high byte is the 8-bit value.
    const auto first =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i * sample]));
    return static_cast<std::uint8_t>(sample == 1 ? first * 255 / static_cast<std::uint32_t>(maxval)
                                                 : first);
  };
  for (std::size_t p = 0; p < count; ++p) {
    image.pixels.push_back({channel(3 * p), channel(3 * p + 1), channel(3 * p + 2)});
  }
  return image;
}

}  // namespace

ScratchFile::ScratchFile(const std::string& name)
    : path_((std::filesystem::temp_directory_path() /
             ("xpm_peer_" + std::to_string(::getpid()) + "_" + name))
                .string()) {}

ScratchFile::~ScratchFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool HaveTool(const std::string& tool) { return RunQuietly("command -v " + tool + " >/dev/null"); }

bool RunQuietly(const std::string& command) { return RunShell(command + " 2>/dev/null") == 0; }

int RunShell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool WritePpm(const RgbImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const Rgb& c : image.pixels) {
    out.put(static_cast<char>(c.red))
        .put(static_cast<char>(c.green))
        .put(static_cast<char>(c.blue));
  }
  return static_cast<bool>(out);
}

std::optional<RgbImage> ReadPpm(const std::string& path) { return ParsePpm(ReadFileBytes(path)); }

void ExpectPeerColors(const Quillon::Host::Bitmap& bitmap, const RgbImage& peer, bool one_below) {
  ASSERT_EQ(peer.width, bitmap.Width);
  ASSERT_EQ(peer.height, bitmap.Height);
  ASSERT_EQ(peer.pixels.size(),
            static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height));
  const auto palette = bitmap.Palette();
  const auto close = [one_below](std::uint8_t got, std::uint8_t want) {
    return got == want || (one_below && got + 1 == want);
  };
  int mismatches = 0;
  for (std::int32_t y = 0; y < bitmap.Height; ++y) {
    for (std::int32_t x = 0; x < bitmap.Width; ++x) {
      const std::uint8_t index = bitmap.Row(y)[x];
      ASSERT_LT(index, palette.size());
      const Quillon::Kernel::RgbQuad want = palette[index];
      const Rgb got =
          peer.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.Width) +
                      static_cast<std::size_t>(x)];
      if (close(got.red, want.rgbRed) && close(got.green, want.rgbGreen) &&
          close(got.blue, want.rgbBlue)) {
        continue;
      }
      if (++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": the peer's " << int{got.red} << " "
                      << int{got.green} << " " << int{got.blue} << ", the codec's "
                      << int{want.rgbRed} << " " << int{want.rgbGreen} << " " << int{want.rgbBlue};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace Quillon::Testing
