// SPDX-License-Identifier: MIT
#include "tools/batch/signal_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>

#include "tools/output/ending_signals.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {

EndingSignalWatch::EndingSignalWatch(std::atomic<bool>& stop, bool quiet)
    : stop_(stop), quiet_(quiet) {
  sigemptyset(&watched_);
  bool any = false;
  for (const int s : kEndingSignals) {
    // An ignored signal ends nothing (SIGINT in a shell's background job,
    // SIGHUP under nohup), though a held-back one would still be waited for.
    struct sigaction action {};
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&watched_, s);
    any = true;
  }
  if (!any) return;
  try {
    thread_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    // No thread: the signals wait until the work is done.
  }
}

int EndingSignalWatch::End() {
  if (!thread_.joinable()) return caught_.load();
  // Woken by one of its own signals, sent to it alone; Watch tells it from
  // one sent to the process.
  ending_ = true;
  for (const int s : kEndingSignals) {
    if (sigismember(&watched_, s) == 1) {
      pthread_kill(thread_.native_handle(), s);
      break;
    }
  }
  thread_.join();
  return caught_.load();
}

void EndingSignalWatch::Watch() {
  for (;;) {
    siginfo_t info{};
    const int s = sigwaitinfo(&watched_, &info);
    if (s < 0) continue;  // EINTR
    // pthread_kill's signal comes from this process (SI_TKILL or, with
    // glibc, SI_USER); the terminal's SIGINT has no sender, a kill another.
    if (ending_ && info.si_pid == ::getpid() &&
        (info.si_code == SI_TKILL || info.si_code == SI_USER)) {
      return;
    }
    if (caught_.exchange(s) == 0) {
      stop_ = true;
      if (!quiet_) {
        Say(std::string("SIG") + sigabbrev_np(s) +
            ": finishing the files under way; again to stop at once");
      }
      continue;
    }
    // A second signal: no waiting for the files under way. Unnamed
    // temporary files go with the process; a named one goes through the
    // signal's handler, which output/output_file.cc installs while one
    // exists (else the signal's action is the default). The lock, never
    // given back, keeps the file and its handler from coming or going
    // meanwhile.
    EndingCleanupLock().lock();
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(s);
  }
}

}  // namespace Quillon::Tools
