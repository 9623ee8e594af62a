// SPDX-License-Identifier: MIT
// What xpmconv prints: one line on standard error per failure, naming the
// file and what failed, and JSON text for `info --json` and `dump`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "ErrorFileRead (-7)"; "HostCode (n)" for a value the codec does not name.
[[nodiscard]] std::string CodeText(std::int32_t code);

// How messages name an output: "standard output" for "-", else its path.
[[nodiscard]] std::string OutputName(const std::string& out);

// While one lives, the lines below that its thread prints (Fail, Say, Note,
// UsageError) are kept in it rather than printed: a batch holds a file's
// messages back until it knows whether to convert the file again.
class HeldMessages {
 public:
  HeldMessages() noexcept;
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  // Prints what is kept, unless Drop() came first.
  ~HeldMessages();

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  void Drop() noexcept { text_.clear(); }

 private:
  friend void PrintLine(const std::string& line);
  HeldMessages* outer_;
  std::string text_;
};

// Prints "xpmconv: FILE: WHAT" on standard error; kExitFailed.
int Fail(const std::string& file, const std::string& what);

// Prints "xpmconv: WHAT" on standard error.
void Say(const std::string& what);

// Prints "xpmconv: FILE: note: WHAT" on standard error.
void Note(const std::string& file, const std::string& what);

// A batch's progress on a terminal: `text` on standard error in one line
// that the next replaces (cut to the terminal's width); empty text clears it.
// The lines above clear it before they print. Any thread may call these.
void ShowProgress(const std::string& text);

// Prints "xpmconv: WHAT (see xpmconv --help)" on standard error; kExitUsage.
int UsageError(const std::string& what);

// `text` as a JSON string. Bytes that are not UTF-8 (file names may hold
// any) are written as \udc80..\udcff, as the reference host carries them in
// a wide name; control characters are escaped.
[[nodiscard]] std::string Json(std::string_view text);

// The FILEINFO fields as a JSON object.
[[nodiscard]] std::string Json(const Quillon::Kernel::Codecs::FILEINFO& info);

}  // namespace Quillon::Tools
