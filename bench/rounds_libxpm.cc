// SPDX-License-Identifier: MIT
// libXpm's work for xpm_rounds (rounds.h): the peer's reads and writes of the
// same files and images as the codec's.
#include <memory>
#include <vector>

#include "bench/libxpm_images.h"
#include "bench/rounds.h"

namespace Quillon::Bench {

Work PeerLoad(const std::string& path, bool memory) {
  struct State {
    std::string path;
    std::vector<char> buffer;  // terminated and writable, as libXpm wants it
  };
  auto state = std::make_shared<State>();
  state->path = path;
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  state->buffer.assign(bytes.begin(), bytes.end());
  state->buffer.push_back('\0');
  return [state, memory] {
    XpmImage image;
    const int status = memory ? XpmCreateXpmImageFromBuffer(state->buffer.data(), &image, nullptr)
                              : XpmReadFileToXpmImage(state->path.c_str(), &image, nullptr);
    if (status != XpmSuccess) return false;
    XpmFreeXpmImage(&image);
    return true;
  };
}

Work PeerSave(SaveKind kind, const std::string& path) {
  struct State {
    explicit State(SaveKind kind) : image(kind) {}
    OwnedXpmImage image;
    std::string path;
  };
  auto state = std::make_shared<State>(kind);
  state->path = path;
  return [state] {
    return XpmWriteFileFromXpmImage(state->path.c_str(), state->image.get(), nullptr) ==
           XpmSuccess;
  };
}

}  // namespace Quillon::Bench
