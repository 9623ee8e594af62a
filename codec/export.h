// SPDX-License-Identifier: MIT
// What the codec's shared module exports. The module is built with hidden
// symbols by default; only declarations marked QUILLON_XPM_API are visible to
// the hosts that link or load it.
#pragma once

#if defined(__GNUC__)
#define QUILLON_XPM_API __attribute__((visibility("default")))
#else
#define QUILLON_XPM_API
#endif
