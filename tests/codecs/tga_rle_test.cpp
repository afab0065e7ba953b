// Tessaly tests: the Targa packet coder, and its fast decoder against the
// plain one, byte for byte, at every pixel size.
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

Bytes Encode(const Bytes& row, int pixel_bytes) {
  const int32_t n = static_cast<int32_t>(row.size() / pixel_bytes);
  Bytes out(static_cast<size_t>(TgaEncodedBound(n, pixel_bytes)));
  int64_t len = 0;
  EncodeTgaRow(row.data(), n, pixel_bytes, out.data(), len);
  out.resize(static_cast<size_t>(len));
  return out;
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

TEST(TgaRle, CodedRowsComeBackThroughBothDecoders) {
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
      }
    }
  }
}

TEST(TgaRle, FastDecoderReadsWhatThePlainOneReads) {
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
    Bytes random(3000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    streams.push_back({"random", random});
    for (const auto& [name, data] : streams) {
      for (int32_t width : {1, 2, 5, 16, 21, 64, 333}) {
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{64}, size_t{65}, size_t{8192}}) {
          SCOPED_TRACE(name + ", " + std::to_string(pixel_bytes) + " bytes, width " + std::to_string(width) +
                       ", pieces of " + std::to_string(chunk));
          const Decoded plain = DecodeRows(DecodeTgaPacketsPlain, data, pixel_bytes, width, chunk);
          EXPECT_EQ(DecodeRows(DecodeTgaPacketsFast, data, pixel_bytes, width, chunk), plain);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaly
