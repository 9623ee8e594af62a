// SPDX-License-Identifier: MIT
#include "gdk-pixbuf/codec_access.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "quillon-xpm/codec/load_failure.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Pixbuf {
namespace {

using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::ResultCode;
using Quillon::Kernel::Codecs::XpmLoadFailure;
using Quillon::Kernel::Codecs::XpmLoadFailureCause;

// The information request of `codec` on `bytes`: the bits per pixel a load
// delivers, or 0 when the request fails.
[[nodiscard]] std::int32_t InfoBits(DefaultCodec& codec, std::span<const std::uint8_t> bytes,
                                    FILEINFO& info) {
  const Quillon::Host::StreamPtr stream(Quillon::Host::OpenMemoryReader(bytes));
  if (!stream) return 0;
  // Only the stream operations are used: the stream is open already.
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  auto record = Quillon::Host::MakeInfoRecord(&info, stream.get(), &redirects);
  if (codec.fltInfo(&record) != 1) return 0;
  return info.BitsPerPixel;
}

// A pixel code as text: printable bytes as they are, others in octal.
[[nodiscard]] std::string CodeText(const XpmLoadFailure& failure) {
  std::string text;
  const auto length = static_cast<std::size_t>(
      failure.codeLength < 0 ? 0
                             : std::min<std::int32_t>(failure.codeLength, sizeof failure.code));
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(failure.code[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      text += static_cast<char>(byte);
    } else {
      char escaped[8];
      g_snprintf(escaped, sizeof escaped, "\\%03o", byte);
      text += escaped;
    }
  }
  return text;
}

// Why the load failed, from the codec's record where it has one, else from
// the result code alone.
[[nodiscard]] std::string Reason(const XpmLoadFailure& failure, std::int32_t result) {
  char text[160];
  switch (failure.cause) {
    case XpmLoadFailureCause::OpenFailed:
      return "the data could not be opened";
    case XpmLoadFailureCause::NoValuesLine:
      return "no values line that gives a usable width, height, number of colors and characters "
             "per pixel";
    case XpmLoadFailureCause::TooFewColorLines:
      g_snprintf(text, sizeof text, "the data ends in color line %lld of %lld",
                 static_cast<long long>(failure.colorLine) + 1,
                 static_cast<long long>(failure.colorLines));
      return text;
    case XpmLoadFailureCause::DataEnded:
      if (failure.pixel < 0) {
        g_snprintf(text, sizeof text, "the data ends before row %d", failure.row + 1);
      } else {
        g_snprintf(text, sizeof text, "the data ends at pixel %d of row %d", failure.pixel + 1,
                   failure.row + 1);
      }
      return text;
    case XpmLoadFailureCause::UndefinedCode:
      return "pixel " + std::to_string(failure.pixel + 1) + " of row " +
             std::to_string(failure.row + 1) + " has the code \"" + CodeText(failure) +
             "\", which no color line defines";
    case XpmLoadFailureCause::NoMemory:
      return "not enough memory";
    case XpmLoadFailureCause::Exception:
      return "the decoder failed";
    case XpmLoadFailureCause::Stopped:
    case XpmLoadFailureCause::None:
      break;
  }
  switch (static_cast<ResultCode>(result)) {
    case ResultCode::ErrorNoMemory:
      return "not enough memory";
    case ResultCode::ErrorInvalidHeader:
      return "no values line";
    case ResultCode::ErrorUnsupportedImage:
      return "a size or number of colors the decoder does not take";
    case ResultCode::ErrorFileRead:
      return "the data ends early or holds a pixel code no color line defines";
    default:
      return "damaged data";
  }
}

}  // namespace

CodecPtr MakeCodec(Quillon::Kernel::Codecs::XpmOptions options) noexcept {
  // Block reads: every stream this module gives the codec reads bytes in
  // memory. A module older than 1.2 does not know them and answers null.
  CodecPtr codec(
      QuillonXpmCreateCodecWithOptions(options | Quillon::Kernel::Codecs::XpmOptionBlockReads));
  if (!codec) codec.reset(QuillonXpmCreateCodecWithOptions(options));
  return codec;
}

CodecPtr MakeFullColorCodec() noexcept {
  return MakeCodec(Quillon::Kernel::Codecs::XpmOptionsFullColor);
}

bool ProbeXpm(std::span<const std::uint8_t> bytes, XpmShape& shape) noexcept {
  try {
    const CodecPtr full = MakeFullColorCodec();
    const CodecPtr plain = MakeCodec(Quillon::Kernel::Codecs::XpmOptionsNone);
    if (!full || !plain) return false;
    FILEINFO info;
    const std::int32_t bits = InfoBits(*full, bytes, info);
    if (bits == 0) return false;
    // A codec without options reads every file of more than 256 colors in the
    // byte-coded form and answers its depth from the number of colors; the
    // full-color codec answers 32 for an ordinary file of that many. They
    // agree on a file in the byte-coded form.
    FILEINFO plain_info;
    const std::int32_t plain_bits = InfoBits(*plain, bytes, plain_info);
    shape.width = info.Width;
    shape.height = info.Height;
    shape.bits_per_pixel = bits;
    shape.byte_coded = bits > 8 && plain_bits == bits;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  } catch (...) {
    return false;
  }
}

void SetLoadError(GError** error, std::int32_t result) noexcept {
  if (error == nullptr) return;
  XpmLoadFailure failure;
  QuillonXpmLastLoadFailure(&failure);
  const bool no_memory = failure.cause == XpmLoadFailureCause::NoMemory ||
                         result == static_cast<std::int32_t>(ResultCode::ErrorNoMemory);
  try {
    const std::string reason = Reason(failure, result);
    g_set_error(error, GDK_PIXBUF_ERROR,
                no_memory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "Cannot read XPM image: %s", reason.c_str());
  } catch (...) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Cannot read XPM image: not enough memory");
  }
}

}  // namespace Quillon::Pixbuf
