// Tessaly tests: the PCX run-length coder's fast paths against the plain
// loops, byte for byte, on lines and coded data chosen to hit their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/pcx/pcx_rle.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// Lines with literal stretches, high bytes alone and in eights, runs at and
// around 16 and 63, at odd and even lengths.
std::vector<std::pair<std::string, Bytes>> TrickyLines() {
  std::vector<std::pair<std::string, Bytes>> lines;
  lines.push_back({"empty", {}});
  lines.push_back({"one high byte", {0xC0}});
  lines.push_back({"high bytes alone", {0xC0, 0x01, 0xFF, 0xC1, 0x3F, 0xC0}});
  for (int n : {15, 16, 17, 31, 33, 63, 64, 65, 127, 200}) {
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
  std::mt19937 rng(7);
  for (int density : {0, 4, 16, 64}) {
    for (int n : {1, 2, 3, 17, 255, 1001, 6000}) {
      // Bytes drawn from few values make runs; a top of 0xFF makes high bytes.
      Bytes noise(static_cast<size_t>(n));
      for (auto& b : noise) b = static_cast<uint8_t>(density == 0 ? rng() : 0xB8 + rng() % density);
      lines.push_back({"noise " + std::to_string(density) + " x " + std::to_string(n), noise});
    }
  }
  return lines;
}

Bytes EncodeWith(int64_t (*coder)(const uint8_t*, int64_t, uint8_t*), const Bytes& line) {
  const int64_t n = static_cast<int64_t>(line.size());
  Bytes out(static_cast<size_t>(PcxEncodedBound(n)));
  out.resize(static_cast<size_t>(coder(line.data(), n, out.data())));
  return out;
}

using Decoder = int64_t (*)(const uint8_t*&, const uint8_t*, uint8_t*, int64_t, TPcxRunState&);

struct Decoded {
  Bytes rows;            // every row filled, one after another
  int64_t last_row = 0;  // bytes of the row the data ended in
  int64_t used = 0;      // coded bytes taken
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
  }
  d.used = p - data.data();
  return d;
}

TEST(PcxRle, FastCoderWritesWhatThePlainOneWrites) {
  for (const auto& [name, line] : TrickyLines()) {
    SCOPED_TRACE(name);
    const Bytes plain = EncodeWith(EncodePcxLinePlain, line);
    EXPECT_EQ(EncodeWith(EncodePcxLineFast, line), plain);
    // And the line comes back, padded to even length.
    Bytes back = line;
    if (back.size() & 1) back.push_back(0);
    EXPECT_EQ(DecodeRows(DecodePcxRunsFast, plain, static_cast<int64_t>(back.size()) + 1, 1 << 20).rows, back);
  }
}

TEST(PcxRle, FastDecoderReadsWhatThePlainOneReads) {
  std::vector<std::pair<std::string, Bytes>> streams;
  // Whole coded lines, one after another, as a file holds them.
  Bytes coded;
  for (const auto& [name, line] : TrickyLines()) {
    const Bytes c = EncodeWith(EncodePcxLinePlain, line);
    coded.insert(coded.end(), c.begin(), c.end());
  }
  streams.push_back({"coded lines", coded});
  // Runs longer than any row asked for, zero-length runs, eight runs of
  // one in a row (and seven), and a count byte with no value at the end.
  streams.push_back({"long runs", {0xFF, 1, 0xFF, 2, 0xC0, 9, 0xFE, 3, 7, 8}});
  Bytes singles;
  for (int i = 0; i < 256; ++i) singles.insert(singles.end(), {0xC1, static_cast<uint8_t>(i)});
  singles.insert(singles.end(), {0xC2, 0xC0, 3, 0xC1});
  streams.push_back({"runs of one", singles});
  Bytes mixed;
  for (int i = 0; i < 30; ++i) mixed.insert(mixed.end(), {0xC1, 0xF0, static_cast<uint8_t>(i), 0xC3, 0xC1});
  streams.push_back({"runs between literals", mixed});
  std::mt19937 rng(11);
  for (int top : {0x100, 0x40}) {
    Bytes random(5000);
    // Any bytes are valid coded data; a low top makes long literal stretches.
    for (auto& b : random) b = static_cast<uint8_t>(top == 0x100 ? rng() : (rng() % 100 < 3 ? 0xC0 | rng() : rng() % top));
    streams.push_back({"random below " + std::to_string(top), random});
  }
  for (const auto& [name, data] : streams) {
    for (int64_t row_bytes : {1, 2, 3, 7, 16, 17, 63, 64, 65, 300}) {
      for (size_t chunk : {size_t{1}, size_t{5}, size_t{16}, size_t{17}, size_t{4096}}) {
        SCOPED_TRACE(name + ", rows of " + std::to_string(row_bytes) + ", pieces of " + std::to_string(chunk));
        const Decoded plain = DecodeRows(DecodePcxRunsPlain, data, row_bytes, chunk);
        EXPECT_EQ(DecodeRows(DecodePcxRunsFast, data, row_bytes, chunk), plain);
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
