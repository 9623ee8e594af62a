// SPDX-License-Identifier: MIT
// The size of a PNG file's image data beside what libdeflate's level 6 makes
// of the same filtered data: its IDAT chunks joined and inflated (zlib), then
// compressed again in one call.
//
//   png_deflate_check FILE.png
//
// prints "IDAT_BYTES LIBDEFLATE6_BYTES INFLATED_BYTES".
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// PNG stores chunk lengths high byte first, so the bytes 00 00 01 02 give 258. Widening before the
// shift keeps the top byte out of a signed int's sign bit.
std::uint32_t BigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  std::vector<std::uint8_t> idat;
  // Skips the 8-byte signature. Each chunk takes 12 bytes besides its data: length, type and CRC,
  // so even an empty one must fit that much.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = BigEndian(&file[at]);
    // The loop condition keeps this subtraction from wrapping. A chunk cut short ends the walk,
    // and the IDAT data gathered before it still counts.
    if (length > file.size() - at - 12) break;
    if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   file.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT")) {
      idat.insert(idat.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  std::vector<std::uint8_t> data;
  z_stream stream{};
  if (idat.empty() || inflateInit(&stream) != Z_OK) return 1;
  stream.next_in = idat.data();
  stream.avail_in = static_cast<uInt>(idat.size());
  std::uint8_t buffer[1 << 16];
  int status = Z_OK;
  // Z_OK means more may follow. The stream's end, corrupt data or input that runs out each give
  // another status, so the loop stops.
  while (status == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // Only the bytes written this round are kept: with 65000 of 65536 left free, 536 are appended.
    data.insert(data.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    std::fprintf(stderr, "%s: the image data does not inflate\n", argv[0]);
    return 1;
  }
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(6));
  // Sized for the worst case, so that incompressible data still fits; the compressor returns 0
  // when its output does not.
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  std::printf("%zu %zu %zu\n", idat.size(), size, data.size());
  return size != 0 ? 0 : 1;
}
