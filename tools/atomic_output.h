// An output file written whole or not at all: the data goes to a temporary
// file beside the target, which is renamed over the target only on Commit and
// removed in every other case, so a failure never leaves a partial file and
// never touches a file that was already there.
#pragma once

#include <string>

namespace Quillon::Tools {

class AtomicOutput {
 public:
  explicit AtomicOutput(std::string target) : target_(std::move(target)) {}
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput();

  // Creates the temporary file, with the permissions a new file would get.
  // False with the reason in `error`.
  [[nodiscard]] bool Create(std::string& error);

  [[nodiscard]] const std::string& temp_path() const noexcept { return temp_; }

  // The open descriptor of the temporary file; the caller takes it over.
  [[nodiscard]] int ReleaseFd() noexcept;

  // Renames the temporary file to the target.
  [[nodiscard]] bool Commit(std::string& error);

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace Quillon::Tools
