// SPDX-License-Identifier: MIT
#include "writer/save_output.h"

namespace Quillon::Kernel::Codecs {

// Formats the declaration and the values line completely before anything is written, then sends
// five pieces in file order; the && chain stops at the first one the host does not take whole.
bool WriteHeader(const Output& out, std::string_view array_name, const BitmapHandle& bitmap,
                 std::uint32_t color_field, std::uint32_t chars_per_pixel, ValuesLayout layout) {
  constexpr std::string_view kFileComment = "/* XPM */\n";
  constexpr std::string_view kValuesComment = "/* width height num_colors chars_per_pixel */\n";
  constexpr std::string_view kColorsComment = "/* colors */\n";
  Line declaration;
  declaration.Text("static char *").Text(array_name).Text("[] = {\n");
  // ChooseLayout has already refused sizes below 1, so the cast to unsigned cannot wrap a negative
  // into a huge number.
  const auto width = static_cast<std::uint32_t>(bitmap.Width);
  const auto height = static_cast<std::uint32_t>(bitmap.Height);
  Line values;
  if (layout == ValuesLayout::kColumns) {
    // Three is a minimum width: 16 becomes " 16", while 1024 takes four columns and shifts the
    // rest.
    values.Text("\"   ").Decimal(width, 3).Text("   ").Decimal(height, 3).Text("   ");
    values.Decimal(color_field, 1).Text("            ").Decimal(chars_per_pixel, 1);
  } else {
    // A 16 by 8 bitmap with 4 colors and one character gives "16 8 4 1".
    values.Char('"').Decimal(width, 1).Char(' ').Decimal(height, 1).Char(' ');
    values.Decimal(color_field, 1).Char(' ').Decimal(chars_per_pixel, 1);
  }
  values.Text("\",\n");
  return out.Put(kFileComment) && out.Put(declaration) && out.Put(kValuesComment) &&
         out.Put(values) && out.Put(kColorsComment);
}

}  // namespace Quillon::Kernel::Codecs
