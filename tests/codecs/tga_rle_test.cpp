// Tessaly tests: the Targa packet coder, and its fast and block coders and
// decoders against the plain ones, byte for byte, at every pixel size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/tga/tga_rle.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// Rows of n pixels where each pixel repeats the previous one with the given
// chance in 256: 0 makes raw packets only, 255 long runs.
Bytes RowOf(int32_t n, int pixel_bytes, int repeat, std::mt19937& rng) {
  Bytes row(static_cast<size_t>(n) * pixel_bytes);
  for (int32_t x = 0; x < n; ++x) {
    uint8_t* px = row.data() + static_cast<size_t>(x) * pixel_bytes;
    if (x > 0 && static_cast<int>(rng() % 256) < repeat) {
      std::copy(px - pixel_bytes, px, px);
    } else {
      for (int k = 0; k < pixel_bytes; ++k) px[k] = static_cast<uint8_t>(rng() % 4);  // neighbours often match in part
    }
  }
  return row;
}

using Encoder = void (*)(const uint8_t*, int32_t, int, uint8_t*, int64_t&);

// The coder the writer takes on this processor.
void AnyCoder(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len) {
  EncodeTgaRow(row, n, pixel_bytes, out, out_len);
}

// The row is coded from a copy followed by bytes that would extend its last
// pixel's run, so a coder that looks past the row's end gets it wrong.
Bytes Encode(const Bytes& row, int pixel_bytes, Encoder encode = AnyCoder) {
  const int32_t n = static_cast<int32_t>(row.size() / pixel_bytes);
  Bytes padded(row);
  for (int k = 0; k < 64 && !row.empty(); ++k) padded.push_back(row[row.size() - pixel_bytes + k % pixel_bytes]);
  Bytes out(static_cast<size_t>(TgaEncodedBound(n, pixel_bytes)));
  // Output already there is kept: the packets go after it.
  out[0] = 0x5A;
  int64_t len = 1;
  encode(padded.data(), n, pixel_bytes, out.data(), len);
  EXPECT_EQ(out[0], 0x5A);
  out.resize(static_cast<size_t>(len));
  out.erase(out.begin());
  return out;
}

// The block coder, told that the row itself comes next (only fetched).
void BlockCoder(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len) {
  EncodeTgaRowBlock(row, n, pixel_bytes, out, out_len, row);
}

// A camera-like row: smooth ramps with two bits of noise per channel, the
// mix of short raw packets and runs of two or three that photos code as.
Bytes PhotoRow(int32_t n, int pixel_bytes, std::mt19937& rng) {
  Bytes row(static_cast<size_t>(n) * pixel_bytes);
  for (int32_t x = 0; x < n; ++x)
    for (int k = 0; k < pixel_bytes; ++k) row[static_cast<size_t>(x) * pixel_bytes + k] = static_cast<uint8_t>((x >> (4 + k)) + rng() % 4);
  return row;
}

// Rows built from stretches: each pair is (pixels, kind) with kind 0 a raw
// stretch of pixels that differ from their neighbours, 1 a run of one value.
Bytes Stretches(const std::vector<std::pair<int, int>>& parts, int pixel_bytes) {
  Bytes row;
  uint8_t v = 1;
  for (const auto& [count, kind] : parts) {
    for (int i = 0; i < count; ++i) {
      if (kind == 0 || i == 0) ++v;
      for (int k = 0; k < pixel_bytes; ++k) row.push_back(static_cast<uint8_t>(v + 40 * k));
    }
  }
  return row;
}

// The same row with its last pixel made zero (every byte moved by the same
// amount): zeros are what vector loads read past a row's end.
Bytes EndingInZero(Bytes row, int pixel_bytes) {
  const Bytes last(row.end() - pixel_bytes, row.end());
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(row[i] - last[i % pixel_bytes]);
  return row;
}

using Decoder = int32_t (*)(const uint8_t*&, const uint8_t*, int, uint8_t*, int32_t, TTgaPacketState&);

struct Decoded {
  Bytes rows;
  int32_t last_row = 0;  // values of the row the data ended in
  int64_t used = 0;
  bool operator==(const Decoded&) const = default;
};

// Rows of width values decoded the way the reader does: the data arrives in
// pieces of chunk bytes, and bytes left unread are kept for the next piece.
Decoded DecodeRows(Decoder decode, const Bytes& data, int pixel_bytes, int32_t width, size_t chunk) {
  Decoded d;
  const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
  Bytes row(row_bytes);  // exact: the fast decoder writes nothing past the row
  TTgaPacketState state;
  const uint8_t* p = data.data();
  size_t limit = std::min(chunk, data.size());
  for (;;) {
    int32_t filled = 0;
    for (;;) {
      filled += decode(p, data.data() + limit, pixel_bytes, row.data() + static_cast<size_t>(filled) * pixel_bytes,
                       width - filled, state);
      if (filled == width || limit == data.size()) break;
      limit = std::min(limit + chunk, data.size());
    }
    d.rows.insert(d.rows.end(), row.begin(), row.begin() + static_cast<ptrdiff_t>(filled) * pixel_bytes);
    if (filled < width) {
      d.last_row = filled;
      break;
    }
  }
  d.used = p - data.data();
  return d;
}

TEST(TgaRle, CodedRowsComeBackThroughEveryDecoder) {
  std::mt19937 rng(3);
  for (int pixel_bytes = 1; pixel_bytes <= 4; ++pixel_bytes) {
    for (int32_t n : {1, 2, 3, 21, 22, 127, 128, 129, 130, 300}) {
      for (int repeat : {0, 20, 128, 250, 256}) {
        SCOPED_TRACE(std::to_string(pixel_bytes) + " bytes, " + std::to_string(n) + " pixels, repeat " +
                     std::to_string(repeat));
        const Bytes row = RowOf(n, pixel_bytes, repeat, rng);
        const Bytes coded = Encode(row, pixel_bytes);
        EXPECT_EQ(DecodeRows(DecodeTgaPacketsPlain, coded, pixel_bytes, n, 1 << 20).rows, row);
        EXPECT_EQ(DecodeRows(DecodeTgaPacketsFast, coded, pixel_bytes, n, 1 << 20).rows, row);
        if (TgaBlockCoderAvailable()) {
          EXPECT_EQ(DecodeRows(DecodeTgaPacketsBlock, coded, pixel_bytes, n, 1 << 20).rows, row);
        }
      }
    }
  }
}

TEST(TgaRle, BlockCoderWritesThePlainCodersBytes) {
  if (!TgaBlockCoderAvailable()) GTEST_SKIP() << "this processor lacks AVX-512 VBMI2: the block coder did not run";
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, Bytes>> rows;
  for (int32_t n : {1, 2, 3, 15, 16, 17, 63, 64, 65, 66, 127, 128, 129, 130, 191, 255, 256, 257, 641, 6000}) {
    rows.push_back({"photo " + std::to_string(n), PhotoRow(n, 3, rng)});
    for (int repeat : {0, 60, 128, 250, 256}) {
      const Bytes row = RowOf(n, 3, repeat, rng);
      rows.push_back({"random " + std::to_string(n) + "/" + std::to_string(repeat), row});
      rows.push_back({"random " + std::to_string(n) + "/" + std::to_string(repeat) + " ending in zero", EndingInZero(row, 3)});
    }
  }
  // Packets at the 64-pixel windows' edges and the 128-pixel limits, runs
  // of two at the row's end, a run's single leftover pixel, zero pixels
  // where the vector loads stop.
  const std::vector<std::vector<std::pair<int, int>>> shapes = {
      {{62, 0}, {2, 1}},           {{63, 0}, {2, 1}},           {{64, 0}, {2, 1}},   {{65, 0}, {3, 1}, {1, 0}},
      {{126, 0}, {2, 1}},          {{127, 0}},                  {{128, 0}},          {{129, 0}},
      {{127, 0}, {2, 1}},          {{128, 0}, {2, 1}},          {{254, 0}},          {{255, 0}},
      {{256, 0}, {5, 1}},          {{127, 1}},                  {{128, 1}},          {{129, 1}, {5, 0}},
      {{130, 1}},                  {{256, 1}},                  {{257, 1}, {1, 0}},  {{200, 1}, {2, 1}, {63, 0}, {2, 1}},
      {{2, 1}, {2, 1}, {2, 1}},    {{1, 0}, {2, 1}},            {{3, 0}, {64, 1}},   {{5, 0}, {63, 1}, {1, 0}},
      {{60, 0}, {70, 1}, {60, 0}}, {{20, 0}, {128, 1}, {1, 0}, {2, 1}}};
  for (size_t i = 0; i < shapes.size(); ++i) {
    rows.push_back({"shape " + std::to_string(i), Stretches(shapes[i], 3)});
    rows.push_back({"shape " + std::to_string(i) + " ending in zero", EndingInZero(Stretches(shapes[i], 3), 3)});
  }
  Bytes zeros(3 * 70, 0);
  zeros[3 * 68] = 5;
  rows.push_back({"zeros with a lone pixel before the last", zeros});
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Encode(row, 3, BlockCoder), Encode(row, 3, EncodeTgaRowPlain));
  }
  // Other pixel sizes are the pixel loop's.
  const Bytes grey = RowOf(300, 1, 60, rng);
  EXPECT_EQ(Encode(grey, 1, BlockCoder), Encode(grey, 1, EncodeTgaRowPlain));
}

// Every stream of the table read as rows of several widths, the data
// arriving in pieces of several sizes: the decoder fills what the plain one
// fills and stops where it stops.
void ExpectSameAsPlain(Decoder decoder) {
  std::mt19937 rng(5);
  for (int pixel_bytes = 1; pixel_bytes <= 4; ++pixel_bytes) {
    std::vector<std::pair<std::string, Bytes>> streams;
    // Rows coded at one width and read at others: packets cross rows.
    Bytes coded;
    for (int repeat : {0, 20, 128, 250}) {
      const Bytes row = RowOf(333, pixel_bytes, repeat, rng);
      const Bytes c = Encode(row, pixel_bytes);
      coded.insert(coded.end(), c.begin(), c.end());
    }
    streams.push_back({"coded rows", coded});
    // Raw packets of 64 bytes and just over, runs of 128, and a packet whose
    // values run past the end of the data.
    Bytes edges;
    for (int n : {64 / pixel_bytes, 64 / pixel_bytes + 1, 1}) {
      edges.push_back(static_cast<uint8_t>(n - 1));
      for (int k = 0; k < n * pixel_bytes; ++k) edges.push_back(static_cast<uint8_t>(k));
    }
    edges.push_back(0xFF);
    edges.insert(edges.end(), static_cast<size_t>(pixel_bytes), 0xAB);
    edges.push_back(0x7F);
    edges.insert(edges.end(), 70, 0x11);
    streams.push_back({"edges and a short end", edges});
    // Photo rows, and the longest packets of both kinds among short ones.
    Bytes photo;
    for (int r = 0; r < 3; ++r) {
      const Bytes c = Encode(PhotoRow(700, pixel_bytes, rng), pixel_bytes);
      photo.insert(photo.end(), c.begin(), c.end());
    }
    streams.push_back({"photo rows", photo});
    Bytes long_packets;
    for (int r = 0; r < 12; ++r) {
      const int n = r % 3 == 0 ? 128 : static_cast<int>(rng() % 128) + 1;
      const bool run = r % 2 == 1;
      long_packets.push_back(static_cast<uint8_t>((run ? 0x80 : 0) + n - 1));
      for (int k = 0; k < (run ? 1 : n) * pixel_bytes; ++k) long_packets.push_back(static_cast<uint8_t>(rng()));
    }
    streams.push_back({"long packets", long_packets});
    Bytes random(3000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    streams.push_back({"random", random});
    for (const auto& [name, data] : streams) {
      for (int32_t width : {1, 2, 5, 16, 21, 64, 193, 333, 1000}) {
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{64}, size_t{65}, size_t{500}, size_t{8192}}) {
          SCOPED_TRACE(name + ", " + std::to_string(pixel_bytes) + " bytes, width " + std::to_string(width) +
                       ", pieces of " + std::to_string(chunk));
          const Decoded plain = DecodeRows(DecodeTgaPacketsPlain, data, pixel_bytes, width, chunk);
          EXPECT_EQ(DecodeRows(decoder, data, pixel_bytes, width, chunk), plain);
        }
      }
    }
  }
}

TEST(TgaRle, FastDecoderReadsWhatThePlainOneReads) { ExpectSameAsPlain(DecodeTgaPacketsFast); }

TEST(TgaRle, BlockDecoderReadsWhatThePlainOneReads) {
  if (!TgaBlockCoderAvailable()) GTEST_SKIP() << "this processor lacks AVX-512 VBMI: the block decoder did not run";
  ExpectSameAsPlain(DecodeTgaPacketsBlock);
}

}  // namespace
}  // namespace tessaly
