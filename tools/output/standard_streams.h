// SPDX-License-Identifier: MIT
// xpmconv's standard streams, set up before a command runs and checked after:
// - a standard descriptor that is closed is taken by a stand-in that fails
//   every transfer (EBADF), so that no file the program opens can become its
//   standard output, and writing there fails as writing to a closed one does;
// - everything written to stdout goes through a stream that keeps the first
//   write error, and the final flush and close are checked: a full disk, a
//   closed standard output or an I/O error fails the run with
//   "xpmconv: standard output: REASON" instead of ending it with success;
// - SIGXFSZ is ignored, so a write beyond the file size limit (ulimit -f)
//   fails with EFBIG through the usual path (the old output kept, no
//   temporary file left) instead of ending the program.
#pragma once

namespace Quillon::Tools {

// Sets up the above; called first thing in main.
void SetUpStandardStreams();

// Flushes and closes standard output. `status` when that succeeded, else
// kExitFailed (or `status`, when it says worse) after a line on standard
// error.
[[nodiscard]] int FinishStandardOutput(int status);

// Whether standard output is a terminal.
[[nodiscard]] bool StandardOutputIsTerminal();

}  // namespace Quillon::Tools
