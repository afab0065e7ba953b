// Tessaly: the GIF variant of LZW encoding, a hashed coder that clears its
// table when all 4096 codes are in use.
#include <algorithm>
#include <cstring>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "codecs/gif/gif_rows.h"

namespace tessaly {

using namespace gif;

namespace {

// Codes packed least significant bit first, bytes sent in sub-blocks of 254.
class TCodeWriter {
 public:
  explicit TCodeWriter(TStream& stream) : stream_(stream) {}
  void Put(int code, int bits) {
    bits_ |= static_cast<uint32_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      PutByte(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  /// The last bits, zero-filled to a byte, the last block and the zero block.
  bool Finish() {
    if (count_ > 0) PutByte(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
    FlushBlock();
    const uint8_t terminator = 0;
    if (!stream_.WriteExact(&terminator, 1)) ok_ = false;
    return ok_;
  }

 private:
  void PutByte(uint8_t byte) {
    block_[1 + fill_++] = byte;
    if (fill_ == kWrittenSubBlock) FlushBlock();
  }
  void FlushBlock() {
    if (fill_ == 0) return;
    block_[0] = static_cast<uint8_t>(fill_);
    if (ok_ && !stream_.WriteExact(block_, fill_ + 1)) ok_ = false;
    fill_ = 0;
  }

  TStream& stream_;
  uint32_t bits_ = 0;
  int count_ = 0;
  uint8_t block_[1 + kWrittenSubBlock];
  int fill_ = 0;
  bool ok_ = true;
};

// The code table as an open-addressing hash of (prefix, pixel) pairs.
class TPairTable {
 public:
  void Empty() { std::fill(std::begin(keys_), std::end(keys_), -1); }
  /// Finds the pair's code; when absent, `slot` is where it would go.
  bool Find(int32_t key, int first, int& slot, int& code) const {
    int i = first;
    if (keys_[i] == key) {
      code = codes_[i];
      return true;
    }
    if (keys_[i] >= 0) {
      const int step = i == 0 ? 1 : kHashSlots - i;
      for (;;) {
        i -= step;
        if (i < 0) i += kHashSlots;
        if (keys_[i] == key) {
          code = codes_[i];
          return true;
        }
        if (keys_[i] <= 0) break;
      }
    }
    slot = i;
    return false;
  }
  void Put(int slot, int32_t key, int code) {
    keys_[slot] = key;
    codes_[slot] = static_cast<uint16_t>(code);
  }

 private:
  int32_t keys_[kHashSlots];
  uint16_t codes_[kHashSlots];
};

}  // namespace

bool GifLzwEncode(TStream& stream, int32_t height, int32_t width, int bits_per_pixel, const uint8_t* buffer,
                  bool interlaced) {
  const int min_code_size = std::clamp(bits_per_pixel, kMinCodeSize, 8);
  const uint8_t size_byte = static_cast<uint8_t>(min_code_size);
  if (!stream.WriteExact(&size_byte, 1)) return false;

  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  const int first_free = clear + 2;
  // Indices must name roots; anything wider is cut to the code size.
  const uint8_t pixel_mask = static_cast<uint8_t>(clear - 1);

  TCodeWriter out(stream);
  TPairTable table;
  table.Empty();
  int size = min_code_size + 1;
  int max_code = (1 << size) - 1;
  int next_free = first_free;
  bool clearing = false;

  // After a code goes out, a next free code beyond the current size widens
  // the codes; a clear code narrows them again.
  auto output = [&](int code) {
    out.Put(code, size);
    if (clearing) {
      size = min_code_size + 1;
      max_code = (1 << size) - 1;
      clearing = false;
    } else if (next_free > max_code) {
      ++size;
      max_code = size == kMaxCodeBits ? kTableEntries : (1 << size) - 1;
    }
  };

  output(clear);
  int prefix = -1;
  if (width > 0) {
    for (TRowOrder rows(height, interlaced); !rows.Done(); rows.Next()) {
      const uint8_t* row = buffer + static_cast<ptrdiff_t>(rows.Row()) * width;
      int32_t x = 0;
      if (prefix < 0) prefix = row[x++] & pixel_mask;
      for (; x < width; ++x) {
        const int pixel = row[x] & pixel_mask;
        const int32_t key = (pixel << kMaxCodeBits) + prefix;
        const int first = (pixel << 4) ^ prefix;
        int slot = 0, code = 0;
        if (table.Find(key, first, slot, code)) {
          prefix = code;
          continue;
        }
        output(prefix);
        if (next_free < kTableEntries) {
          table.Put(slot, key, next_free++);
        } else {
          table.Empty();
          next_free = first_free;
          clearing = true;
          output(clear);
        }
        prefix = pixel;
      }
    }
  }
  if (prefix >= 0) output(prefix);
  output(end);
  return out.Finish();
}

}  // namespace tessaly
