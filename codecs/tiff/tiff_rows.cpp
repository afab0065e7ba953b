// Tessaly: PackBits, Deflate, the predictor, bit reversal and unpacking.
#include "codecs/tiff/tiff_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tessaly {

namespace {

// Bit b of i moves to bit 7 - b; for example 0x01 becomes 0x80 and 0x06 (bits 1 and 2) becomes
// 0x60. The table is built at compile time.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

constexpr int kMinRun = 4;     // shorter runs stay inside a literal
// A literal header stores length - 1 (at most 127) and a run header stores 1 - run (at least
// -127), so no chunk may exceed 128 bytes.
constexpr int kMaxChunk = 128;

}  // namespace

uint8_t ReversedByte(uint8_t value) { return kReverse[value]; }

void ReverseBits(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = kReverse[data[i]];
}

// A header from 0 to 127 copies that many plus one literal bytes, a header from -127 to -1 repeats
// the next byte 1 - n times, and -128 is skipped. For example 0xFE followed by 0x41 writes three
// 0x41 bytes.
int32_t UnpackBitsRow(const uint8_t* data, size_t length, size_t& pos, uint8_t* row, int32_t row_length) {
  int32_t filled = 0;
  while (filled < row_length && pos < length) {
    const int n = static_cast<int8_t>(data[pos++]);
    if (n >= 0) {
      // The literal count is capped at the end of the data, so memcpy never reads past length.
      const size_t count = std::min<size_t>(static_cast<size_t>(n) + 1, length - pos);
      const size_t take = std::min<size_t>(count, static_cast<size_t>(row_length - filled));
      std::memcpy(row + filled, data + pos, take);
      filled += static_cast<int32_t>(take);
      // pos advances by the full literal even when only part of it fit in the row, so the next row
      // starts after this literal.
      pos += count;
    } else if (n != -128) {
      // A run header with no byte after it ends the row.
      if (pos >= length) break;
      const uint8_t b = data[pos++];
      const int32_t take = std::min<int32_t>(1 - n, row_length - filled);
      std::memset(row + filled, b, static_cast<size_t>(take));
      filled += take;
    }
  }
  return filled;
}

// The encoder is greedy. At each position it measures a run of up to 128 equal bytes. Runs of four
// or more become run headers; anything shorter adds only its first byte to the pending literal and
// measures again from the next byte. For example A A A A A B becomes FC 41 00 42.
void PackBitsRow(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
  int32_t literal_start = 0;
  int32_t literal_len = 0;
  auto flush_literal = [&] {
    if (literal_len == 0) return;
    out.push_back(static_cast<uint8_t>(literal_len - 1));
    out.insert(out.end(), row + literal_start, row + literal_start + literal_len);
    literal_len = 0;
  };
  int32_t i = 0;
  while (i < length) {
    int32_t run = 1;
    while (i + run < length && run < kMaxChunk && row[i + run] == row[i]) ++run;
    if (run >= kMinRun) {
      flush_literal();
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // The literal is flushed at 128 bytes so its header, literal_len - 1, stays within 127.
    if (literal_len == kMaxChunk) flush_literal();
    if (literal_len == 0) literal_start = i;
    ++literal_len;
    ++i;
  }
  flush_literal();
}

namespace {

// Inflates data[in_pos..length) into out until out is full, the data ends or
// is damaged. zlib counts in 32 bits, so both sides go in slices.
size_t InflateSlices(z_stream& z, const uint8_t* data, size_t length, size_t in_pos, uint8_t* out,
                     size_t out_length) {
  size_t produced = 0;
  while (produced < out_length) {
    // Each slice is at most 2^30 bytes so it fits zlib's uInt counters.
    const size_t in_slice = std::min<size_t>(length - in_pos, 1u << 30);
    const size_t out_slice = std::min<size_t>(out_length - produced, 1u << 30);
    z.next_in = const_cast<Bytef*>(data + in_pos);
    z.avail_in = static_cast<uInt>(in_slice);
    z.next_out = out + produced;
    z.avail_out = static_cast<uInt>(out_slice);
    // Told that this call has all of the data and all of the room, zlib
    // does not copy what it made into its window for a next call that will
    // not come (32 KB per strip, or the whole strip when it is smaller).
    const bool last = in_slice == length - in_pos && out_slice == out_length - produced;
    const int rc = inflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    // Consumed input and produced output are read back from how far avail_in and avail_out fell.
    const size_t used = in_slice - z.avail_in;
    const size_t made = out_slice - z.avail_out;
    in_pos += used;
    produced += made;
    // Z_STREAM_END, Z_BUF_ERROR and data errors all leave rc different from Z_OK and stop the
    // loop.
    if (rc != Z_OK || (used == 0 && made == 0)) break;  // the end, damage, or no progress
  }
  return produced;
}

}  // namespace

// Each call sets up and tears down its own zlib-wrapped inflater, so zlib checks the header and
// trailer itself. The result is 0 when setup fails.
size_t InflateStrip(const uint8_t* data, size_t length, uint8_t* out, size_t out_length) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  const size_t produced = InflateSlices(z, data, length, 0, out, out_length);
  inflateEnd(&z);
  return produced;
}

struct TInflater::Impl {
  z_stream z{};
  // ready records whether inflateInit2 succeeded; Inflate and the destructor use the stream only
  // when it is set.
  bool ready = false;
};

TInflater::TInflater() : impl_(new Impl) {
  // Raw deflate: the two-byte zlib header is checked here, the trailer skipped.
  impl_->ready = inflateInit2(&impl_->z, -MAX_WBITS) == Z_OK;
}

TInflater::~TInflater() {
  if (impl_->ready) inflateEnd(&impl_->z);
  delete impl_;
}

size_t TInflater::Inflate(const uint8_t* data, size_t length, uint8_t* out, size_t out_length) {
  if (!impl_->ready || length < 2) return 0;
  // If the two bytes are not a plain zlib header, the whole strip goes to InflateStrip instead.
  // For example 0x78 0x9C passes: method 8, window code 7, 0x789C is 31 x 996, and bit 0x20 of
  // 0x9C is clear.
  const unsigned cmf = data[0], flg = data[1];
  // Method 8 with a window of at most 32 KB, a valid check value and no preset dictionary.
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20) != 0)
    return InflateStrip(data, length, out, out_length);
  z_stream& z = impl_->z;
  // Resetting keeps the allocated window and tables while starting a fresh stream for this strip.
  if (inflateReset(&z) != Z_OK) return 0;
  return InflateSlices(z, data, length, 2, out, out_length);
}

// ok is sticky: after the first failure, Write and Finish return false without calling zlib again.
struct TDeflateWriter::Impl {
  TStream& stream;
  z_stream z{};
  bool ok = true;
  // Compressed output is staged in this 32 KB buffer and written to the stream each time deflate
  // fills part of it.
  uint8_t buffer[32768];
  explicit Impl(TStream& s) : stream(s) {}
  // The loop repeats while deflate fills the whole buffer, since more output may be pending, and
  // under Z_FINISH until it reports Z_STREAM_END.
  bool Drain(int flush) {
    int rc;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof(buffer);
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return false;
      const int64_t n = static_cast<int64_t>(sizeof(buffer) - z.avail_out);
      if (n > 0 && !stream.WriteExact(buffer, n)) return false;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  }
};

TDeflateWriter::TDeflateWriter(TStream& stream, int zip_compression) : impl_(new Impl(stream)) {
  // A level of 0 or less maps to zlib level 1, 1 maps to Z_DEFAULT_COMPRESSION and 2 or more maps
  // to 9.
  const int level = zip_compression <= 0 ? 1 : zip_compression == 1 ? Z_DEFAULT_COMPRESSION : 9;
  impl_->ok = deflateInit(&impl_->z, level) == Z_OK;
}

TDeflateWriter::~TDeflateWriter() {
  deflateEnd(&impl_->z);
  delete impl_;
}

// Input longer than 2^30 bytes is fed to zlib in slices of that size.
bool TDeflateWriter::Write(const uint8_t* data, size_t length) {
  while (impl_->ok && length > 0) {
    const size_t slice = std::min<size_t>(length, 1u << 30);
    impl_->z.next_in = const_cast<Bytef*>(data);
    impl_->z.avail_in = static_cast<uInt>(slice);
    impl_->ok = impl_->Drain(Z_NO_FLUSH);
    data += slice;
    length -= slice;
  }
  return impl_->ok;
}

// Finish must follow the last Write; only then does deflate emit its final block and the zlib
// trailer.
bool TDeflateWriter::Finish() {
  if (!impl_->ok) return false;
  impl_->z.next_in = nullptr;
  impl_->z.avail_in = 0;
  impl_->ok = impl_->Drain(Z_FINISH);
  return impl_->ok;
}

// Rows of one pixel, or with no samples, have nothing to add. For example 8-bit grey 10, 5, 250
// becomes 10, 15, 9, because 15 + 250 wraps to 9.
void UndoPredictor(uint8_t* row, int32_t width, int samples, int bits, bool big_endian) {
  if (width <= 1 || samples <= 0) return;
  if (bits == 8 && samples == 3) {
    // Running sums in registers: the plain loop reloads each byte it just stored.
    uint8_t r = row[0], g = row[1], b = row[2];
    uint8_t* p = row + 3;
    for (int32_t x = 1; x < width; ++x, p += 3) {
      r = static_cast<uint8_t>(r + p[0]);
      g = static_cast<uint8_t>(g + p[1]);
      b = static_cast<uint8_t>(b + p[2]);
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  } else if (bits == 8) {
    const int64_t n = static_cast<int64_t>(width) * samples;
    // The loop runs left to right, so each sum uses the already restored sample of the pixel
    // before.
    for (int64_t i = samples; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
  } else if (bits == 16) {
    const int64_t n = static_cast<int64_t>(width) * samples;
    // Sums wrap modulo 65536 and are written back in the file's byte order; for example a previous
    // sample 0x01FF plus a difference 0x0002 gives 0x0201.
    if (big_endian) {
      for (int64_t i = samples; i < n; ++i) {
        uint8_t* p = row + 2 * i;
        const uint8_t* q = row + 2 * (i - samples);
        const uint16_t v = static_cast<uint16_t>(((p[0] << 8) | p[1]) + ((q[0] << 8) | q[1]));
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
      }
    } else {
      for (int64_t i = samples; i < n; ++i) {
        uint8_t* p = row + 2 * i;
        const uint8_t* q = row + 2 * (i - samples);
        const uint16_t v = static_cast<uint16_t>((p[0] | (p[1] << 8)) + (q[0] | (q[1] << 8)));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
}

// The loop runs right to left, so each subtraction uses the previous sample before it was itself
// differenced. This reverses UndoPredictor; for example 10, 15, 9 becomes 10, 5, 250.
void ApplyPredictor8(uint8_t* row, int32_t width, int samples) {
  const int64_t n = static_cast<int64_t>(width) * samples;
  for (int64_t i = n - 1; i >= samples; --i) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
}

void UnpackSamples(const uint8_t* packed, uint8_t* out, int64_t count, int bits) {
  // For 4-bit samples, even indexes take the high nibble and odd indexes the low one. Values are
  // not rescaled, so 1-bit data yields 0 or 1.
  if (bits == 4) {
    for (int64_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((packed[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
    return;
  }
  const uint32_t mask = (1u << bits) - 1;
  int64_t bit = 0;
  // For example, with 3-bit samples index 2 starts at bit 6, straddles bytes 0 and 1, and is
  // shifted down by 16 - 6 - 3 = 7.
  for (int64_t i = 0; i < count; ++i, bit += bits) {
    const int64_t byte = bit >> 3;
    const uint32_t two = (static_cast<uint32_t>(packed[byte]) << 8) |
                         ((bit & 7) + bits > 8 ? packed[byte + 1] : 0u);
    out[i] = static_cast<uint8_t>((two >> (16 - (bit & 7) - bits)) & mask);
  }
}

void PackSamples(const uint8_t* in, uint8_t* out, int64_t count, int bits) {
  const int64_t bytes = (count * bits + 7) / 8;
  // The output is cleared first because samples are ORed into it.
  std::memset(out, 0, static_cast<size_t>(bytes));
  const uint32_t mask = (1u << bits) - 1;
  int64_t bit = 0;
  for (int64_t i = 0; i < count; ++i, bit += bits) {
    const uint32_t v = in[i] & mask;
    const int64_t byte = bit >> 3;
    // The sample is placed at the top of a 16-bit window. The high byte goes into out[byte] and
    // the low byte into the next byte only when the sample crosses into it. For example 2-bit
    // values 3 and 1 give 0xD0.
    const int shift = 16 - static_cast<int>(bit & 7) - bits;
    const uint32_t two = v << shift;
    out[byte] = static_cast<uint8_t>(out[byte] | (two >> 8));
    if ((bit & 7) + bits > 8) out[byte + 1] = static_cast<uint8_t>(out[byte + 1] | two);
  }
}

}  // namespace tessaly
