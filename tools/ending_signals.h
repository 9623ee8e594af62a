// SPDX-License-Identifier: MIT
// The signals that end xpmconv (SIGINT, SIGTERM, SIGHUP), held back where an
// output must not be left half-way, and watched for while a batch runs.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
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

// Waits, on a thread of its own, for the ending signals that the threads
// hold back (EndingSignalsHeld, made before it) and that are not ignored.
// The first sets `stop` (saying so on standard error, unless `quiet`) and is
// kept for the caller to raise once its work has stopped; a second ends the
// program at once, as the signal does.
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
