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
//
// Since version 1.1 (version node QUILLON_XPM_1.1), for hosts that say what
// they can take (codec/options.h) and ask why a load failed
// (codec/load_failure.h):
//
//   QuillonXpmKnownOptions()            every option bit the module knows
//   QuillonXpmCreateCodecWithOptions()  a new codec with those options, or
//                                       null when memory ran out or the value
//                                       holds a bit the module does not know
//   QuillonXpmLastLoadFailure()         fills the record with the outcome of
//                                       the last load on the calling thread
//
// A host that needs them checks that the module's version is 1.1 or later
// before it looks them up (dlsym answers null in an older module).
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/export.h"
#include "quillon-xpm/codec/load_failure.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/quillon_kernel.h"

extern "C" {

QUILLON_XPM_API std::uint32_t QuillonXpmVersion() noexcept;
QUILLON_XPM_API Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodec() noexcept;
QUILLON_XPM_API void QuillonXpmDestroyCodec(
    Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept;

QUILLON_XPM_API std::uint32_t QuillonXpmKnownOptions() noexcept;
QUILLON_XPM_API Quillon::Kernel::Codecs::Interfaces::DefaultCodec* QuillonXpmCreateCodecWithOptions(
    std::uint32_t options) noexcept;
QUILLON_XPM_API void QuillonXpmLastLoadFailure(
    Quillon::Kernel::Codecs::XpmLoadFailure* failure) noexcept;

// The types of the entry points, for the pointers dlsym gives.
using QuillonXpmVersionFn = std::uint32_t (*)() noexcept;
using QuillonXpmCreateCodecFn = Quillon::Kernel::Codecs::Interfaces::DefaultCodec* (*)() noexcept;
using QuillonXpmDestroyCodecFn =
    void (*)(Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) noexcept;
using QuillonXpmKnownOptionsFn = std::uint32_t (*)() noexcept;
using QuillonXpmCreateCodecWithOptionsFn =
    Quillon::Kernel::Codecs::Interfaces::DefaultCodec* (*)(std::uint32_t options) noexcept;
using QuillonXpmLastLoadFailureFn =
    void (*)(Quillon::Kernel::Codecs::XpmLoadFailure* failure) noexcept;
}
