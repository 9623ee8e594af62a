// SPDX-License-Identifier: MIT
// The codec's and the floor's work for xpm_rounds (rounds.h).
#include <memory>
#include <vector>

#include "bench/contract_floor.h"
#include "bench/host_images.h"
#include "bench/rounds.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Bench {
namespace {

using namespace Quillon::Kernel::Codecs;

// Prepares loads and saves as callables, so that reading input, making bitmaps and widening names
// happen before the caller starts a clock. Each function puts what its work needs in a heap State,
// and the returned lambda holds it by shared_ptr. The addresses given to the redirects and
// requests therefore stay good while a copy of the Work lives. Where a bitmap or a preparatory
// save cannot be made, the Work comes back empty, so callers must test it before calling it.
KernelCodecsRedirects RedirectsFor(bool memory, Quillon::Host::MemoryFile* file) {
  return memory ? Quillon::Host::MemoryRedirects(file) : Quillon::Host::FileRedirects();
}

}  // namespace

Work CodecLoad(const std::string& path, bool memory, std::uint32_t options) {
  // Members die in reverse order, so the request goes before the redirects, bitmap and file it was
  // built on.
  struct State {
    explicit State(XpmOptions options) : codec(options) {}
    Quillon::Host::MemoryFile file;
    std::unique_ptr<Quillon::Host::Bitmap> bitmap;
    KernelCodecsRedirects redirects;
    std::unique_ptr<LoadRequest> request;
    Codec codec;
  };
  auto state = std::make_shared<State>(options);
  state->file.bytes = ReadBytes(path);
  // The bitmap is made from the file's bytes, which is why they are read even when the load itself
  // goes through the file stream.
  state->bitmap = BitmapFor(state->file.bytes);
  if (state->bitmap == nullptr) return {};
  state->redirects = RedirectsFor(memory, &state->file);
  state->request = std::make_unique<LoadRequest>(path, state->redirects, *state->bitmap);
  // Each call reuses the same request, bitmap and codec, so repeated rounds pay for no setup.
  return [state] { return state->codec.fltLoad(state->request->get()) == 1; };
}

Work FloorLoadWork(const std::string& path, bool memory) {
  struct State {
    Quillon::Host::MemoryFile file;
    KernelCodecsRedirects redirects;
    std::wstring name;
  };
  auto state = std::make_shared<State>();
  state->file.bytes = ReadBytes(path);
  state->redirects = RedirectsFor(memory, &state->file);
  state->name = Quillon::Host::WideName(path);
  return [state] { return FloorLoad(state->redirects, state->name.c_str()) != 0; };
}

Work CodecSave(SaveKind kind, bool memory, const std::string& path) {
  struct State {
    std::unique_ptr<Quillon::Host::Bitmap> bitmap;
    Quillon::Host::MemoryFile file;
    KernelCodecsRedirects redirects;
    std::unique_ptr<SaveRequest> request;
    Codec codec;
  };
  auto state = std::make_shared<State>();
  state->bitmap = SaveBitmap(kind);
  if (state->bitmap == nullptr) return {};
  state->redirects = RedirectsFor(memory, &state->file);
  state->request = std::make_unique<SaveRequest>(path, state->redirects, *state->bitmap);
  return [state] { return state->codec.fltSave(state->request->get()) == 1; };
}

Work FloorSaveWork(SaveKind kind, bool memory, const std::string& path) {
  struct State {
    // Kept apart from `file`: the pieces are written out of these bytes on every call, so the
    // output must not overwrite them.
    Quillon::Host::MemoryFile text;  // the codec's save, split into its pieces
    SavePieces pieces;
    Quillon::Host::MemoryFile file;
    KernelCodecsRedirects redirects;
    std::wstring name;
  };
  auto state = std::make_shared<State>();
  const std::unique_ptr<Quillon::Host::Bitmap> bitmap = SaveBitmap(kind);
  if (bitmap == nullptr) return {};
  // This one save goes to memory whatever `memory` says, as only its text is wanted; the bitmap
  // can then go when the function returns.
  const KernelCodecsRedirects to_memory = Quillon::Host::MemoryRedirects(&state->text);
  SaveRequest request("floor.xpm", to_memory, *bitmap);
  Codec codec;
  if (codec.fltSave(request.get()) != 1 ||
      !SplitSave(state->text.bytes, static_cast<std::uint32_t>(bitmap->Width),
                 static_cast<std::uint32_t>(bitmap->Height), state->pieces)) {
    return {};
  }
  state->redirects = RedirectsFor(memory, &state->file);
  state->name = Quillon::Host::WideName(path);
  return [state] {
    FloorSave(state->redirects, state->name.c_str(), state->pieces,
              reinterpret_cast<const char*>(state->text.bytes.data()));
    return true;
  };
}

}  // namespace Quillon::Bench
