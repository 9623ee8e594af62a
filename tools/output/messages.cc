// SPDX-License-Identifier: MIT
#include "tools/output/messages.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Tools {

std::string CodeText(std::int32_t code) {
  const std::string_view name = Quillon::Kernel::Codecs::ResultCodeName(code);
  return (name.empty() ? std::string("HostCode") : std::string(name)) + " (" +
         std::to_string(code) + ")";
}

namespace {

// Standard error's lines and the progress line, one thread at a time.
std::mutex g_stderr_lock;
bool g_progress_shown = false;  // a progress line stands on standard error

constexpr const char* kClearLine = "\r\x1b[K";

thread_local HeldMessages* t_held = nullptr;  // this thread's, if any

void PrintNow(const std::string& line) {
  const std::lock_guard<std::mutex> lock(g_stderr_lock);
  if (g_progress_shown) std::fputs(kClearLine, stderr);
  g_progress_shown = false;
  std::fputs(line.c_str(), stderr);
}

// The terminal's width on standard error; 80 when it does not say.
std::size_t TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace

// Prints `line` on standard error, in place of the progress line, or keeps
// it in this thread's HeldMessages.
void PrintLine(const std::string& line) {
  if (t_held != nullptr) {
    try {
      t_held->text_ += line;
      return;
    } catch (const std::bad_alloc&) {
      // No room to keep it: printed at once.
    }
  }
  PrintNow(line);
}

HeldMessages::HeldMessages() noexcept : outer_(t_held) { t_held = this; }

HeldMessages::~HeldMessages() {
  t_held = outer_;
  if (!text_.empty()) PrintNow(text_);
}

std::string OutputName(const std::string& out) { return out == "-" ? "standard output" : out; }

int Fail(const std::string& file, const std::string& what) {
  PrintLine("xpmconv: " + file + ": " + what + "\n");
  return kExitFailed;
}

void Say(const std::string& what) { PrintLine("xpmconv: " + what + "\n"); }

void Note(const std::string& file, const std::string& what) {
  PrintLine("xpmconv: " + file + ": note: " + what + "\n");
}

int UsageError(const std::string& what) {
  PrintLine("xpmconv: " + what + " (see xpmconv --help)\n");
  return kExitUsage;
}

void ShowProgress(const std::string& text) {
  // One column less than the terminal's, so that the cursor stays on the
  // line; a character of several bytes is not cut.
  std::size_t end = text.size();
  const std::size_t columns = TerminalColumns() - 1;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == columns) {
      end = i;
      break;
    }
  }
  const std::lock_guard<std::mutex> lock(g_stderr_lock);
  std::fputs(kClearLine, stderr);
  std::fwrite(text.data(), 1, end, stderr);
  std::fflush(stderr);
  g_progress_shown = !text.empty();
}

namespace {

void AppendEscape(std::string& out, std::uint32_t unit) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
  out += escaped;
}

}  // namespace

std::string Json(std::string_view text) {
  // Through the wide form, which holds every valid character as itself and
  // every other byte as U+DC80..U+DCFF.
  std::string out = "\"";
  for (const wchar_t w : Quillon::Host::WideName(text)) {
    const auto c = static_cast<std::uint32_t>(w);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0xDC80 && c <= 0xDCFF)) {
      AppendEscape(out, c);
    } else {
      out += Quillon::Host::NarrowName(std::wstring_view(&w, 1)).value_or("");
    }
  }
  return out + "\"";
}

std::string Json(const Quillon::Kernel::Codecs::FILEINFO& info) {
  return "{\"Format\": " + std::to_string(info.Format) +
         ", \"Width\": " + std::to_string(info.Width) +
         ", \"Height\": " + std::to_string(info.Height) +
         ", \"BitsPerPixel\": " + std::to_string(info.BitsPerPixel) +
         ", \"Order\": " + std::to_string(info.Order) +
         ", \"ViewPerspective\": " + std::to_string(info.ViewPerspective) +
         ", \"SizeMem\": " + std::to_string(info.SizeMem) + "}";
}

}  // namespace Quillon::Tools
