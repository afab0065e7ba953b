// Tessaly: the GIF variant of LZW decoding.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "codecs/gif/gif_rows.h"

namespace tessaly {

using namespace gif;

namespace {

// Reads a stream in large pieces, so that walking thousands of 255-byte
// sub-blocks costs a few calls instead of two per block.
class TPieceReader {
 public:
  explicit TPieceReader(TStream& stream) : stream_(stream), start_(stream.Position()) {}
  bool Byte(uint8_t& value) {
    if (at_ == len_ && !Fill()) return false;
    value = piece_[at_++];
    return true;
  }
  /// Appends up to count bytes to out; returns how many there were.
  size_t AppendTo(std::vector<uint8_t>& out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (at_ == len_ && !Fill()) break;
      const size_t n = std::min(count - done, len_ - at_);
      out.insert(out.end(), piece_.begin() + static_cast<ptrdiff_t>(at_), piece_.begin() + static_cast<ptrdiff_t>(at_ + n));
      at_ += n;
      done += n;
    }
    return done;
  }
  /// Leaves the stream just after the bytes taken.
  void Settle() { stream_.SetPosition(start_ + taken_before_ + static_cast<int64_t>(at_)); }

 private:
  bool Fill() {
    taken_before_ += static_cast<int64_t>(len_);
    piece_.resize(kPiece);
    const int64_t got = stream_.Read(piece_.data(), kPiece);
    len_ = got > 0 ? static_cast<size_t>(got) : 0;
    at_ = 0;
    return len_ > 0;
  }

  static constexpr int64_t kPiece = 64 * 1024;
  TStream& stream_;
  int64_t start_;
  int64_t taken_before_ = 0;
  std::vector<uint8_t> piece_;
  size_t len_ = 0, at_ = 0;
};

// The data sub-blocks up to the zero block or the end of the stream.
void GatherSubBlocks(TStream& stream, std::vector<uint8_t>& data) {
  TPieceReader reader(stream);
  uint8_t length = 0;
  while (reader.Byte(length) && length != 0) {
    if (reader.AppendTo(data, length) < length) break;
  }
  reader.Settle();
}

// Codes least significant bit first from the gathered bytes.
class TCodeReader {
 public:
  TCodeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  /// False when fewer than `bits` bits remain.
  bool Take(int bits, int& code) {
    if (count_ < bits) {
      while (count_ <= 56 && at_ < size_) {
        bits_ |= static_cast<uint64_t>(data_[at_++]) << count_;
        count_ += 8;
      }
      if (count_ < bits) return false;
    }
    code = static_cast<int>(bits_ & ((uint64_t{1} << bits) - 1));
    bits_ >>= bits;
    count_ -= bits;
    return true;
  }
  /// At least one whole byte has not been read.
  bool DataRemains() const { return at_ < size_ || count_ >= 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
};

// Where decoded pixels go: rows of the index buffer in stored order.
// Pixels once every row is full are dropped.
class TPixelSink {
 public:
  TPixelSink(uint8_t* buffer, int32_t width, int32_t height, bool interlaced)
      : buffer_(buffer), width_(width), order_(height, interlaced) {
    if (width_ <= 0) order_ = TRowOrder(0, false);
    StartRow();
  }
  bool Full() const { return order_.Done(); }

  /// Writes the string of `code`: walked backwards along the prefixes,
  /// straight into the row when it fits, else through `stack`.
  void PutString(int code, const uint16_t* prefix, const uint8_t* suffix, const uint16_t* length,
                 uint8_t* stack) {
    const int len = length[code];
    if (row_ != nullptr && width_ - x_ >= len) {
      uint8_t* p = row_ + x_ + len;
      for (int i = 0; i < len; ++i) {
        *--p = suffix[code];
        code = prefix[code];
      }
      x_ += len;
      if (x_ == width_) NextRow();
      return;
    }
    uint8_t* p = stack + len;
    for (int i = 0; i < len; ++i) {
      *--p = suffix[code];
      code = prefix[code];
    }
    Put(stack, len);
  }

 private:
  void Put(const uint8_t* pixels, int count) {
    while (count > 0 && row_ != nullptr) {
      const int n = std::min(count, width_ - x_);
      std::memcpy(row_ + x_, pixels, static_cast<size_t>(n));
      pixels += n;
      count -= n;
      x_ += n;
      if (x_ == width_) NextRow();
    }
  }
  void StartRow() { row_ = order_.Done() ? nullptr : buffer_ + static_cast<ptrdiff_t>(order_.Row()) * width_; }
  void NextRow() {
    order_.Next();
    x_ = 0;
    StartRow();
  }

  uint8_t* buffer_;
  int32_t width_;
  TRowOrder order_;
  uint8_t* row_ = nullptr;
  int32_t x_ = 0;
};

// Counts the pixels a decode would place, writing none: the same codes
// succeed and fail as with TPixelSink, and it is full at the same code.
class TCountingSink {
 public:
  TCountingSink(int32_t width, int32_t height)
      : total_(width > 0 && height > 0 ? int64_t{width} * height : 0) {}
  bool Full() const { return placed_ >= total_; }
  void PutString(int code, const uint16_t*, const uint8_t*, const uint16_t* length, uint8_t*) {
    placed_ += length[code];
  }

 private:
  int64_t total_;
  int64_t placed_ = 0;
};

enum class TDecodeEnd { kDone, kFailed };

template <class Sink>
TDecodeEnd DecodeCodes(const std::vector<uint8_t>& data, int min_code_size, Sink& sink) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  const int first_free = clear + 2;
  uint16_t prefix[kTableEntries];
  uint8_t suffix[kTableEntries];
  uint8_t first[kTableEntries];
  uint16_t length[kTableEntries];
  uint8_t stack[kTableEntries];
  for (int i = 0; i < clear; ++i) {
    // Roots beyond a byte (code size 9) name no colour-table entry; they
    // become index 0, as every index beyond the table does.
    suffix[i] = first[i] = static_cast<uint8_t>(i < 256 ? i : 0);
    prefix[i] = 0;
    length[i] = 1;
  }

  TCodeReader codes(data.data(), data.size());
  int size = min_code_size + 1;
  int limit = 1 << size;
  int free_slot = first_free;
  int previous = -1;  // none: the next code starts afresh, as after a clear
  bool after_clear = false;
  int code = 0;
  while (!sink.Full() && codes.Take(size, code)) {
    if (code == clear) {
      size = min_code_size + 1;
      limit = 1 << size;
      free_slot = first_free;
      previous = -1;
      after_clear = true;
      continue;
    }
    if (code == end) {
      // An image that ends before its first pixel, with data behind it, is damaged.
      if (after_clear && previous < 0 && codes.DataRemains()) return TDecodeEnd::kFailed;
      return TDecodeEnd::kDone;
    }
    if (previous < 0) {
      if (code >= free_slot) code = 0;
      sink.PutString(code, prefix, suffix, length, stack);
      previous = code;
      continue;
    }
    if (code > free_slot) return TDecodeEnd::kFailed;
    // A full table takes no more entries: codes go on naming existing
    // strings until the encoder chooses to clear (a deferred clear).
    if (free_slot < kTableEntries) {
      prefix[free_slot] = static_cast<uint16_t>(previous);
      suffix[free_slot] = code == free_slot ? first[previous] : first[code];
      first[free_slot] = first[previous];
      length[free_slot] = static_cast<uint16_t>(length[previous] + 1);
      ++free_slot;
      if (free_slot == limit && size < kMaxCodeBits) {
        ++size;
        limit <<= 1;
      }
    }
    sink.PutString(code, prefix, suffix, length, stack);
    previous = code;
  }
  return TDecodeEnd::kDone;
}

}  // namespace

bool GifLzwCheck(TStream& stream, int32_t height, int32_t width) {
  const int64_t start = stream.Position();
  uint8_t min_code_size = 0;
  if (!stream.ReadExact(&min_code_size, 1) || min_code_size < kMinCodeSize || min_code_size > kMaxCodeSizeRead) {
    stream.SetPosition(start);
    return false;
  }
  std::vector<uint8_t> data;
  GatherSubBlocks(stream, data);
  if (data.empty()) return true;
  TCountingSink sink(width, height);
  if (DecodeCodes(data, min_code_size, sink) == TDecodeEnd::kFailed) {
    stream.SetPosition(start);
    return false;
  }
  return true;
}

bool GifLzwDecode(TStream& stream, int32_t height, int32_t width, uint8_t* buffer, bool interlaced) {
  const int64_t start = stream.Position();
  uint8_t min_code_size = 0;
  if (!stream.ReadExact(&min_code_size, 1) || min_code_size < kMinCodeSize || min_code_size > kMaxCodeSizeRead) {
    stream.SetPosition(start);
    return false;
  }
  std::vector<uint8_t> data;
  GatherSubBlocks(stream, data);
  if (data.empty()) return true;
  TPixelSink sink(buffer, std::max(width, 0), std::max(height, 0), interlaced);
  if (DecodeCodes(data, min_code_size, sink) == TDecodeEnd::kFailed) {
    stream.SetPosition(start);
    return false;
  }
  return true;
}

}  // namespace tessaly
