// SPDX-License-Identifier: MIT
// to-png and from-png: one conversion of IN to OUT, or a batch of inputs into
// a folder (-d DIR), one file after another or several at once (-j N), each
// under its input's last name or, with --parents, under its input's path.
//
// A batch converts each file with its own Codec on the thread that takes it:
// the codec serves one request per thread at a time. SIGINT, SIGTERM and
// SIGHUP wait while a batch runs: the files under way are finished (or fail)
// and no other is started, and then the signal ends the program as it would
// have, so no output is left half-way and no temporary file behind; a second
// one ends it at once (EndingSignalWatch).
#include "tools/batch/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/batch/signal_watch.h"
#include "tools/output/ending_signals.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {
namespace {

struct Job {
  std::string in;
  std::string out;
  int status = kExitFailed;
  bool alone = false;  // converted again on the one thread left
};

// Whether a conversion's messages say that descriptors ran out.
bool DescriptorsRanOut(const std::string& messages) {
  return messages.find(std::strerror(EMFILE)) != std::string::npos ||
         messages.find(std::strerror(ENFILE)) != std::string::npos;
}

// A file that fails for want of a descriptor (each one under way holds a
// few) is converted again once fewer run at once: its thread puts it back
// and ends while other threads work, and the last thread tries it once more
// before it reports the failure. So under a low descriptor limit a batch
// converts every file that fits, on as many threads as fit.
class Batch {
 public:
  Batch(const Arguments& args, FileConversion convert, std::vector<Job>& jobs, bool progress)
      : args_(args), convert_(convert), jobs_(jobs), progress_(progress) {}

  // Set to stop taking files.
  std::atomic<bool>& stop() { return stop_; }

  // Converts files until none is left or stop() is set, or until this
  // thread gives way to the others for want of descriptors.
  void Work() {
    // Already held on a helper, which inherits the mask; held here once
    // more, each file's own holds cost nothing.
    const EndingSignalsHeld held;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      ++working_;
    }
    for (;;) {
      std::size_t i = 0;
      if (!Take(i)) return;
      Job& job = jobs_[i];
      if (progress_) {
        // Appended piece by piece: "[" + std::string gives GCC 12 a false
        // -Wrestrict warning at -O3.
        std::string line = "[";
        line += std::to_string(i + 1);
        line += '/';
        line += std::to_string(jobs_.size());
        line += "] ";
        line += job.in;
        ShowProgress(line);
      }
      HeldMessages messages;
      job.status = ConvertOne(job);
      if (job.status == kExitOk || !DescriptorsRanOut(messages.text())) continue;
      const std::lock_guard<std::mutex> lock(lock_);
      if (working_ > 1) {
        messages.Drop();
        again_.push_back(i);
        --working_;
        return;
      }
      if (!job.alone) {
        job.alone = true;
        messages.Drop();
        again_.push_front(i);
      }
    }
  }

 private:
  // The next file: one put back first, else the next of the list. False,
  // and this thread no longer counted, when none is left or stop() is set.
  bool Take(std::size_t& i) {
    const std::lock_guard<std::mutex> lock(lock_);
    if (!stop_ && !again_.empty()) {
      i = again_.front();
      again_.pop_front();
      return true;
    }
    if (!stop_ && next_ < jobs_.size()) {
      i = next_++;
      return true;
    }
    --working_;
    return false;
  }

  int ConvertOne(const Job& job) const {
    try {
      return convert_(args_, job.in, job.out);
    } catch (const std::bad_alloc&) {
      return Fail(job.in, "out of memory");
    } catch (const std::exception& e) {
      return Fail(job.in, e.what());
    }
  }

  const Arguments& args_;
  const FileConversion convert_;
  std::vector<Job>& jobs_;
  const bool progress_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;  // over the three below
  std::size_t next_ = 0;
  std::deque<std::size_t> again_;  // files put back, to convert again
  int working_ = 0;                // threads in Work

};

// The extension of `path`'s last name, from its last dot unless the name
// starts there; empty when it has none.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool SameExtension(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// DIR/NAME.EXT for an input DIRS/NAME.OTHER: the input's last name, or with
// `parents` its whole path (DIR/DIRS/NAME.EXT, a leading "/" dropped), its
// extension replaced.
std::string OutputName(const std::string& dir, const std::string& in, std::string_view extension,
                       bool parents) {
  const std::size_t start = parents ? in.find_first_not_of('/') : in.rfind('/') + 1;
  std::string name = start == std::string::npos ? std::string() : in.substr(start);
  name.resize(name.size() - ExtensionOf(name).size());
  return dir + (dir.ends_with('/') ? "" : "/") + name + std::string(extension);
}

// Whether `in` has a ".." among its folders, which --parents would take out
// of DIR.
bool LeavesTheFolder(std::string_view in) {
  for (std::size_t start = 0; start <= in.size();) {
    const std::size_t end = std::min(in.find('/', start), in.size());
    if (in.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The folders of `out` below `dir` (--parents), made where they are missing
// as mkdir -p makes them. Empty when they are there, else what failed.
std::string MakeFolders(const std::string& dir, const std::string& out) {
  for (std::size_t slash = out.find('/', dir.size() + 1); slash != std::string::npos;
       slash = out.find('/', slash + 1)) {
    const std::string folder = out.substr(0, slash);
    struct stat status {};
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    const int cause = errno;
    if (cause == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      continue;
    }
    return "cannot create folder " + folder + ": " +
           (cause == EEXIST ? std::string("File exists") : std::strerror(cause));
  }
  return {};
}

int RunBatch(const Arguments& args, FileConversion convert, std::string_view extension) {
  const std::string& dir = *args.output_dir;
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0) return Fail(dir, std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return Fail(dir, "is not a directory");

  std::vector<Job> jobs;
  jobs.reserve(args.operands.size());
  for (const std::string& in : args.operands) {
    if (in == "-") return UsageError("-d takes named files, not standard input ('-')");
    // A name of the output's kind is an output named by mistake: with -d,
    // the outputs are named after the inputs.
    if (SameExtension(ExtensionOf(in), extension)) {
      return UsageError("with -d every file named is an input and each output is named after it; "
                        "'" + in + "' is named as an output");
    }
    if (args.parents && LeavesTheFolder(in)) {
      return UsageError("--parents keeps an input's folders under DIR; '" + in +
                        "' has a '..' that would leave it");
    }
    jobs.push_back({in, OutputName(dir, in, extension, args.parents)});
  }
  // Two inputs of the same name would write the same output: the later ones
  // are refused rather than replace what the first wrote.
  std::map<std::string_view, const Job*> first_of;
  std::vector<bool> runs(jobs.size(), true);
  int result = kExitOk;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [first, inserted] = first_of.emplace(jobs[i].out, &jobs[i]);
    if (inserted) continue;
    runs[i] = false;
    result = Fail(jobs[i].in, "has the same output as " + first->second->in + " (" + jobs[i].out +
                                  "); not converted");
  }
  std::vector<Job> todo;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!runs[i]) continue;
    // The folders are made here, one file after another, before any thread.
    const std::string failed = args.parents ? MakeFolders(dir, jobs[i].out) : std::string();
    if (!failed.empty()) {
      result = Fail(jobs[i].in, failed);
      continue;
    }
    todo.push_back(jobs[i]);
  }

  const bool progress = !args.quiet && ::isatty(STDERR_FILENO) == 1;
  int caught = 0;  // an ending signal that came meanwhile
  {
    const EndingSignalsHeld held;
    Batch batch(args, convert, todo, progress);
    EndingSignalWatch watch(batch.stop(), args.quiet);
    {
      std::vector<std::jthread> helpers;
      const std::size_t threads =
          std::min<std::size_t>(static_cast<std::size_t>(args.jobs), todo.size());
      for (std::size_t i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back([&batch] { batch.Work(); });
        } catch (const std::system_error&) {
          break;  // fewer threads, the same files
        }
      }
      batch.Work();
    }  // joins the helpers
    if (progress) ShowProgress("");
    caught = watch.End();
  }
  if (caught != 0) ::raise(caught);
  for (const Job& job : todo) {
    if (job.status != kExitOk) result = kExitFailed;
  }
  return result;
}

}  // namespace

int ConvertFiles(const Arguments& args, FileConversion convert, std::string_view extension) {
  if (args.output_dir) return RunBatch(args, convert, extension);
  const std::string& out = args.operands[1];
  const int status = convert(args, args.operands[0], out);
  // A file's name tells its format; a FIFO's or a device's tells nothing.
  const std::string_view named = ExtensionOf(out);
  struct stat written {};
  if (status == kExitOk && !args.quiet && !named.empty() && !SameExtension(named, extension) &&
      ::stat(out.c_str(), &written) == 0 && S_ISREG(written.st_mode)) {
    Note(out, std::string("written as ") + (extension == ".png" ? "PNG" : "XPM") +
                  ", though its name ends in " + std::string(named));
  }
  return status;
}

}  // namespace Quillon::Tools
