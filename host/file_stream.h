// SPDX-License-Identifier: MIT
// File streams of the reference host: POSIX files behind a 64 KiB buffer.
#pragma once

#include <string>

#include "quillon-xpm/host/stream.h"

namespace Quillon::Host {

// Redirects whose Open opens the named file (the wide name turned back into
// its bytes by NarrowName; a wide name that gives none opens nothing): Open
// mode reads an existing file, Create mode creates or truncates one for
// writing.
[[nodiscard]] KernelCodecsRedirects FileRedirects();

// A stream over the open descriptor `fd`, which it takes over and closes. A
// read stream starts at the file's beginning and, where the file can seek,
// keeps a position of its own, so other streams on the same open file do not
// move it. When `error` is given, the errno of the stream's first failed
// read, write or close is stored there (if it still holds 0). A descriptor
// in non-blocking mode is waited on (poll) when it is not ready.
[[nodiscard]] KernelStream* OpenFileStream(int fd, bool writable, int* error = nullptr);

// Opens `path` for reading, as a host does before an information request.
// Null when the file cannot be opened.
[[nodiscard]] KernelStream* OpenFileForReading(const std::string& path);

}  // namespace Quillon::Host
