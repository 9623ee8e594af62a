// SPDX-License-Identifier: MIT
// quillon_xpm._codec: the Quillon XPM codec for the Pillow plugin
// (quillon_xpm/plugin.py). Three functions: probe (the information request on
// a file object), load and save (on bytes, with the interpreter lock released
// while the codec works). A file the codec refuses raises OSError with the
// codec's cause; memory running out raises MemoryError.
#include <pybind11/pybind11.h>

#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "python/src/load.h"
#include "python/src/probe.h"
#include "python/src/save.h"
#include "quillon-xpm/codec/module.h"

namespace {

namespace py = pybind11;
using Quillon::Kernel::RgbQuad;
using namespace Quillon::Python;

[[nodiscard]] std::span<const std::uint8_t> BytesOf(const py::bytes& data) {
  const auto view = static_cast<std::string_view>(data);
  return {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()};
}

[[noreturn]] void RaiseOSError(const std::string& message) {
  PyErr_SetString(PyExc_OSError, message.c_str());
  throw py::error_already_set();
}

// (width, height, bits per pixel) or None, and the bytes read.
py::tuple Probe(const py::object& read) {
  Probed probed = ProbeXpm(read);
  py::object header = py::none();
  if (probed.header) {
    header =
        py::make_tuple(probed.header->width, probed.header->height, probed.header->bits_per_pixel);
  }
  return py::make_tuple(header, py::bytes(probed.head));
}

// (mode, rawmode, pixels, palette as red, green, blue bytes, the palette's
// alphas); the palette and alphas are empty but for mode "P". With
// keep_truncated, data that ends inside the rows gives the rows that came.
py::tuple Load(const py::bytes& data, std::int32_t width, std::int32_t height,
               std::int32_t bits_per_pixel, bool keep_truncated) {
  const std::span<const std::uint8_t> bytes = BytesOf(data);
  const XpmHeader header{width, height, bits_per_pixel};
  LoadedImage image;
  try {
    py::gil_scoped_release unlocked;
    image = LoadXpm(bytes, header, keep_truncated);
  } catch (const LoadFailed& failed) {
    if (failed.no_memory) throw std::bad_alloc();
    RaiseOSError(std::string("broken XPM file: ") + failed.message);
  }
  std::string palette;
  std::string alphas;
  for (const RgbQuad& entry : image.palette) {
    palette += static_cast<char>(entry.rgbRed);
    palette += static_cast<char>(entry.rgbGreen);
    palette += static_cast<char>(entry.rgbBlue);
    alphas += static_cast<char>(entry.rgbReserved);
  }
  py::bytes pixels(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  return py::make_tuple(image.mode, image.rawmode, pixels, py::bytes(palette), py::bytes(alphas));
}

// The XPM text of an image: `kind` "P" (with `palette`, red, green, blue,
// alpha a entry), "RGB" or "RGBA".
py::bytes Save(const py::bytes& pixels, std::int32_t width, std::int32_t height,
               std::string_view kind, const py::bytes& palette, std::int32_t alpha_threshold,
               bool byte_coded, const std::wstring& name) {
  SaveRequest request;
  request.width = width;
  request.height = height;
  if (kind == "P") {
    request.kind = PixelKind::kIndexed;
  } else if (kind == "RGB") {
    request.kind = PixelKind::kRgb;
  } else if (kind == "RGBA") {
    request.kind = PixelKind::kRgba;
  } else {
    throw py::value_error(std::string("no such pixel kind: ") + std::string(kind));
  }
  request.pixels = BytesOf(pixels);
  const std::span<const std::uint8_t> entries = BytesOf(palette);
  for (std::size_t i = 0; i + 4 <= entries.size() && request.palette.size() < 256; i += 4) {
    request.palette.push_back(RgbQuad{entries[i], entries[i + 1], entries[i + 2], entries[i + 3]});
  }
  request.alpha_threshold = alpha_threshold;
  request.byte_coded = byte_coded;
  request.name = name;
  std::vector<std::uint8_t> text;
  try {
    py::gil_scoped_release unlocked;
    text = SaveXpm(request);
  } catch (const SaveFailed& failed) {
    RaiseOSError(std::string("cannot save as XPM: ") + failed.message);
  }
  return py::bytes(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

PYBIND11_MODULE(_codec, module) {
  module.doc() = "The Quillon XPM codec, for the Pillow plugin quillon_xpm.";
  module.def("probe", &Probe, py::arg("read"),
             "The information request on what read(n) gives: ((width, height, bits) or None, "
             "the bytes read).");
  module.def("load", &Load, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("bits"),
             py::arg("keep_truncated") = false,
             "Loads a whole XPM file: (mode, rawmode, pixels, palette, alphas); with "
             "keep_truncated, data that ends inside the rows gives the rows that came.");
  module.def("save", &Save, py::arg("pixels"), py::arg("width"), py::arg("height"), py::arg("kind"),
             py::arg("palette"), py::arg("alpha_threshold"), py::arg("byte_coded"), py::arg("name"),
             "The XPM text of an image.");
  // The version of the codec that runs, which may be newer than the one built against.
  const std::uint32_t version = QuillonXpmVersion();
  module.attr("codec_version") =
      py::str(std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
              std::to_string(version % 100));
}
