// SPDX-License-Identifier: MIT
#include "python/src/probe.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Python {
namespace {

namespace py = pybind11;
using namespace Quillon::Kernel::Codecs;

// The first read asks for a few pages; each further one for twice as much,
// up to 64 KiB: the values line is near the start of nearly every file.
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLargestRead = 65536;

// Reads through the file object's read(n), keeping every byte from the start.
// The read window is the kept bytes from the position on; exceptions of the
// file object are held, not thrown through the codec.
class PythonFileReader final : public KernelStream {
 public:
  explicit PythonFileReader(py::object read) : read_(std::move(read)) { SetWindow(0); }

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    return Quillon::Host::ReadThroughWindow(*this, buffer, count, [this] { return ReadMore(); });
  }
  std::uint32_t WriteSlow(const char*, std::uint32_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == SeekOrigin::End) {
      while (ReadMore()) {
      }
    }
    const std::int64_t target =
        Quillon::Host::SeekTarget(origin == SeekOrigin::End ? Kept() : 0, offset);
    if (target < 0) return -1;
    while (target > Kept() && ReadMore()) {
    }
    SetWindow(static_cast<std::size_t>(std::min(target, Kept())));
    return target;
  }
  bool Finish() override { return true; }

  [[nodiscard]] std::string& head() { return head_; }
  // Throws what the file object raised, if it raised anything.
  void Rethrow() {
    if (error_) {
      py::error_already_set error = std::move(*error_);
      error_.reset();
      throw error;
    }
  }

 private:
  [[nodiscard]] std::int64_t Kept() const { return static_cast<std::int64_t>(head_.size()); }

  void SetWindow(std::size_t position) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(head_.data());
    read_next = base + position;
    read_limit = base + head_.size();
  }

  // Appends the file's next bytes and moves the window onto them; false at
  // the end of the file or when the file object failed.
  bool ReadMore() {
    if (ended_) return false;
    const auto position =
        static_cast<std::size_t>(read_next - reinterpret_cast<const std::uint8_t*>(head_.data()));
    try {
      const py::object chunk = read_(next_read_);
      if (!PyObject_CheckBuffer(chunk.ptr())) {
        PyErr_SetString(PyExc_TypeError, "the file's read() gave no bytes");
        throw py::error_already_set();
      }
      const py::buffer_info bytes = py::reinterpret_borrow<py::buffer>(chunk).request();
      const auto size = static_cast<std::size_t>(bytes.size * bytes.itemsize);
      if (size == 0) {
        ended_ = true;
        return false;
      }
      head_.append(static_cast<const char*>(bytes.ptr), size);
    } catch (py::error_already_set& error) {
      error_.emplace(std::move(error));
      ended_ = true;
      return false;
    }
    next_read_ = std::min(2 * next_read_, kLargestRead);
    SetWindow(position);
    return true;
  }

  py::object read_;
  std::string head_;
  std::size_t next_read_ = kFirstRead;
  bool ended_ = false;
  std::optional<py::error_already_set> error_;
};

}  // namespace

Probed ProbeXpm(const py::object& read) {
  // Owned here, never closed by the codec (an information request does not
  // close the stream it is given).
  PythonFileReader stream(read);
  KernelCodecsRedirects redirects;
  redirects.Read = Quillon::Host::StreamRead;
  redirects.Seek = Quillon::Host::StreamSeek;
  FILEINFO info;
  INFODISPATCH record;
  record.pInfo = &info;
  record.fd = &stream;
  record.pRedirects = &redirects;
  Codec codec(kCodecLoadOptions);
  const std::int32_t result = codec.fltInfo(&record);
  stream.Rethrow();
  Probed probed;
  probed.head = std::move(stream.head());
  if (result == ToInt(ResultCode::Success)) {
    probed.header = XpmHeader{info.Width, info.Height, info.BitsPerPixel};
  }
  return probed;
}

}  // namespace Quillon::Python
