// SPDX-License-Identifier: MIT
// The entry points of the codec as a run-time module: a host that loads
// libquillon-xpm.so.1 with dlopen finds these three by name with dlsym and
// reaches the codec through the DefaultCodec interface of the host contract,
// without linking against the module.
//
//   QuillonXpmVersion()      the module's version, major * 10000 + minor * 100
//                            + patch; a host accepts the module when the major
//                            part equals the QUILLON_XPM_VERSION_MAJOR it was
//                            compiled with (codec/version.h)
//   QuillonXpmCreateCodec()  a new codec, or null when memory ran out
//   QuillonXpmDestroyCodec() releases a codec the module created (null is
//                            ignored); the host never deletes it itself
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/export.h"
#include "quillon-xpm/host/quillon_kernel.h"

extern "C" {

QUILLON_XPM_API std::uint32_t QuillonXpmVersion() noexcept;
QUILLON_XPM_API Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodec() noexcept;
QUILLON_XPM_API void QuillonXpmDestroyCodec(
    Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept;

// The types of the three, for the pointers dlsym gives.
using QuillonXpmVersionFn = std::uint32_t (*)() noexcept;
using QuillonXpmCreateCodecFn = Quillon::Kernel::Codecs::Interfaces::DefaultCodec* (*)() noexcept;
using QuillonXpmDestroyCodecFn =
    void (*)(Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept;
}
