// SPDX-License-Identifier: MIT
// Test doubles: a stream whose behaviour a test scripts (refuse to open, end
// the data or throw at a chosen byte, refuse a chosen write, fail the close)
// and which records what the codec did with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillon-xpm/host/stream.h"

namespace Quillon::Host {

struct ScriptedStreamError : std::runtime_error {
  ScriptedStreamError() : std::runtime_error("scripted stream failure") {}
};

struct StreamScript {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  // What the stream does.
  std::string data;                  // the bytes Read delivers
  bool refuse_open = false;          // Open returns null
  std::size_t end_at = kNever;       // Read reports end of data from this byte on
  std::size_t throw_at = kNever;     // Read throws ScriptedStreamError at this byte
  std::size_t read_piece = kNever;   // Read delivers at most this many bytes a call
  std::uint32_t overstate = 0;       // Read answers its count and this many more, whatever it gave
  bool refuse_seek = false;          // Seek answers -1 and leaves the position, as on a pipe
  std::size_t fail_write_at = kNever;  // this Write call (0-based) takes no bytes
  bool fail_close = false;           // Close reports that data was lost

  // What the codec did.
  int opens = 0;
  int closes = 0;
  std::size_t reads = 0;   // Read calls
  std::size_t writes = 0;  // Write calls
  std::string written;     // the bytes Write took
  std::vector<std::string> calls;  // "Open(3,1,1)", "Seek(0,2)", "Close", in order
  std::wstring opened_name;
};

// Redirects over `script`; one stream may be open at a time.
[[nodiscard]] KernelCodecsRedirects ScriptedRedirects(StreamScript* script);

// A stream over `script` as a host opens it before an information request;
// it is not counted in `opens`.
[[nodiscard]] KernelStream* OpenScripted(StreamScript* script);

}  // namespace Quillon::Host
