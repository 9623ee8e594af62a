// SPDX-License-Identifier: MIT
// The signals that end xpmconv (SIGINT, SIGTERM, SIGHUP), held back where an
// output must not be left half-way.
#pragma once

#include <pthread.h>
#include <signal.h>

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

// Whether an ending signal waits to be delivered to the process or thread.
[[nodiscard]] inline bool EndingSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  for (const int s : kEndingSignals) {
    if (sigismember(&pending, s) == 1) return true;
  }
  return false;
}

}  // namespace Quillon::Tools
