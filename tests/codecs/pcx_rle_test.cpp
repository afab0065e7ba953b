// Tessaly tests: the PCX run-length coder's fast paths (16 and 64 bytes at a
// time) and the plane splitting against the plain loops, byte for byte, on
// lines and coded data chosen to hit their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codecs/pcx/pcx_planes.h"
#include "codecs/pcx/pcx_rle.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;
using Encoder = int64_t (*)(const uint8_t*, int64_t, uint8_t*);
using Decoder = int64_t (*)(const uint8_t*&, const uint8_t*, uint8_t*, int64_t, TPcxRunState&);

// A fast path under test; the 64-byte one needs instructions not every
// processor has, and its tests say so rather than pass without running.
struct FastPath {
  std::string name;
  Encoder encode;
  Decoder decode;
  bool needs_avx512;
};

void PrintTo(const FastPath& path, std::ostream* os) { *os << path.name; }

const FastPath kPaths[] = {{"Sse2", EncodePcxLineFast, DecodePcxRunsFast, false},
                           {"Avx512", EncodePcxLineAvx512, DecodePcxRunsAvx512, true}};

class PcxRle : public ::testing::TestWithParam<FastPath> {
 protected:
  void SetUp() override {
    if (GetParam().needs_avx512 && !PcxHasAvx512()) {
      GTEST_SKIP() << "NOT RUN: this processor lacks AVX-512 VBMI/VBMI2 or BMI2, so the 64-byte coders were not tested";
    }
  }
};

// Lines like the rows of a photo: a slow ramp with a few bits of noise.
Bytes PhotoLine(int64_t n, int noise_bits, uint32_t seed) {
  Bytes line(static_cast<size_t>(n));
  for (int64_t x = 0; x < n; ++x) {
    seed = seed * 1664525u + 1013904223u;
    line[static_cast<size_t>(x)] = static_cast<uint8_t>((x >> 4) + (seed >> (32 - noise_bits)));
  }
  return line;
}

// Lines with literal stretches, high bytes alone and in eights, runs at and
// around 16, 63 and 64, at odd and even lengths, runs across 64-byte blocks.
std::vector<std::pair<std::string, Bytes>> TrickyLines() {
  std::vector<std::pair<std::string, Bytes>> lines;
  lines.push_back({"empty", {}});
  lines.push_back({"one high byte", {0xC0}});
  lines.push_back({"high bytes alone", {0xC0, 0x01, 0xFF, 0xC1, 0x3F, 0xC0}});
  for (int n : {15, 16, 17, 31, 33, 62, 63, 64, 65, 66, 126, 127, 128, 129, 189, 200, 1000}) {
    lines.push_back({"run of " + std::to_string(n), Bytes(static_cast<size_t>(n), 0x42)});
    lines.push_back({"high run of " + std::to_string(n), Bytes(static_cast<size_t>(n), 0xE7)});
    Bytes ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    lines.push_back({"ramp of " + std::to_string(n), ramp});
    Bytes high(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) high[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC0 + i % 64);
    lines.push_back({"distinct high bytes, " + std::to_string(n), high});
  }
  // A run starting on the last byte of a 16-byte block, and one ending there.
  Bytes edge(40);
  for (size_t i = 0; i < edge.size(); ++i) edge[i] = static_cast<uint8_t>(i);
  edge[15] = edge[16] = edge[17] = 0x99;
  edge[30] = edge[31] = 5;
  lines.push_back({"runs across blocks", edge});
  // Runs of every length from 1 to 70 starting at every offset of a block,
  // between distinct bytes, ending a line at every distance from its end.
  for (int len = 1; len <= 70; len += 3) {
    for (int at : {0, 1, 31, 62, 63, 64, 65}) {
      Bytes line(static_cast<size_t>(at + len + (len % 5)));
      for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 37 + 1);
      std::fill(line.begin() + at, line.begin() + at + len, static_cast<uint8_t>(len & 1 ? 0xC5 : 0x21));
      lines.push_back({"run of " + std::to_string(len) + " at " + std::to_string(at), line});
    }
  }
  std::mt19937 rng(7);
  for (int density : {0, 2, 4, 16, 64}) {
    for (int n : {1, 2, 3, 17, 64, 65, 128, 255, 1001, 6000}) {
      // Bytes drawn from few values make runs; a top of 0xFF makes high bytes.
      Bytes noise(static_cast<size_t>(n));
      for (auto& b : noise) b = static_cast<uint8_t>(density == 0 ? rng() : 0xB8 + rng() % density);
      lines.push_back({"noise " + std::to_string(density) + " x " + std::to_string(n), noise});
    }
  }
  for (int bits : {1, 2, 3, 8})
    lines.push_back({"photo, noise bits " + std::to_string(bits), PhotoLine(6001, bits, 99)});
  return lines;
}

Bytes EncodeWith(Encoder coder, const Bytes& line) {
  const int64_t n = static_cast<int64_t>(line.size());
  Bytes out(static_cast<size_t>(PcxEncodedBound(n)));
  out.resize(static_cast<size_t>(coder(line.data(), n, out.data())));
  return out;
}

struct Decoded {
  Bytes rows;                     // every row filled, one after another
  int64_t last_row = 0;           // bytes of the row the data ended in
  int64_t used = 0;               // coded bytes taken
  std::vector<int64_t> row_ends;  // coded bytes taken when each row was full
  bool operator==(const Decoded&) const = default;
};

// Rows of row_bytes decoded the way the reader does: the data arrives in
// pieces of chunk bytes, and bytes left unread at the end of one piece are
// kept in front of the next.
Decoded DecodeRows(Decoder decode, const Bytes& data, int64_t row_bytes, size_t chunk) {
  Decoded d;
  Bytes row(static_cast<size_t>(row_bytes + kPcxDecodeSlack));
  TPcxRunState state;
  const uint8_t* p = data.data();
  size_t limit = std::min(chunk, data.size());
  for (;;) {
    int64_t filled = 0;
    for (;;) {
      filled += decode(p, data.data() + limit, row.data() + filled, row_bytes - filled, state);
      if (filled == row_bytes || limit == data.size()) break;
      limit = std::min(limit + chunk, data.size());
    }
    if (filled < row_bytes) {
      d.last_row = filled;
      d.rows.insert(d.rows.end(), row.begin(), row.begin() + filled);
      break;
    }
    d.rows.insert(d.rows.end(), row.begin(), row.begin() + row_bytes);
    d.row_ends.push_back(p - data.data());
  }
  d.used = p - data.data();
  return d;
}

TEST_P(PcxRle, CoderWritesWhatThePlainOneWrites) {
  for (const auto& [name, line] : TrickyLines()) {
    SCOPED_TRACE(name);
    const Bytes plain = EncodeWith(EncodePcxLinePlain, line);
    EXPECT_EQ(EncodeWith(GetParam().encode, line), plain);
    // And the line comes back, padded to even length.
    Bytes back = line;
    if (back.size() & 1) back.push_back(0);
    EXPECT_EQ(DecodeRows(GetParam().decode, plain, static_cast<int64_t>(back.size()) + 1, 1 << 20).rows, back);
  }
}

// Coded data of the kinds that trouble a block decoder: stretches of high
// bytes whose count/value alternation crosses blocks, counts in the last
// byte of a block, zero counts, runs longer than a block holds.
std::vector<std::pair<std::string, Bytes>> TrickyStreams() {
  std::vector<std::pair<std::string, Bytes>> streams;
  // Whole coded lines, one after another, as a file holds them.
  Bytes coded;
  for (const auto& [name, line] : TrickyLines()) {
    const Bytes c = EncodeWith(EncodePcxLinePlain, line);
    coded.insert(coded.end(), c.begin(), c.end());
  }
  streams.push_back({"coded lines", coded});
  // Runs longer than any row asked for, zero-length runs, and a count byte
  // with no value at the end.
  streams.push_back({"long runs", {0xFF, 1, 0xFF, 2, 0xC0, 9, 0xFE, 3, 7, 8}});
  Bytes singles;
  for (int i = 0; i < 256; ++i) singles.insert(singles.end(), {0xC1, static_cast<uint8_t>(i)});
  singles.insert(singles.end(), {0xC2, 0xC0, 3, 0xC1});
  streams.push_back({"runs of one", singles});
  Bytes mixed;
  for (int i = 0; i < 30; ++i) mixed.insert(mixed.end(), {0xC1, 0xF0, static_cast<uint8_t>(i), 0xC3, 0xC1});
  streams.push_back({"runs between literals", mixed});
  // A count of every size in every position of a block, its value high or not.
  Bytes placed;
  for (int n = 0; n <= 8; ++n) {
    for (int at = 0; at < 66; ++at) {
      placed.insert(placed.end(), static_cast<size_t>(at), static_cast<uint8_t>(at));
      placed.insert(placed.end(), {static_cast<uint8_t>(0xC0 + n), static_cast<uint8_t>(n & 1 ? 0xD0 + at : at)});
    }
  }
  placed.push_back(0xC3);
  streams.push_back({"counts at every offset", placed});
  // Zero-length runs right where a row of 300 is full: they belong to the
  // next call, which must not take them early (the last ones end the data).
  Bytes empty_runs;
  for (int row = 0; row < 6; ++row) {
    empty_runs.insert(empty_runs.end(), 300, static_cast<uint8_t>(0x11 + row));
    for (int k = 0; k < 40; ++k) empty_runs.insert(empty_runs.end(), {0xC0, 0x55});
  }
  streams.push_back({"zero-length runs after full rows", empty_runs});
  std::mt19937 rng(11);
  for (int kind = 0; kind < 5; ++kind) {
    Bytes random(20000);
    for (auto& b : random) {
      const uint32_t r = rng();
      switch (kind) {
        case 0: b = static_cast<uint8_t>(r); break;  // any bytes are valid coded data
        case 1: b = static_cast<uint8_t>(r % 100 < 3 ? 0xC0 | r >> 8 : r % 0x40); break;  // long literal stretches
        case 2: b = static_cast<uint8_t>(0xC0 + r % 7); break;  // only high bytes, short counts
        case 3: b = static_cast<uint8_t>(r % 4 ? 0xC0 + (r >> 8) % 6 : r >> 16); break;  // mostly short runs
        default: b = static_cast<uint8_t>(r % 8 ? 0xC0 + (r >> 8) % 5 : 0xC0 + (r >> 8) % 64); break;  // some long
      }
    }
    streams.push_back({"random, kind " + std::to_string(kind), random});
  }
  return streams;
}

TEST_P(PcxRle, DecoderReadsWhatThePlainOneReads) {
  for (const auto& [name, data] : TrickyStreams()) {
    for (int64_t row_bytes : {1, 2, 3, 7, 16, 17, 63, 64, 65, 255, 256, 257, 300, 1000, 5001, 18000}) {
      for (size_t chunk : {size_t{1}, size_t{5}, size_t{17}, size_t{64}, size_t{65}, size_t{200}, size_t{8192}}) {
        if (chunk < 64 && row_bytes > 300) continue;  // small pieces were tried on the small rows
        SCOPED_TRACE(name + ", rows of " + std::to_string(row_bytes) + ", pieces of " + std::to_string(chunk));
        const Decoded plain = DecodeRows(DecodePcxRunsPlain, data, row_bytes, chunk);
        ASSERT_EQ(DecodeRows(GetParam().decode, data, row_bytes, chunk), plain);
      }
    }
  }
}

// The benchmark's kind of image: three plane lines a row, coded line by line,
// decoded row by row (runs never cross lines here, but rows are long).
TEST_P(PcxRle, PhotoRowsAgreeBothWays) {
  const int64_t width = 6000;
  Bytes lines, coded;
  for (int row = 0; row < 12; ++row) {
    for (int plane = 0; plane < 3; ++plane) {
      const Bytes line = PhotoLine(width, 1 + (row + plane) % 4, static_cast<uint32_t>(row * 3 + plane));
      const Bytes c = EncodeWith(EncodePcxLinePlain, line);
      ASSERT_EQ(EncodeWith(GetParam().encode, line), c);
      lines.insert(lines.end(), line.begin(), line.end());
      coded.insert(coded.end(), c.begin(), c.end());
    }
  }
  const Decoded plain = DecodeRows(DecodePcxRunsPlain, coded, 3 * width, 65536);
  EXPECT_EQ(plain.rows, lines);
  EXPECT_EQ(DecodeRows(GetParam().decode, coded, 3 * width, 65536), plain);
}

INSTANTIATE_TEST_SUITE_P(Paths, PcxRle, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<FastPath>& info) { return info.param.name; });

TEST(PcxPlanes, SplitAndJoinMatchThePlainLoops) {
  if (!PcxHasAvx512()) {
    GTEST_SKIP() << "NOT RUN: this processor lacks AVX-512 VBMI, so the 64-pixel plane moves were not tested";
  }
  std::mt19937 rng(3);
  for (int64_t n : {0, 1, 63, 64, 65, 127, 128, 191, 192, 1000, 6000}) {
    SCOPED_TRACE("pixels " + std::to_string(n));
    Bytes bgr(static_cast<size_t>(3 * n));
    for (auto& b : bgr) b = static_cast<uint8_t>(rng());
    const size_t sn = static_cast<size_t>(n);
    Bytes plain(3 * sn + 1, 0xAA), fast(3 * sn + 1, 0xAA);  // one guard byte past the planes
    BgrToPcxPlanesPlain(bgr.data(), n, plain.data(), plain.data() + sn, plain.data() + 2 * sn);
    BgrToPcxPlanesAvx512(bgr.data(), n, fast.data(), fast.data() + sn, fast.data() + 2 * sn);
    EXPECT_EQ(fast, plain);
    // Red first in the planes, blue first in the pixels.
    if (n > 0) {
      EXPECT_EQ(plain[0], bgr[2]);
    }
    Bytes back_plain(3 * sn + 1, 0x55), back_fast(3 * sn + 1, 0x55);
    PcxPlanesToBgrPlain(plain.data(), plain.data() + sn, plain.data() + 2 * sn, n, back_plain.data());
    PcxPlanesToBgrAvx512(plain.data(), plain.data() + sn, plain.data() + 2 * sn, n, back_fast.data());
    EXPECT_EQ(back_fast, back_plain);
    EXPECT_TRUE(std::equal(bgr.begin(), bgr.end(), back_plain.begin()));
    // Streamed rows begin with the pixels before a 64-byte boundary: every
    // start within a line, the bytes around the row untouched.
    alignas(64) static uint8_t streamed[64 + 3 * 6000 + 64];
    alignas(64) static uint8_t expected[sizeof streamed];
    for (size_t at = 0; at < 64; ++at) {
      std::fill(std::begin(streamed), std::end(streamed), uint8_t{0x55});
      std::fill(std::begin(expected), std::end(expected), uint8_t{0x55});
      std::copy(back_plain.begin(), back_plain.begin() + 3 * n, expected + at);
      PcxPlanesToBgrStreamAvx512(plain.data(), plain.data() + sn, plain.data() + 2 * sn, n, streamed + at);
      ASSERT_TRUE(std::equal(std::begin(streamed), std::end(streamed), expected)) << "start " << at;
    }
  }
}

}  // namespace
}  // namespace tessaly
