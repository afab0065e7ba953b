// Tessaly: run-length coding of BMP rows (RLE8 and RLE4).
#include "codecs/bmp/bmp_rle.h"

#include <algorithm>
#include <cstring>

#include "codecs/bmp/bmp_format.h"

namespace tessaly::bmp {

// Reads the data as byte pairs. A nonzero first byte is an encoded run, and a zero first byte is
// an escape, whose second byte selects end of line, end of bitmap, delta or an absolute run. Rows
// go to the sink in the order the data fills them, starting at file row height - 1.
void DecodeRle(const uint8_t* data, size_t size, int32_t width, int32_t height, int bits,
               const TRleRowSink& sink) {
  if (width <= 0 || height <= 0) return;
  const bool rle4 = bits == 4;
  const bool rle24 = bits == 24;
  const size_t pixel_bytes = rle24 ? 3 : 1;
  std::vector<uint8_t> row(static_cast<size_t>(width) * pixel_bytes, 0);
  int32_t file_row = height - 1;
  // x may run far past the width on a long run; pixels there are dropped.
  int64_t x = 0;
  // Sends the current row, then clears it so that pixels the data skips read as 0. It moves down
  // by rows, and any rows in between are never sent. It gives false when the sink asks to stop or
  // when no row is left; for example, height 2, file_row 1 and rows 3 give file_row -2.
  auto next_row = [&](int32_t rows) {
    const bool go_on = sink(file_row, row.data());
    std::fill(row.begin(), row.end(), uint8_t{0});
    file_row -= rows;
    return go_on && file_row >= 0;
  };
  size_t i = 0;
  // Only complete pairs are read; a single trailing byte ends the loop like a data end.
  while (i + 1 < size) {
    const uint8_t count = data[i];
    const uint8_t value = data[i + 1];
    if (count > 0) {
      // An encoded run: one value (RLE24: blue, green, red) repeated.
      const int64_t inside = std::clamp<int64_t>(width - x, 0, count);
      if (rle24) {
        // An RLE24 run takes four bytes, the count and three colour bytes, so a run cut short by
        // the data end stops the decoding.
        if (i + 4 > size) break;
        uint8_t* dst = row.data() + 3 * x;
        for (int64_t k = 0; k < inside; ++k, dst += 3) std::memcpy(dst, data + i + 1, 3);
        i += 4;
      } else if (rle4) {
        // Pixels alternate between the high and low nibble, starting with the high one; value 0x3A
        // with count 3 gives 3, 10, 3.
        const uint8_t nibbles[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 15)};
        for (int64_t k = 0; k < inside; ++k) row[static_cast<size_t>(x + k)] = nibbles[k & 1];
        i += 2;
      } else {
        if (inside > 0) std::memset(row.data() + x, value, static_cast<size_t>(inside));
        i += 2;
      }
      // x moves by the whole count even when the run was clipped, so the rest of this row's data
      // also lands past the width.
      x += count;
      continue;
    }
    i += 2;
    if (value == kRleEndOfLine) {
      if (!next_row(1)) return;
      x = 0;
    } else if (value == kRleEndOfBitmap) {
      // The end marker sends the last row whatever the sink returns and ends the decoding.
      sink(file_row, row.data());
      return;
    } else if (value == kRleDelta) {
      if (i + 2 > size) break;
      const uint8_t dx = data[i];
      const uint8_t dy = data[i + 1];
      i += 2;
      // A delta with dy 0 stays on the current row; only a nonzero dy sends the row and moves
      // down.
      if (dy > 0 && !next_row(dy)) return;
      x += dx;
    } else {
      // An absolute run of `value` pixels, its bytes padded to a 16-bit boundary.
      const size_t bytes = rle4 ? (value + 1u) / 2u : value * pixel_bytes;
      // Only the bytes actually left are used: an RLE8 run of 10 with 6 bytes left gives 6 pixels.
      const size_t present = std::min(bytes, size - i);
      const int64_t pixels = rle4 ? std::min<int64_t>(value, static_cast<int64_t>(present) * 2)
                                  : static_cast<int64_t>(present / pixel_bytes);
      const uint8_t* src = data + i;
      const int64_t inside = std::clamp<int64_t>(width - x, 0, pixels);
      if (rle4) {
        for (int64_t k = 0; k < inside; ++k) {
          // Even k reads the high nibble of src[k / 2] and odd k reads the low one.
          row[static_cast<size_t>(x + k)] = (k & 1) ? (src[k / 2] & 15) : (src[k / 2] >> 4);
        }
      } else if (inside > 0) {
        std::memcpy(row.data() + x * static_cast<int64_t>(pixel_bytes), src, static_cast<size_t>(inside) * pixel_bytes);
      }
      x += pixels;
      // An odd byte count is followed by one padding byte, so 3 bytes advance i by 4. Passing the
      // end simply ends the loop.
      i += bytes + (bytes & 1);
    }
  }
  // The data ran out: keep what the last row received.
  sink(file_row, row.data());
}

// Writes a run of two or more equal values as an encoded pair. Other pixels are collected as
// literals from pending to p and flushed before each run and at the row's end. In RLE4 only the
// low nibble of each index counts.
void EncodeRleRow(const uint8_t* indices, int32_t width, bool rle4, std::vector<uint8_t>& out) {
  auto put = [&out](int a, int b) {
    out.push_back(static_cast<uint8_t>(a));
    out.push_back(static_cast<uint8_t>(b));
  };
  auto nibble = [indices](int32_t k) { return indices[k] & 15; };
  // Literal pixels [from, to) in chunks of at most 255. One or two pixels
  // are cheaper as encoded runs than as an absolute run.
  auto flush = [&](int32_t from, int32_t to) {
    while (from < to) {
      const int32_t n = std::min<int32_t>(255, to - from);
      if (n == 1) {
        put(1, rle4 ? nibble(from) << 4 : indices[from]);
      } else if (n == 2) {
        if (rle4) {
          put(2, nibble(from) << 4 | nibble(from + 1));
        } else {
          put(1, indices[from]);
          put(1, indices[from + 1]);
        }
      } else {
        // The escape 0, n starts an absolute run, and its data is then padded to an even byte
        // count.
        put(0, n);
        int32_t bytes = 0;
        if (rle4) {
          // The pixels are packed in pairs, and an odd last pixel leaves the low nibble 0: 5
          // pixels give 3 bytes, plus one padding byte.
          for (int32_t k = 0; k < n; k += 2, ++bytes) {
            const int low = k + 1 < n ? nibble(from + k + 1) : 0;
            out.push_back(static_cast<uint8_t>(nibble(from + k) << 4 | low));
          }
        } else {
          out.insert(out.end(), indices + from, indices + from + n);
          bytes = n;
        }
        if (bytes & 1) out.push_back(0);
      }
      from += n;
    }
  };
  int32_t p = 0;
  int32_t pending = 0;  // start of the literals not yet written
  while (p < width) {
    // Flushes once more than 255 literals are pending. flush would split them into chunks anyway,
    // so this only keeps the span short.
    if (p - pending > 255) {
      flush(pending, p);
      pending = p;
    }
    const uint8_t v = rle4 ? static_cast<uint8_t>(nibble(p)) : indices[p];
    const auto same = [&](int32_t k) { return (rle4 ? nibble(k) : indices[k]) == v; };
    // A run starts as soon as two neighbours match, and it is capped at 255 because its count must
    // fit in one byte.
    if (p + 1 < width && same(p + 1)) {
      flush(pending, p);
      int32_t run = 2;
      while (run < 255 && p + run < width && same(p + run)) ++run;
      // In RLE4 both nibbles hold v, for example 7 becomes 0x77, so the decoder's alternation
      // yields 7 for every pixel.
      put(run, rle4 ? v * 16 + v : v);
      p += run;
      pending = p;
    } else {
      ++p;
    }
  }
  flush(pending, p);
  // Each row ends with its end-of-line pair, and the caller adds the end-of-bitmap pair.
  put(0, kRleEndOfLine);
}

}  // namespace tessaly::bmp
