// SPDX-License-Identifier: MIT
#include "tools/commands/requests.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"
#include "quillon-xpm/host/wide_name.h"
#include "tools/commands/bounded_stream.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {
namespace {


using Quillon::Host::KernelStream;
using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;

using Quillon::Host::StreamPtr;

// The values string of `input` as the information request reads it: the
// first string literal of a file that opens with the "/* XPM */" comment
// (blanks optional, the letters in any case), comments skipped; of a longer
// string than the codec reads, its first kValuesMax + 1 characters. Nullopt
// when the file does not open so or has no such string within its first bytes.
// xpmconv reads it only to word its messages; the codec's answer decides.
constexpr std::size_t kValuesMax = 80;  // the longest values string the codec reads

std::optional<std::string> ValuesString(const Quillon::Host::InputFile& input) {
  const StreamPtr stream(input.NewStream());
  if (stream == nullptr) return std::nullopt;
  constexpr int kLookAhead = 4096;  // the values string comes first
  int read = 0;
  auto next = [&]() -> int {
    std::uint8_t c = 0;
    if (++read > kLookAhead || Quillon::Host::StreamRead(stream.get(), &c, 1) != 1) return -1;
    return c;
  };
  auto skip_blanks = [&](int c) {
    while (c == ' ' || c == '\t') c = next();
    return c;
  };
  int c = skip_blanks(next());
  if (c != '/' || next() != '*') return std::nullopt;
  c = skip_blanks(next());
  for (const char letter : {'x', 'p', 'm'}) {
    if (c != letter && c != letter - 'a' + 'A') return std::nullopt;
    c = next();
  }
  if (skip_blanks(c) != '*' || next() != '/') return std::nullopt;

  std::string values;
  bool in_comment = false;
  bool in_string = false;
  int previous = 0;
  for (;;) {
    c = next();
    if (c < 0) return std::nullopt;
    if (in_string) {
      if (c == '"') return values;
      if (values.size() > kValuesMax) return values;
      values += static_cast<char>(c);
    } else if (in_comment) {
      in_comment = !(previous == '*' && c == '/');
      if (!in_comment) c = 0;
    } else if (previous == '/' && c == '*') {
      in_comment = true;
      c = 0;
    } else if (c == '"') {
      in_string = true;
    }
    previous = c;
  }
}

// The first four numbers of a values string, unsigned decimal: width,
// height, colors and characters per pixel.
std::optional<std::array<std::uint64_t, 4>> ValuesNumbers(const std::string& values) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t at = 0;
  for (std::uint64_t& number : numbers) {
    while (at < values.size() && (values[at] == ' ' || values[at] == '\t')) ++at;
    if (at == values.size() || values[at] < '0' || values[at] > '9') return std::nullopt;
    for (; at < values.size() && values[at] >= '0' && values[at] <= '9'; ++at) {
      if (number > (std::uint64_t{1} << 40)) return std::nullopt;
      number = number * 10 + static_cast<std::uint64_t>(values[at] - '0');
    }
  }
  return numbers;
}

// The colors counts that, at 2 characters per pixel, mark the byte-coded
// form of 16, 24 and 32 bits.
bool IsWrittenByteCoded(const DeclaredValues& values) noexcept {
  return values.chars_per_pixel == 2 &&
         (values.colors == 65535 || values.colors == 16777215 || values.colors == 4294967295);
}

// More than 256 colors, not in the byte-coded form as the writer writes it:
// an ordinary file, which the codec loads only with XpmOptionTrueColorLoad.
bool IsOrdinaryOver256(const DeclaredValues& values) noexcept {
  return values.colors > 256 && !IsWrittenByteCoded(values);
}

// A 32-bit image of an ordinary file of more than 256 colors: true color,
// each color a line.
bool OrdinaryTrueColor(const std::optional<DeclaredValues>& declared, const FILEINFO& info) {
  return declared && info.BitsPerPixel == 32 && IsOrdinaryOver256(*declared);
}

std::string TooManyColors(std::uint64_t colors) {
  return std::to_string(colors) +
         " colors; ordinary XPM files with more than 256 colors are not supported";
}

// `text` with what is not printable ASCII, and the quote and backslash, as \xNN.
std::string Printable(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      out += ch;
    } else {
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  return out;
}

// What the codec's load-failure record says of a load, or empty when it
// says nothing that the result code does not.
std::string FailureCause(const Quillon::Kernel::Codecs::XpmLoadFailure& failure,
                         const FILEINFO& info) {
  using Quillon::Kernel::Codecs::XpmLoadFailureCause;
  const std::string of_rows = " of " + std::to_string(info.Height);
  switch (failure.cause) {
    case XpmLoadFailureCause::UndefinedCode: {
      const auto length = static_cast<std::size_t>(
          std::clamp<std::int32_t>(failure.codeLength, 0, sizeof failure.code));
      const std::string code(failure.code, length);
      // A quote in the code is the row's string closing before its pixels.
      if (code.find('"') != std::string::npos) {
        return "row " + std::to_string(failure.row) + " ends after " +
               std::to_string(failure.pixel) + " of its " + std::to_string(info.Width) +
               " pixels";
      }
      return "undefined pixel code \"" + Printable(code) +
             "\" at row " + std::to_string(failure.row) + ", pixel " +
             std::to_string(failure.pixel);
    }
    case XpmLoadFailureCause::DataEnded:
      return "the data ends " + std::string(failure.pixel < 0 ? "before" : "in") + " row " +
             std::to_string(failure.row) + of_rows;
    case XpmLoadFailureCause::TooFewColorLines:
      return "the data ends in color line " + std::to_string(failure.colorLine) + " of " +
             std::to_string(failure.colorLines);
    case XpmLoadFailureCause::NoValuesLine:
      return "no usable values line";
    default:
      return {};
  }
}

// Open of the save's redirects: a new write stream on the output's descriptor.
struct SaveTarget {
  const OutputFile* output;
  int* write_error;
};

KernelStream* OpenOutput(void* context, const wchar_t*, FileMode, FileAccess, FileShare) {
  const auto* target = static_cast<const SaveTarget*>(context);
  const int fd = ::fcntl(target->output->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    if (*target->write_error == 0) *target->write_error = errno;
    return nullptr;
  }
  KernelStream* stream = Quillon::Host::OpenFileStream(fd, true, target->write_error);
  if (stream == nullptr && *target->write_error == 0) *target->write_error = ENOMEM;
  return stream;
}

// Open of a load's redirects: a new stream of the input, cut at the bound.
struct BoundedInput {
  const Quillon::Host::InputFile* input;
  std::uint64_t bound;
  bool cut = false;
  bool no_memory = false;
};

KernelStream* OpenBounded(void* context, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  auto* bounded = static_cast<BoundedInput*>(context);
  if (mode == FileMode::Create) return nullptr;
  KernelStream* inner = bounded->input->NewStream();
  if (inner == nullptr) return nullptr;  // the input notes why
  auto* stream = new (std::nothrow) BoundedStream(inner, bounded->bound, &bounded->cut);
  if (stream == nullptr) {
    (void)Quillon::Host::StreamClose(inner);
    bounded->no_memory = true;
  }
  return stream;
}

// The row callback Load hands the codec: counts the rows the host's own
// callback takes.
struct CountedCallback {
  FILEREADCALLBACK callback;
  void* user_data;
  std::int64_t rows;
};

std::int32_t CountRow(FILEINFO* info, Quillon::Kernel::BitmapHandle* bitmap, std::uint8_t* row,
                      std::uint32_t flags, std::int32_t number, std::int32_t lines,
                      void* user_data) {
  auto* counted = static_cast<CountedCallback*>(user_data);
  const std::int32_t answer =
      counted->callback(info, bitmap, row, flags, number, lines, counted->user_data);
  if (answer == 1 && lines > 0) counted->rows += lines;
  return answer;
}

// The codec a request on `input` runs: `codec`'s options, but one Read a
// byte on an input that cannot seek (a pipe, a terminal). Its streams serve
// any count by waiting until the count or the end has come, so blocks would
// give the same results, but only once a whole block had come: a request
// would wait for bytes it does not need, and a load would not begin its rows
// while the writer of a slow pipe is still at them.
[[nodiscard]] Codec ReadingCodec(const Codec& codec, const Quillon::Host::InputFile& input) {
  return Codec(input.streamed() ? codec.Options() & ~Quillon::Kernel::Codecs::XpmOptionBlockReads
                                : codec.Options());
}

}  // namespace

LoadForm FormOf(const DeclaredValues& values, XpmOptions options) noexcept {
  if (values.colors <= 256) return LoadForm::kPalette;
  const bool ordinary_loads = (options & Quillon::Kernel::Codecs::XpmOptionTrueColorLoad) != 0;
  return ordinary_loads && IsOrdinaryOver256(values) ? LoadForm::kTrueColor
                                                     : LoadForm::kByteCoded;
}

bool OpenInput(Quillon::Host::InputFile& input, const std::string& path, std::string& error) {
  if (input.Open(path, error)) return true;
  for (const int shortage : {EMFILE, ENFILE, ENOMEM}) {
    if (error == std::strerror(shortage)) error = "cannot open: " + error;
  }
  return false;
}

std::optional<DeclaredValues> Declared(const Quillon::Host::InputFile& input) {
  const std::optional<std::string> values = ValuesString(input);
  if (!values || values->size() > kValuesMax) return std::nullopt;
  const std::optional<std::array<std::uint64_t, 4>> numbers = ValuesNumbers(*values);
  if (!numbers) return std::nullopt;
  return DeclaredValues{(*numbers)[2], (*numbers)[3]};
}

InfoAnswer AskInfo(Codec& codec, const Quillon::Host::InputFile& input) {
  InfoAnswer answer;
  const StreamPtr stream(input.NewStream());
  const KernelCodecsRedirects redirects = input.Redirects();
  auto record = Quillon::Host::MakeInfoRecord(&answer.info, stream.get(), &redirects);
  answer.result = ReadingCodec(codec, input).fltInfo(&record);
  return answer;
}

LoadAnswer Load(Codec& codec, const std::string& path, const Quillon::Host::InputFile& input,
                Quillon::Kernel::BitmapHandle& bitmap, FILEINFO& info, FILEREADCALLBACK callback,
                void* user_data) {
  const std::wstring name = Quillon::Host::WideName(path);
  BoundedInput bounded{&input, LoadBound(input, info)};
  KernelCodecsRedirects redirects = input.Redirects();
  redirects.pContext = &bounded;
  redirects.Open = OpenBounded;
  CountedCallback counted{callback, user_data, 0};
  auto record =
      Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, &bitmap, &info, CountRow, &counted);
  const std::int32_t result = ReadingCodec(codec, input).fltLoad(&record);
  return {result,       counted.rows,       bitmap.nColors > 0,         bounded.cut,
          bounded.bound, bounded.no_memory, Codec::LastLoadFailure()};
}

std::uint64_t LoadBound(const Quillon::Host::InputFile& input, const FILEINFO& info) {
  if (info.Width <= 0 || info.Height <= 0) return UINT64_MAX;
  const auto width = static_cast<std::uint64_t>(info.Width);
  const auto height = static_cast<std::uint64_t>(info.Height);
  // Characters a pixel: the values string's for a palette image (the codec
  // reads codes of up to 7), two a byte in the byte-coded form. An ordinary
  // file of more than 256 colors may hold millions of color lines, which the
  // 1 MiB left for the rest does not cover.
  const std::optional<DeclaredValues> declared = Declared(input);
  std::uint64_t per_pixel = 2 * Quillon::Host::BytesPerPixel(info.BitsPerPixel);
  const std::uint64_t code =
      declared ? std::clamp<std::uint64_t>(declared->chars_per_pixel, 1, 7) : 7;
  if (info.BitsPerPixel == 8) per_pixel = code;
  const std::uint64_t color_lines =
      OrdinaryTrueColor(declared, info) ? declared->colors * (code + 64) : 0;
  // At most 32767 x 32767 pixels of 8 characters and 2^44 color lines: no
  // product overflows.
  return 2 * (color_lines + width * height * per_pixel) + 64 * height + (std::uint64_t{1} << 20);
}

std::int32_t Save(Codec& codec, const std::string& name, const OutputFile& output,
                  Quillon::Kernel::Codecs::SAVEDISPATCH& record, int& write_error) {
  write_error = 0;
  const std::wstring wide_name = Quillon::Host::WideName(name);
  SaveTarget target{&output, &write_error};
  KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  redirects.pContext = &target;
  redirects.Open = OpenOutput;
  record.pszFile = wide_name.c_str();
  record.pRedirects = &redirects;
  const std::int32_t result = codec.fltSave(&record);
  record.pszFile = nullptr;  // both were this call's own
  record.pRedirects = nullptr;
  return result;
}

std::string ReadFailure(const Quillon::Host::InputFile& input) {
  if (input.read_error() == 0) return {};
  // No memory for a stream or the bytes a pipe keeps: the program's, not
  // the input's.
  if (input.read_error() == ENOMEM) return "out of memory";
  const std::string reason = std::strerror(input.read_error());
  if (!input.streamed()) return "cannot read: " + reason;
  return "cannot read after " + std::to_string(input.held()) + " bytes: " + reason;
}

std::string InfoFailure(const Quillon::Host::InputFile& input, std::int32_t result) {
  const std::string unread = ReadFailure(input);
  if (!unread.empty()) return unread;
  if (result == kNoMemory) return "out of memory";
  // The request answers -9 alike for a file that is no XPM file and for one
  // whose values no load could take (sizes beyond the limits, no colors).
  const std::optional<std::string> values = ValuesString(input);
  if (!values) return "not an XPM file: " + CodeText(result);
  if (values->size() > kValuesMax) {
    return "values string longer than " + std::to_string(kValuesMax) +
           " characters: " + CodeText(result);
  }
  return "unusable values string \"" + Printable(*values) + "\": " + CodeText(result);
}

std::string LoadFailure(const Quillon::Host::InputFile& input, const LoadAnswer& answer,
                        const FILEINFO& info, XpmOptions options) {
  const std::string unread = ReadFailure(input);
  if (!unread.empty()) return unread;
  if (answer.result == kNoMemory || answer.no_memory) return "cannot load: out of memory";
  if (answer.cut) {
    return "cannot load: the input runs on past " + std::to_string(answer.bound) +
           " bytes, more than an XPM file of " + std::to_string(info.Width) + " x " +
           std::to_string(info.Height) + " pixels at " + std::to_string(info.BitsPerPixel) +
           " bits per pixel holds (twice its " +
           (OrdinaryTrueColor(Declared(input), info) ? "color lines and " : "") +
           "pixel codes, 64 bytes a row and 1 MiB)";
  }
  std::string ended;
  if (input.streamed()) {
    // Read on as far as the pixel codes would reach, letting go of the bytes.
    input.ReleaseReadBytes();
    const std::string missing = PixelCodesMissing(input, info, options);
    if (!missing.empty()) return missing;
    // Whether the load met the input's end, or failed before it.
    if (!input.HoldsAtLeast(input.held() + 1) && input.read_error() == 0) {
      ended = "; the input ended after " + std::to_string(input.held()) + " bytes";
    }
  }
  if ((options & Quillon::Kernel::Codecs::XpmOptionTrueColorLoad) != 0) {
    const std::string cause = FailureCause(answer.failure, info);
    const bool data_ended =
        answer.failure.cause == Quillon::Kernel::Codecs::XpmLoadFailureCause::DataEnded ||
        answer.failure.cause == Quillon::Kernel::Codecs::XpmLoadFailureCause::TooFewColorLines;
    if (!cause.empty()) return "cannot load: " + cause + (data_ended ? ended : "");
  }
  const std::string message = "cannot load: " + CodeText(answer.result);
  const std::optional<DeclaredValues> declared = Declared(input);
  const bool ordinary_loads = (options & Quillon::Kernel::Codecs::XpmOptionTrueColorLoad) != 0;
  if (declared && IsOrdinaryOver256(*declared) && !ordinary_loads) {
    return message + ": " + TooManyColors(declared->colors);
  }
  const std::string at_row =
      "at row " + std::to_string(answer.rows) + " of " + std::to_string(info.Height);
  if (answer.rows > 0 || answer.palette) return message + " " + at_row + ended;
  const bool byte_coded = declared ? FormOf(*declared, options) == LoadForm::kByteCoded
                                    : info.BitsPerPixel != 8;
  return message + (byte_coded ? " in the color lines or " + at_row : " in the color lines") +
         ended;
}

std::string LoadRefusal(const Quillon::Host::InputFile& input, const FILEINFO& info,
                        XpmOptions options) {
  const std::optional<DeclaredValues> declared = Declared(input);
  if (declared && IsOrdinaryOver256(*declared) &&
      (options & Quillon::Kernel::Codecs::XpmOptionTrueColorLoad) == 0) {
    return "cannot load: " + TooManyColors(declared->colors);
  }
  // A pipe is not read ahead, which would hold its bytes: its load meets the end.
  return input.streamed() ? std::string() : PixelCodesMissing(input, info, options);
}

std::string PixelCodesMissing(const Quillon::Host::InputFile& input, const FILEINFO& info,
                              XpmOptions options) {
  // At least one character a pixel for a palette image and its own number
  // of characters for an ordinary file of more than 256 colors; two
  // characters for each of a pixel's bytes in the byte-coded form.
  const std::optional<DeclaredValues> declared = Declared(input);
  const bool ordinary = declared && FormOf(*declared, options) == LoadForm::kTrueColor;
  const std::uint64_t per_pixel = info.BitsPerPixel == 8 ? 1
                                  : ordinary ? std::max<std::uint64_t>(declared->chars_per_pixel, 1)
                                             : 2 * Quillon::Host::BytesPerPixel(info.BitsPerPixel);
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(info.Width, 0)) *
                               static_cast<std::uint64_t>(std::max(info.Height, 0));
  if (input.HoldsAtLeast(pixels * per_pixel)) return {};
  const std::string held = std::to_string(input.held());
  const std::string unread = ReadFailure(input);
  return "cannot load: " + std::to_string(info.Width) + " x " + std::to_string(info.Height) +
         " pixels at " + std::to_string(info.BitsPerPixel) + " bits per pixel need at least " +
         std::to_string(pixels * per_pixel) + " bytes of pixel codes; " +
         (!unread.empty()    ? unread
          : input.streamed() ? "the input ended after " + held + " bytes"
                             : "the file has " + held);
}

}  // namespace Quillon::Tools
