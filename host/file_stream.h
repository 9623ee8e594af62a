// File streams of the reference host: POSIX files behind a 64 KiB buffer.
#pragma once

#include <string>

#include "host/stream.h"

namespace Quillon::Host {

// Redirects whose Open opens the named file (the wide name taken as UTF-8 on
// the way to the file system): Open mode reads an existing file, Create mode
// creates or truncates one for writing.
[[nodiscard]] KernelCodecsRedirects FileRedirects();

// Opens `path` for reading, as a host does before an information request.
// Null when the file cannot be opened.
[[nodiscard]] KernelStream* OpenFileForReading(const std::string& path);

}  // namespace Quillon::Host
