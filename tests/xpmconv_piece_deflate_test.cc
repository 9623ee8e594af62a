// SPDX-License-Identifier: MIT
// The zlib stream compressed in pieces side by side: inflated by zlib it is
// the data again (header, every piece's cut and the Adler-32 trailer
// checked), its bytes do not depend on how many workers made it, it is about
// the size of libdeflate's one pass, and a sink that refuses stops it.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png/piece_deflate.h"

namespace {

using Quillon::Tools::PieceDeflate;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPiece = PieceDeflate::kPieceBytes;
constexpr char kWords[] = "row of the image, ";

// Text-like data with repeats that reach back across a piece's cut: lines of
// a few words, and every so often a run of noise.
Bytes Data(std::size_t size) {
  Bytes data(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    const bool noise = (i / 4096) % 9 == 0;
    data[i] = noise ? static_cast<std::uint8_t>(state >> 24)
                    : static_cast<std::uint8_t>(static_cast<std::uint8_t>(kWords[i % 18]) + (i / 70000) % 3);
  }
  return data;
}

// The stream made of `data` by `workers`, appended `step` bytes at a time.
Bytes Compress(const Bytes& data, unsigned workers, std::size_t step, int level = 6) {
  Bytes out;
  PieceDeflate deflate(level, workers, [&out](const std::uint8_t* p, std::size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  });
  EXPECT_TRUE(deflate.Start()) << deflate.error();
  for (std::size_t at = 0; at < data.size(); at += step) {
    EXPECT_TRUE(deflate.Append(data.data() + at, std::min(step, data.size() - at)));
  }
  EXPECT_TRUE(deflate.Finish()) << deflate.error();
  return out;
}

Bytes Inflate(const Bytes& stream, std::size_t size) {
  Bytes data(size + 1);
  uLongf length = static_cast<uLongf>(data.size());
  const int status = uncompress(data.data(), &length, stream.data(), static_cast<uLong>(stream.size()));
  EXPECT_EQ(status, Z_OK);
  data.resize(status == Z_OK ? length : 0);
  return data;
}

// Sizes around the cuts: none, one byte, a piece less one, a piece, a piece
// and one, and several pieces and a part.
const std::size_t kSizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 5 * kPiece + 777};

TEST(PieceDeflateTest, InflatesToTheDataWhateverTheWorkers) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Bytes data = Data(size);
    const Bytes alone = Compress(data, 0, 100000);
    EXPECT_TRUE(Inflate(alone, size) == data);
    for (const unsigned workers : {1u, 3u, 8u}) {
      SCOPED_TRACE("workers " + std::to_string(workers));
      EXPECT_TRUE(Compress(data, workers, 100000) == alone);
    }
    // Appended in other steps, one at a time among them: the same bytes.
    if (size <= kPiece + 1) {
      EXPECT_TRUE(Compress(data, 2, 1) == alone);
    }
    EXPECT_TRUE(Compress(data, 2, kPiece) == alone);
  }
}

TEST(PieceDeflateTest, AboutTheSizeOfOnePass) {
  const Bytes data = Data(6 * kPiece);
  for (const int level : {5, 6}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes pieces = Compress(data, 4, 65536, level);
    EXPECT_TRUE(Inflate(pieces, data.size()) == data);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    ASSERT_NE(compressor, nullptr);
    Bytes one(libdeflate_zlib_compress_bound(compressor, data.size()));
    one.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), one.data(), one.size()));
    libdeflate_free_compressor(compressor);
    ASSERT_GT(one.size(), 0u);
    EXPECT_LT(static_cast<double>(pieces.size()), 1.01 * static_cast<double>(one.size()))
        << pieces.size() << " bytes in pieces, " << one.size() << " in one pass";
  }
}

TEST(PieceDeflateTest, NoiseFitsItsPieces) {
  Bytes noise(3 * kPiece + 5);
  std::uint64_t state = 88172645463325252u;
  for (std::uint8_t& byte : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  EXPECT_TRUE(Inflate(Compress(noise, 3, 4096), noise.size()) == noise);
}

TEST(PieceDeflateTest, SinkThatRefusesStopsTheStream) {
  for (const unsigned workers : {0u, 4u}) {
    int calls = 0;
    PieceDeflate deflate(6, workers,
                         [&calls](const std::uint8_t*, std::size_t) { return ++calls < 2; });
    ASSERT_TRUE(deflate.Start());
    const Bytes data = Data(12 * kPiece);
    bool went = deflate.Append(data.data(), data.size());
    if (went) went = deflate.Finish();
    EXPECT_FALSE(went);
    EXPECT_EQ(calls, 2) << "no piece handed over after the refusal";
    EXPECT_EQ(deflate.error(), "") << "the sink keeps its own reason";
  }
}

}  // namespace
