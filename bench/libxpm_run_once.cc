// SPDX-License-Identifier: MIT
// One libXpm call, the peer of xpm_run_once:
//
//   libxpm_run_once load-file FILE      XpmReadFileToXpmImage
//   libxpm_run_once load-memory FILE    XpmCreateXpmImageFromBuffer
//   libxpm_run_once save-file 8|24 OUT  XpmWriteFileFromXpmImage
//
// prints the bytes of XPM text it read or wrote. The call, and the release of
// what it returned, happen in BenchRunOnce alone, for
//   valgrind --tool=callgrind --toggle-collect=BenchRunOnce libxpm_run_once ...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "bench/libxpm_images.h"

namespace Quillon::Bench {

enum class Call { kReadFile, kReadBuffer, kWriteFile };

struct Job {
  Call call = Call::kReadFile;
  const char* path = nullptr;  // file read or written
  char* buffer = nullptr;      // terminated text to read
  XpmImage* image = nullptr;   // image to write
};

}  // namespace Quillon::Bench

using Quillon::Bench::Call;
using Quillon::Bench::Job;

extern "C" [[gnu::noinline]] int BenchRunOnce(Job* job) {
  XpmImage image;
  int status = XpmSuccess;
  switch (job->call) {
    case Call::kReadFile:
    case Call::kReadBuffer:
      status = job->call == Call::kReadFile
                   ? XpmReadFileToXpmImage(job->path, &image, nullptr)
                   : XpmCreateXpmImageFromBuffer(job->buffer, &image, nullptr);
      if (status == XpmSuccess) XpmFreeXpmImage(&image);
      break;
    case Call::kWriteFile:
      status = XpmWriteFileFromXpmImage(job->path, job->image, nullptr);
      break;
  }
  return status;
}

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s load-file FILE | load-memory FILE | save-file 8|24 OUT\n",
               program);
  return 2;
}

int Load(const char* path, bool from_buffer) {
  std::vector<std::uint8_t> bytes = Quillon::Bench::ReadBytes(path);
  const std::size_t size = bytes.size();
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.push_back('\0');
  Job job;
  job.call = from_buffer ? Call::kReadBuffer : Call::kReadFile;
  job.path = path;
  job.buffer = buffer.data();
  if (BenchRunOnce(&job) != XpmSuccess) return 1;
  std::printf("%zu\n", size);
  return 0;
}

int Save(Quillon::Bench::SaveKind kind, const char* out) {
  Quillon::Bench::OwnedXpmImage image(kind);
  Job job;
  job.call = Call::kWriteFile;
  job.path = out;
  job.image = image.get();
  if (BenchRunOnce(&job) != XpmSuccess) return 1;
  std::error_code ignored;
  std::printf("%ju\n", std::filesystem::file_size(out, ignored));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string mode = argv[1];
  if (mode == "load-file" || mode == "load-memory") {
    return argc == 3 ? Load(argv[2], mode == "load-memory") : Usage(argv[0]);
  }
  const std::string depth = argv[2];
  if (mode != "save-file" || argc != 4 || (depth != "8" && depth != "24")) return Usage(argv[0]);
  return Save(
      depth == "8" ? Quillon::Bench::SaveKind::kPalette256 : Quillon::Bench::SaveKind::kTrueColor24,
      argv[3]);
}
