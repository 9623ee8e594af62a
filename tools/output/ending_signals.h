// SPDX-License-Identifier: MIT
// The signals that end xpmconv (SIGINT, SIGTERM, SIGHUP), held back where an
// output must not be left half-way, and watched for while a batch runs.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace Quillon::Tools {

inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the ending signals back on this thread (and the threads it starts)
// for its lifetime; one that arrives meanwhile is delivered when it ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kEndingSignals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Held while a file that the ending signals' handlers remove comes into being
// or is let go (the named temporary file of output_file.cc), and from a
// second signal on, so that the program never ends between the file and its
// handler.
[[nodiscard]] inline std::mutex& EndingCleanupLock() noexcept {
  static std::mutex lock;
  return lock;
}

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
