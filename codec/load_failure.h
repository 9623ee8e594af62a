// SPDX-License-Identifier: MIT
// Why a load failed. The result codes of a load say little (ErrorFileRead
// stands for a truncated file and for an undefined pixel code alike); after a
// load the host may ask for its cause, where in the file it happened and, for
// an undefined pixel code, the code's bytes. Every load records its outcome
// for the thread it ran on, with or without options, so a host asks on the
// thread that made the request and before that thread's next load:
//
//   if (codec.fltLoad(&record) != 1) {
//     const XpmLoadFailure failure = Codec::LastLoadFailure();
//     ...
//   }
//
// A host that loads the module with dlopen asks QuillonXpmLastLoadFailure
// (codec/module.h). The record is plain data of a fixed layout, the same for
// C and C++.
#pragma once

#include <cstdint>

namespace Quillon::Kernel::Codecs {

enum class XpmLoadFailureCause : std::int32_t {
  // The last load on this thread succeeded, or none has run.
  None = 0,
  // The host's Open gave no stream.
  OpenFailed = 1,
  // No values line the loader can use: none, one not closed within 80
  // characters, no colors, characters per pixel out of range, or a size the
  // loader does not take.
  NoValuesLine = 2,
  // The data ended before the color line colorLine (counted from 0) of
  // colorLines was complete.
  TooFewColorLines = 3,
  // The data ended inside the pixel rows: at pixel `pixel` of row `row`, or
  // before row `row` began (pixel -1).
  DataEnded = 4,
  // Pixel `pixel` of row `row` has a code (code, codeLength) that no color
  // line defined.
  UndefinedCode = 5,
  // Memory ran out.
  NoMemory = 6,
  // The host's row callback ended the load; the load returned its value.
  Stopped = 7,
  // An exception left the loader (from a host operation, say), or the request
  // was not a load record, or one without a bitmap or row callback.
  Exception = 8,
};

struct XpmLoadFailure {
  XpmLoadFailureCause cause = XpmLoadFailureCause::None;
  std::int32_t row = -1;         // the row (0 is the file's first), or -1
  std::int32_t pixel = -1;       // the pixel in that row (0 is the first), or -1
  std::int64_t colorLine = -1;   // the color line the loader was reading, or -1
  std::int64_t colorLines = 0;   // how many color lines the load reads (the values
                                 // line's count; 256 in the byte-coded form), once
                                 // the values line was read
  std::int32_t codeLength = 0;   // bytes of `code` that are the pixel code
  char code[8] = {};             // an undefined code's bytes, zero after them
};

}  // namespace Quillon::Kernel::Codecs
