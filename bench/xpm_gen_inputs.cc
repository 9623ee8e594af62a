// Writes the load inputs of the benchmark comparison into a directory:
//
//   2048x2048_64colors_1cpp.xpm   64 hexadecimal colors, 1 character a pixel
//   2048x2048_256colors_2cpp.xpm  256 hexadecimal colors, 2 characters a pixel
//   1024x1024_256named_2cpp.xpm   256 colors given by name, 2 characters a pixel
//   48x48_icon_None.xpm           16 colors, the first "None", 1 character
//
// The pixels come from bench_images.h. The names are those of the codec's
// table that X11's rgb.txt knows too, so every reader resolves them, filled
// up to 256 with the "Grey" spelling of the gray ramp.
//
// Usage: xpm_gen_inputs DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_images.h"
#include "color/named_colors.h"

namespace {

using namespace Quillon::Bench;

struct ColorLine {
  std::string code;
  std::string value;  // what follows "c "
};

std::string Hex6(Rgb color) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%02X%02X%02X", color.red, color.green, color.blue);
  return text.data();
}

// An XPM file of the given colors; `pixel(x, y)` is a color ordinal.
template <typename Pixel>
bool WriteXpm(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
              std::size_t chars, const std::vector<ColorLine>& colors, Pixel pixel) {
  std::string text = "/* XPM */\nstatic char *";
  text.append("image_").append(path.stem().string()).append("[] = {\n");
  text.append("/* columns rows colors chars-per-pixel */\n\"");
  for (const std::size_t value :
       {static_cast<std::size_t>(width), static_cast<std::size_t>(height), colors.size(), chars}) {
    text.append(std::to_string(value)).append(" ");
  }
  text.append("\",\n");
  for (const ColorLine& line : colors) {
    text.append("\"").append(line.code).append(" c ").append(line.value).append("\",\n");
  }
  text += "/* pixels */\n";
  text.reserve(text.size() +
               static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * chars + 4));
  for (std::int32_t y = 0; y < height; ++y) {
    text += '"';
    for (std::int32_t x = 0; x < width; ++x) text += colors[pixel(x, y)].code;
    text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

std::vector<ColorLine> HexColors(std::uint32_t count, std::size_t chars) {
  std::vector<ColorLine> colors;
  for (std::uint32_t k = 0; k < count; ++k)
    colors.push_back({CodeOf(k, chars), Hex6(PaletteColor(k))});
  return colors;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);

  bool ok = true;
  for (const std::uint32_t colors : {64u, 256u}) {
    const std::size_t chars = CodeCharsFor(colors);
    const std::string name =
        "2048x2048_" + std::to_string(colors) + "colors_" + std::to_string(chars) + "cpp.xpm";
    ok = ok && WriteXpm(dir / name, kLargeSide, kLargeSide, chars, HexColors(colors, chars),
                        [colors](std::int32_t x, std::int32_t y) {
                          return PaletteIndex(x, y, kLargeSide, kLargeSide, colors);
                        });
  }
  ok = ok && WriteXpm(dir / "1024x1024_256named_2cpp.xpm", kNamedSide, kNamedSide, 2, NamedColors(),
                      [](std::int32_t x, std::int32_t y) {
                        return PaletteIndex(x, y, kNamedSide, kNamedSide, 256);
                      });

  // The icon: a disc of 15 colors on a "None" background, coded ' '.
  std::vector<ColorLine> icon = HexColors(16, 1);
  icon[0] = {" ", "None"};
  ok = ok && WriteXpm(dir / "48x48_icon_None.xpm", kIconSide, kIconSide, 1, icon,
                      [](std::int32_t x, std::int32_t y) -> std::uint32_t {
                        const std::int32_t dx = 2 * x + 1 - kIconSide;
                        const std::int32_t dy = 2 * y + 1 - kIconSide;
                        if (dx * dx + dy * dy > 42 * 42) return 0;
                        return 1 + PaletteIndex(x, y, kIconSide, kIconSide, 15);
                      });
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the inputs into %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
