// SPDX-License-Identifier: MIT
#include "quillon-xpm/codec/module.h"

#include <new>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/version.h"

// Compiled into the module, so the host gets the version of the library it loaded, not of its own
// headers.
std::uint32_t QuillonXpmVersion() noexcept { return QUILLON_XPM_VERSION; }

Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodec() noexcept {
  // A plain new that threw here would end the process, since the function is noexcept; nothrow
  // turns exhausted memory into null.
  return new (std::nothrow) Quillon::Kernel::Codecs::Codec;
}

std::uint32_t QuillonXpmKnownOptions() noexcept {
  return Quillon::Kernel::Codecs::XpmOptionsKnown;
}

Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodecWithOptions(
    std::uint32_t options) noexcept {
  // The known bits make 0x3F, so 0x41 leaves 0x40 and is refused before anything is allocated.
  if ((options & ~Quillon::Kernel::Codecs::XpmOptionsKnown) != 0) return nullptr;
  return new (std::nothrow) Quillon::Kernel::Codecs::Codec(options);
}

void QuillonXpmLastLoadFailure(Quillon::Kernel::Codecs::XpmLoadFailure* failure) noexcept {
  // A null record makes the call do nothing.
  if (failure != nullptr) *failure = Quillon::Kernel::Codecs::Codec::LastLoadFailure();
}

void QuillonXpmDestroyCodec(Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept {
  // Made by this module's new, so released by this module's delete (a host
  // may use another heap).
  delete codec;
}
