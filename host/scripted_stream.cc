// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/scripted_stream.h"

#include <algorithm>
#include <new>

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::SeekOrigin;

// No read or write window: every call reaches the script.
class ScriptedStream final : public KernelStream {
 public:
  // The base's window pointers stay null, so StreamRead and StreamWrite find no buffered bytes and
  // no room, and fall through to the virtual functions. A zero-length write is the exception:
  // StreamWriteSlow answers it without calling WriteSlow.
  explicit ScriptedStream(StreamScript* script) : script_(script) {}

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    ++script_->reads;
    std::uint32_t delivered = 0;
    const std::size_t most = std::min<std::size_t>(count, script_->read_piece);
    while (delivered < most) {
      // Tested before the end of data, so throw_at equal to the data's size still throws. With
      // data "abcd", throw_at 2 and count 4, two bytes are copied, then the call throws; position_
      // stays at 2, so the next non-empty read throws at once.
      if (position_ == script_->throw_at) throw ScriptedStreamError();
      if (position_ >= script_->end_at || position_ >= script_->data.size()) break;
      buffer[delivered++] = static_cast<std::uint8_t>(script_->data[position_++]);
    }
    // With count 1 and overstate 2 the answer is 3, even at the end of data where nothing was
    // copied.
    return script_->overstate != 0 ? count + script_->overstate : delivered;
  }

  std::uint32_t WriteSlow(const char* text, std::uint32_t length) override {
    // A refused call is counted too, so fail_write_at 1 refuses only the second call and the third
    // succeeds.
    const std::size_t call = script_->writes++;
    if (call == script_->fail_write_at) return 0;
    script_->written.append(text, length);
    return length;
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    script_->calls.push_back("Seek(" + std::to_string(offset) + "," +
                             std::to_string(static_cast<int>(origin)) + ")");
    if (script_->refuse_seek) return -1;
    const auto size = static_cast<std::int64_t>(script_->data.size());
    const std::int64_t base = origin == SeekOrigin::End ? size : 0;
    // Out-of-range targets are clamped rather than refused: with 10 bytes of data, offset -20 from
    // the end lands on 0 and offset 5 from the end on 10.
    position_ = static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, size));
    return static_cast<std::int64_t>(position_);
  }

  bool Finish() override {
    // StreamClose deletes the stream right after this, so the outcome is kept in the script, which
    // outlives it.
    ++script_->closes;
    script_->calls.emplace_back("Close");
    return !script_->fail_close;
  }

 private:
  StreamScript* script_;
  std::size_t position_ = 0;
};

KernelStream* OpenScript(void* context, const wchar_t* pszFile, FileMode mode, FileAccess access,
                         FileShare share) {
  auto* script = static_cast<StreamScript*>(context);
  // Counted and logged before the refusal below, so a failed open shows up in the script as well.
  ++script->opens;
  script->calls.push_back("Open(" + std::to_string(static_cast<int>(mode)) + "," +
                          std::to_string(static_cast<int>(access)) + "," +
                          std::to_string(static_cast<int>(share)) + ")");
  // Constructing a std::wstring from a null pointer is undefined, hence the empty name.
  script->opened_name = pszFile != nullptr ? pszFile : L"";
  if (script->refuse_open) return nullptr;
  return new (std::nothrow) ScriptedStream(script);
}

}  // namespace

KernelCodecsRedirects ScriptedRedirects(StreamScript* script) {
  KernelCodecsRedirects redirects;
  redirects.pContext = script;
  redirects.Open = OpenScript;
  redirects.Read = StreamRead;
  redirects.Write = StreamWrite;
  redirects.Seek = StreamSeek;
  redirects.Close = StreamClose;
  return redirects;
}

KernelStream* OpenScripted(StreamScript* script) { return new (std::nothrow) ScriptedStream(script); }

}  // namespace Quillon::Host
