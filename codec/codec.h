// SPDX-License-Identifier: MIT
// The codec the host instantiates for XPM files. It keeps no state of its own
// but the options it was created with: every request is routed to its worker,
// the load request through a guard.
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/export.h"
#include "quillon-xpm/codec/load_failure.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// A save flag of this codec's own, one bit of SAVEDISPATCH::uFlags (no other
// bit means anything to the codec). With it set after SaveFileInit (the caller
// may set it in uFlags, or the host's SaveFileInit in the flags it leaves),
// every palette entry whose color is exactly the None color (XpmNoneColor,
// below: 178, 192, 220), the color the loader gives "None", is written as "c None", so that readers
// show those pixels transparent. Without it every color is written in
// hexadecimal. A codec created with XpmOptionToldAlpha goes by each entry's
// alpha instead and ignores this flag; one created with
// XpmOptionTrueColorSave alone writes the 24- and 32-bit pixels of the None
// color as "None" too.
inline constexpr std::uint32_t XpmSaveNoneColor = 0x00010000u;

// A row flag of this codec's own, one bit of the uFlags that FILEREADCALLBACK
// gets beside the row flags of quillon_kernel.h: set on every row of a file
// that loads as true color (XpmOptionTrueColorLoad) when none of its color
// lines is "None", so that a host knows from the first row on that every
// pixel is opaque (alpha 255) and can prepare an image without alpha. Never
// set on a palette or byte-coded load, so never without the option.
inline constexpr std::uint32_t XpmRowOpaque = 0x00010000u;

// The None color: what the loader gives "None" (in any letter case), an
// ordinary opaque palette entry, and what XpmSaveNoneColor writes as "None".
inline constexpr RgbQuad XpmNoneColor{178, 192, 220, 0};

// The class lives in an inline namespace, so that hosts name it as
// Quillon::Kernel::Codecs::Codec while its symbols differ from those of
// version 1.0's Codec, which had no options and which the shared module still
// carries for hosts built against that version.
inline namespace v1_1 {

class QUILLON_XPM_API Codec final : public Interfaces::DefaultCodec {
 public:
  Codec() noexcept : options_(XpmOptionsNone) {}
  // Keeps the bits of `options` that XpmOptionsKnown holds.
  explicit Codec(XpmOptions options) noexcept : options_(options & XpmOptionsKnown) {}

  [[nodiscard]] XpmOptions Options() const noexcept { return options_; }

  // Each request tests that it got its own record type and answers
  // ErrorFileFormat (-9) for any other, without calling its worker.
  std::int32_t fltInfo(DispatchRecord* pDispatch) override;
  // Any exception leaving the loader, whatever its kind, gives ErrorFileFormat.
  std::int32_t fltLoad(DispatchRecord* pDispatch) override;
  std::int32_t fltSave(DispatchRecord* pDispatch) override;

  // The outcome of the last load that ran on the calling thread, through any
  // codec (load_failure.h).
  [[nodiscard]] static XpmLoadFailure LastLoadFailure() noexcept;

 private:
  const XpmOptions options_;
};

}  // namespace v1_1

}  // namespace Quillon::Kernel::Codecs
