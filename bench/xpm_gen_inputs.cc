// SPDX-License-Identifier: MIT
// Writes the load inputs of the benchmark comparison into a directory:
//
//   2048x2048_64colors_1cpp.xpm   64 hexadecimal colors, 1 character a pixel
//   2048x2048_256colors_2cpp.xpm  256 hexadecimal colors, 2 characters a pixel
//   2048x2048_64colors_2cpp.xpm   the 64 colors at 2 characters a pixel, codes
//                                 ".." to ".9": each alone in its bucket, so
//                                 every lookup ends at the head of a chain
//   1024x1024_256named_2cpp.xpm   256 colors given by name, 2 characters a pixel
//   48x48_icon_None.xpm           16 colors, the first "None", 1 character
//   1024x1024_bytecoded_24bit.xpm the codec's byte-coded form of a 24-bit image
//                                 (only the codec reads it)
//
// With --large, the to-png benchmark's larger images instead: the 64 colors
// at 1 character a pixel in 4096x4096_64colors_1cpp.xpm and
// 8192x8192_64colors_1cpp.xpm, and the true-color image byte-coded at 2048 by
// 2048 in 2048x2048_bytecoded_24bit.xpm.
//
// The pixels and the text come from bench_images.h. The names are those of
// the codec's table that X11's rgb.txt knows too, so every reader resolves
// them, filled up to 256 with the "Grey" spelling of the gray ramp.
//
// Usage: xpm_gen_inputs [--large] DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "color/named_colors.h"

namespace {

using namespace Quillon::Bench;

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Rows of the codec's table that rgb.txt lacks.
constexpr std::array<std::string_view, 3> kNotInRgbTxt = {"MediumForestGreen", "MediumGoldenrod",
                                                          "Transparent"};

std::vector<ColorLine> NamedColors() {
  std::vector<std::string> names;
  for (const auto& row : Quillon::Xpm::NamedColorTable) {
    bool known = true;
    for (const std::string_view missing : kNotInRgbTxt) known = known && row.name != missing;
    if (known) names.emplace_back(row.name);
  }
  for (int level = 0; names.size() < 256; ++level) names.push_back("Grey" + std::to_string(level));
  std::vector<ColorLine> colors;
  for (std::uint32_t k = 0; k < 256; ++k) colors.push_back({CodeOf(k, 2), names[k]});
  return colors;
}

// The comparison's load inputs.
bool WriteLoadInputs(const std::filesystem::path& dir) {
  bool ok = true;
  for (const std::uint32_t colors : {64u, 256u}) {
    ok = ok && WriteText(dir / (LargePaletteName(colors) + ".xpm"), LargePaletteText(colors));
  }
  ok = ok && WriteText(dir / (LargePaletteName(64, 2) + ".xpm"), LargePaletteText(64, 2));
  const std::string named = "1024x1024_256named_2cpp";
  ok = ok && WriteText(dir / (named + ".xpm"),
                       PaletteXpmText(named, kNamedSide, kNamedSide, 2, NamedColors(),
                                      [](std::int32_t x, std::int32_t y) {
                                        return PaletteIndex(x, y, kNamedSide, kNamedSide, 256);
                                      }));
  ok = ok && WriteText(dir / (std::string(kIconName) + ".xpm"), IconText());
  return ok && WriteText(dir / (std::string(kByteCodedName) + ".xpm"), ByteCodedText());
}

// The to-png benchmark's larger images, written one at a time.
bool WriteLarge(const std::filesystem::path& dir) {
  bool ok = true;
  for (const std::int32_t side : {4096, 8192}) {
    ok = ok && WriteText(dir / (LargePaletteName(64, 1, side) + ".xpm"),
                         LargePaletteText(64, 1, side));
  }
  return ok && WriteText(dir / (std::string(kLargeByteCodedName) + ".xpm"),
                         ByteCodedText(2 * kByteCodedSide));
}

}  // namespace

int main(int argc, char** argv) {
  const bool large = argc == 3 && std::string_view(argv[1]) == "--large";
  if (argc != 2 && !large) {
    std::fprintf(stderr, "usage: %s [--large] DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!(large ? WriteLarge(dir) : WriteLoadInputs(dir))) {
    std::fprintf(stderr, "%s: cannot write the inputs into %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
