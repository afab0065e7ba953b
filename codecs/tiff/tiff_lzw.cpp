// Tessaly: LZW with the TIFF code-width rule (the width grows one code
// before the power of two), decoded and encoded row by row.
#include <cstring>
#include <vector>

#include "codecs/tiff/tiff_params.h"
#include "codecs/tiff/tiff_rows.h"

namespace tessaly {

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstCode = 258;
constexpr int kMaxCodes = 4096;
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;
// Longest string the table can hold: each entry adds one byte.
constexpr int kLongestString = kMaxCodes;

struct TLzwDecoder final : TTiffCodecState {
  // Entry k: its last byte, the entry it extends, its length and its first byte.
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t first[kMaxCodes];
  uint16_t length[kMaxCodes];
  std::vector<uint8_t> out;  // the row being built, plus room for one string beyond it
  int32_t have = 0;          // bytes in out, possibly more than a row
  int32_t row_length = 0;
  int64_t bit_pos = 0;
  int width = kMinWidth;
  int next = kFirstCode;
  int previous = -1;
  bool finished = false;     // end code, broken data or the end of the input
  std::vector<uint8_t> reversed;  // the input with its bits reversed (FillOrder 2)

  explicit TLzwDecoder(int32_t row) : row_length(row) {
    for (int i = 0; i < 256; ++i) {
      prefix[i] = 0;
      suffix[i] = first[i] = static_cast<uint8_t>(i);
      length[i] = 1;
    }
    out.resize(static_cast<size_t>(row) + kLongestString + 8);
  }

  // Decodes codes until the row is full, the data ends or breaks. The state
  // is worked on in locals: writes through the byte pointer would otherwise
  // make the compiler reload every member after each byte.
  void Decode(const uint8_t* input, int64_t input_length) {
    if (finished) return;
    const int64_t total_bits = input_length * 8;
    int64_t pos = bit_pos;
    int w = width;
    int nxt = next;
    int prev = previous;
    int32_t filled = have;
    uint8_t* const base = out.data();
    uint16_t* const pre = prefix;
    uint8_t* const suf = suffix;
    uint8_t* const fst = first;
    uint16_t* const len = length;
    bool done = false;

    auto read_code = [&]() -> int {
      if (pos + w > total_bits) return -1;
      const int64_t byte = pos >> 3;
      uint32_t word;
      if (byte + 4 <= input_length) {
        word = (uint32_t{input[byte]} << 24) | (uint32_t{input[byte + 1]} << 16) | (uint32_t{input[byte + 2]} << 8) |
               input[byte + 3];
      } else {
        word = 0;
        for (int i = 0; i < 4; ++i) word = (word << 8) | (byte + i < input_length ? input[byte + i] : 0u);
      }
      word <<= (pos & 7);
      pos += w;
      return static_cast<int>(word >> (32 - w));
    };
    auto emit = [&](int code) {
      const int n = len[code];
      uint8_t* p = base + filled + n - 1;
      int c = code;
      while (c >= 256) {
        *p-- = suf[c];
        c = pre[c];
      }
      *p = static_cast<uint8_t>(c);
      filled += n;
    };
    auto add = [&](int from, uint8_t byte) -> bool {
      if (nxt >= kMaxCodes) return false;
      pre[nxt] = static_cast<uint16_t>(from);
      suf[nxt] = byte;
      fst[nxt] = fst[from];
      len[nxt] = static_cast<uint16_t>(len[from] + 1);
      ++nxt;
      // The TIFF early change: one code before the power of two.
      if (nxt == 511) w = 10;
      else if (nxt == 1023) w = 11;
      else if (nxt == 2047) w = 12;
      return true;
    };

    while (filled < row_length) {
      int code = read_code();
      if (code < 0 || code == kEndCode) {
        done = true;
        break;
      }
      if (code == kClearCode) {
        nxt = kFirstCode;
        w = kMinWidth;
        prev = -1;
        continue;
      }
      if (prev < 0) {
        // After a clear, or a stream that starts without one: the initial table.
        if (code >= nxt) {
          done = true;
          break;
        }
        emit(code);
        prev = code;
        continue;
      }
      if (code < nxt) {
        emit(code);
        if (!add(prev, fst[code])) {
          done = true;
          break;
        }
      } else if (code == nxt) {
        if (!add(prev, fst[prev])) {
          done = true;
          break;
        }
        emit(code);
      } else {
        done = true;
        break;
      }
      prev = code;
    }
    bit_pos = pos;
    width = w;
    next = nxt;
    previous = prev;
    have = filled;
    finished = done;
  }
};

// ---- encoder

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int kBlockSize = 254;

struct TLzwEncoder final : TTiffCodecState {
  int32_t keys[kHashSize];
  uint16_t codes[kHashSize];
  int width = kMinWidth;
  int max_code = (1 << kMinWidth) - 1;
  int next = kFirstCode;
  int prefix = -1;
  uint32_t bits = 0;  // filled from the most significant end
  int bit_count = 0;
  uint8_t block[kBlockSize];
  int block_len = 0;
  bool write_failed = false;

  TLzwEncoder() { ClearHash(); }
  void ClearHash() {
    for (int32_t& k : keys) k = -1;
  }

  void FlushBlock(TStream& stream) {
    if (block_len > 0 && !stream.WriteExact(block, block_len)) write_failed = true;
    block_len = 0;
  }
  void PutByte(TStream& stream, uint8_t b) {
    block[block_len++] = b;
    if (block_len > kBlockSize - 1) FlushBlock(stream);
  }
  void Put(TStream& stream, int code) {
    bits |= static_cast<uint32_t>(code) << (32 - bit_count - width);
    bit_count += width;
    while (bit_count >= 8) {
      PutByte(stream, static_cast<uint8_t>(bits >> 24));
      bits <<= 8;
      bit_count -= 8;
    }
  }
  void Finish(TStream& stream) {
    if (bit_count > 0) PutByte(stream, static_cast<uint8_t>(bits >> 24));
    bits = 0;
    bit_count = 0;
    FlushBlock(stream);
  }

  void Encode(const uint8_t* row, int32_t n, TStream& stream) {
    int32_t i = 0;
    if (prefix < 0 && n > 0) prefix = row[i++];
    int p = prefix;
    for (; i < n; ++i) {
      const int c = row[i];
      const int32_t key = (c << 12) + p;
      int h = (c << kHashShift) ^ p;
      if (keys[h] == key) {
        p = codes[h];
        continue;
      }
      bool found = false;
      if (keys[h] >= 0) {
        const int step = h == 0 ? 1 : kHashSize - h;
        do {
          h -= step;
          if (h < 0) h += kHashSize;
          if (keys[h] == key) {
            p = codes[h];
            found = true;
            break;
          }
        } while (keys[h] >= 0);
      }
      if (found) continue;
      Put(stream, p);
      p = c;
      if (next > kMaxCodes - 3) {
        // Table full: a clear code at the current width, then back to 9 bits.
        Put(stream, kClearCode);
        ClearHash();
        next = kFirstCode;
        width = kMinWidth;
        max_code = (1 << kMinWidth) - 1;
      } else {
        keys[h] = key;
        codes[h] = static_cast<uint16_t>(next++);
        if (next > max_code && width < kMaxWidth) {
          ++width;
          max_code = (1 << width) - 1;
        }
      }
    }
    prefix = p;
  }
};

}  // namespace

const uint8_t* TiffLzwDecompressRow(const uint8_t* input, int64_t input_length, int32_t row_length,
                                    std::unique_ptr<TTiffCodecState>& state, bool lsb_first) {
  if (input == nullptr || row_length <= 0) {
    state.reset();
    return nullptr;
  }
  if (state == nullptr) {
    auto decoder = std::make_unique<TLzwDecoder>(row_length);
    if (lsb_first) {
      decoder->reversed.assign(input, input + input_length);
      ReverseBits(decoder->reversed.data(), static_cast<size_t>(input_length));
    }
    state = std::move(decoder);
  }
  auto* d = static_cast<TLzwDecoder*>(state.get());
  if (d->row_length != row_length) return nullptr;
  const uint8_t* data = d->reversed.empty() ? input : d->reversed.data();
  // The bytes beyond the last row start this one.
  if (d->have > row_length) {
    std::memmove(d->out.data(), d->out.data() + row_length, static_cast<size_t>(d->have - row_length));
    d->have -= row_length;
  } else {
    d->have = 0;
  }
  const int32_t carried = d->have;
  d->Decode(data, input_length);
  if (d->have == 0 && carried == 0) return nullptr;
  if (d->have < row_length) {
    // A strip cut short: the rest of the row stays 0.
    std::memset(d->out.data() + d->have, 0, static_cast<size_t>(row_length - d->have));
  }
  return d->out.data();
}

bool TiffLzwCompressRow(const uint8_t* row, int32_t row_length, TStream& stream,
                        std::unique_ptr<TTiffCodecState>& state) {
  if (state == nullptr) {
    if (row == nullptr) return true;
    auto encoder = std::make_unique<TLzwEncoder>();
    encoder->Put(stream, kClearCode);
    state = std::move(encoder);
  }
  auto* e = static_cast<TLzwEncoder*>(state.get());
  if (row != nullptr) {
    e->Encode(row, row_length, stream);
    return !e->write_failed;
  }
  if (e->prefix >= 0) {
    e->Put(stream, e->prefix);
    // The decoder adds one more entry on reading that code, and may widen
    // before it reads the end code.
    if (e->next + 1 > e->max_code && e->width < kMaxWidth) ++e->width;
  }
  e->Put(stream, kEndCode);
  e->Finish(stream);
  const bool ok = !e->write_failed;
  state.reset();
  return ok;
}

}  // namespace tessaly
