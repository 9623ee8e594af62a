// SPDX-License-Identifier: MIT
// The signals that end xpmconv (SIGINT, SIGTERM, SIGHUP), held back where an
// output must not be left half-way. A batch watches for them while it runs
// (batch/signal_watch.h).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <mutex>

namespace Quillon::Tools {

inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the ending signals back on this thread (and the threads it starts)
// for its lifetime; one that arrives meanwhile is delivered when it ends.
// One made while another is alive on the same thread changes nothing and
// costs no system call (a batch holds them around every file it writes).
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    if (depth_++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kEndingSignals) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() {
    if (--depth_ == 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  static thread_local inline int depth_ = 0;  // of the holds alive on this thread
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

}  // namespace Quillon::Tools
