// SPDX-License-Identifier: MIT
#include "quillon-xpm/codec/module.h"

#include <new>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/version.h"

std::uint32_t QuillonXpmVersion() noexcept { return QUILLON_XPM_VERSION; }

Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodec() noexcept {
  return new (std::nothrow) Quillon::Kernel::Codecs::Codec;
}

void QuillonXpmDestroyCodec(Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept {
  // Made by this module's new, so released by this module's delete (a host
  // may use another heap).
  delete codec;
}
