// SPDX-License-Identifier: MIT
// The ending signals watched for while a batch runs, so that it can finish
// the files under way before one of them ends the program.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace Quillon::Tools {

// Waits, on a thread of its own, for the ending signals that the threads
// hold back (EndingSignalsHeld, made before it) and that are not ignored.
// The first sets `stop` (saying so on standard error, unless `quiet`) and is
// kept for the caller to raise once its work has stopped; a second ends the
// program at once, as the signal does, through the handler that removes a
// named temporary file when one is installed.
class EndingSignalWatch {
 public:
  EndingSignalWatch(std::atomic<bool>& stop, bool quiet);
  EndingSignalWatch(const EndingSignalWatch&) = delete;
  EndingSignalWatch& operator=(const EndingSignalWatch&) = delete;
  ~EndingSignalWatch() { (void)End(); }

  // Ends the waiting thread; the signal kept, 0 when none came. Raise it
  // after the EndingSignalsHeld is gone.
  [[nodiscard]] int End();

 private:
  void Watch();

  std::atomic<bool>& stop_;
  const bool quiet_;
  sigset_t watched_;
  std::atomic<int> caught_{0};
  std::atomic<bool> ending_{false};  // End() wakes the thread to end it
  std::thread thread_;
};

}  // namespace Quillon::Tools
