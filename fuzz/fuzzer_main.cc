// SPDX-License-Identifier: MIT
// The libFuzzer entry point, built once per target: XPM_FUZZ_TARGET names the
// target function (InfoTarget, LoadTarget, ...).
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

#ifndef XPM_FUZZ_TARGET
#error "XPM_FUZZ_TARGET must name the target function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return Quillon::Fuzz::XPM_FUZZ_TARGET(data, size);
}
