// Tessaly: decoding CCITT bilevel data (modified Huffman, Group 3 one- and
// two-dimensional, Group 4) into rows where 1 is white.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/tiff/ccitt_tables.h"
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiff_ccitt.h"

namespace tessaly {

namespace {

using ccitt::TCode;

constexpr int kPeekBits = 13;  // the longest run code
constexpr int kEolRun = -2;    // the end-of-line code
constexpr int kNoCode = -1;

struct TRunEntry {
  int16_t run = kNoCode;
  uint8_t length = 0;
};

// Every 13-bit prefix mapped to the run code it starts with, per colour.
struct TRunTables {
  TRunEntry white[1 << kPeekBits];
  TRunEntry black[1 << kPeekBits];

  static void Put(TRunEntry* table, const TCode& c, int run) {
    const int shift = kPeekBits - c.length;
    const int first = c.code << shift;
    for (int i = 0; i < (1 << shift); ++i) table[first + i] = TRunEntry{static_cast<int16_t>(run), c.length};
  }
  TRunTables() {
    for (const TCode& c : ccitt::kWhiteTerminating) Put(white, c, c.run);
    for (const TCode& c : ccitt::kBlackTerminating) Put(black, c, c.run);
    for (const TCode& c : ccitt::kWhiteMakeUp) Put(white, c, c.run);
    for (const TCode& c : ccitt::kBlackMakeUp) Put(black, c, c.run);
    for (const TCode& c : ccitt::kExtendedMakeUp) {
      Put(white, c, c.run);
      Put(black, c, c.run);
    }
    Put(white, ccitt::kEol, kEolRun);
    Put(black, ccitt::kEol, kEolRun);
  }
};

const TRunTables& RunTables() {
  static const TRunTables tables;
  return tables;
}

class TBitReader {
 public:
  TBitReader(const uint8_t* data, size_t length) : data_(data), bits_(static_cast<int64_t>(length) * 8) {}
  uint32_t Peek(int n) const {
    uint32_t v = 0;
    const int64_t byte = pos_ >> 3;
    for (int i = 0; i < 4; ++i) {
      const int64_t at = byte + i;
      v = (v << 8) | (at < bits_ / 8 ? data_[at] : 0u);
    }
    v <<= (pos_ & 7);
    return v >> (32 - n);
  }
  void Skip(int n) { pos_ += n; }
  bool AtEnd() const { return pos_ >= bits_; }
  int64_t Left() const { return bits_ - pos_; }
  void AlignToByte() { pos_ = (pos_ + 7) & ~int64_t{7}; }

 private:
  const uint8_t* data_;
  int64_t bits_;
  int64_t pos_ = 0;
};

// Skips fill bits and end-of-line codes; true when at least one EOL was met.
bool SkipEols(TBitReader& in) {
  bool met = false;
  while (!in.AtEnd() && in.Left() >= 12 && in.Peek(11) == 0) {
    // Eleven zero bits or more: fill, then the 1 that ends the EOL.
    while (!in.AtEnd() && in.Peek(1) == 0) in.Skip(1);
    if (in.AtEnd()) break;
    in.Skip(1);
    met = true;
  }
  return met;
}

// A whole run (make-up codes and the terminating code); kNoCode on bad data,
// kEolRun at an end of line.
int ReadRun(TBitReader& in, bool black) {
  const TRunEntry* table = black ? RunTables().black : RunTables().white;
  int total = 0;
  for (;;) {
    if (in.AtEnd()) return kNoCode;
    const TRunEntry e = table[in.Peek(kPeekBits)];
    if (e.run == kNoCode || e.length > in.Left()) return kNoCode;
    if (e.run == kEolRun) return total == 0 ? kEolRun : kNoCode;
    in.Skip(e.length);
    total += e.run;
    if (e.run < 64) return total;
    if (total > (1 << 24)) return kNoCode;
  }
}

void FillBlack(uint8_t* row, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

// One-dimensional row: runs alternate from white. Changes go to `changes`.
bool DecodeRow1D(TBitReader& in, uint8_t* row, int32_t width, std::vector<int32_t>& changes) {
  changes.clear();
  int32_t a0 = 0;
  bool black = false;
  while (a0 < width) {
    const int run = ReadRun(in, black);
    if (run < 0) return false;
    const int32_t a1 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(a0) + run));
    if (black) FillBlack(row, a0, a1);
    a0 = a1;
    changes.push_back(a0);
    black = !black;
  }
  return true;
}

enum class TMode { kPass, kHorizontal, kVertical, kEol, kBad };

TMode ReadMode(TBitReader& in, int& delta) {
  const uint32_t bits = in.Peek(7);
  if (bits & 0x40) {  // 1
    in.Skip(1);
    delta = 0;
    return TMode::kVertical;
  }
  if ((bits >> 4) == 0x3) {  // 011
    in.Skip(3);
    delta = 1;
    return TMode::kVertical;
  }
  if ((bits >> 4) == 0x2) {  // 010
    in.Skip(3);
    delta = -1;
    return TMode::kVertical;
  }
  if ((bits >> 4) == 0x1) {  // 001
    in.Skip(3);
    return TMode::kHorizontal;
  }
  if ((bits >> 3) == 0x1) {  // 0001
    in.Skip(4);
    return TMode::kPass;
  }
  if ((bits >> 1) == 0x3 || (bits >> 1) == 0x2) {  // 000011, 000010
    delta = (bits >> 1) == 0x3 ? 2 : -2;
    in.Skip(6);
    return TMode::kVertical;
  }
  if (bits == 0x3 || bits == 0x2) {  // 0000011, 0000010
    delta = bits == 0x3 ? 3 : -3;
    in.Skip(7);
    return TMode::kVertical;
  }
  if (bits == 0) return TMode::kEol;
  return TMode::kBad;
}

// Two-dimensional row against the reference changes (positions where the
// colour flips, starting from white, ended by sentinels at width).
bool DecodeRow2D(TBitReader& in, uint8_t* row, int32_t width, const std::vector<int32_t>& ref,
                 std::vector<int32_t>& changes) {
  changes.clear();
  int32_t a0 = -1;
  bool black = false;
  size_t i = 0;
  while (a0 < width) {
    if (in.AtEnd()) return false;
    // b1: the first reference change right of a0 whose colour is the
    // opposite of a0's (even indices are white-to-black changes).
    i = i >= 2 ? i - 2 : 0;
    while (i < ref.size() && (ref[i] <= a0 || (i & 1) != (black ? 1u : 0u))) ++i;
    const int32_t b1 = i < ref.size() ? ref[i] : width;
    const int32_t b2 = i + 1 < ref.size() ? ref[i + 1] : width;
    int delta = 0;
    const TMode mode = ReadMode(in, delta);
    const int32_t start = std::max(a0, 0);
    switch (mode) {
      case TMode::kPass:
        if (black) FillBlack(row, start, std::min(b2, width));
        a0 = b2;
        break;
      case TMode::kHorizontal: {
        const int r1 = ReadRun(in, black);
        const int r2 = r1 < 0 ? kNoCode : ReadRun(in, !black);
        if (r1 < 0 || r2 < 0) return false;
        const int32_t a1 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(start) + r1));
        const int32_t a2 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(a1) + r2));
        FillBlack(row, black ? start : a1, black ? a1 : a2);
        changes.push_back(a1);
        changes.push_back(a2);
        a0 = a2;
        break;
      }
      case TMode::kVertical: {
        int32_t a1 = b1 + delta;
        if (a1 < start || a1 > width) {
          if (a1 > width) a1 = width;
          else return false;
        }
        if (black) FillBlack(row, start, a1);
        changes.push_back(a1);
        a0 = a1;
        black = !black;
        break;
      }
      default:
        return false;
    }
    if (changes.size() > static_cast<size_t>(width) + 4) return false;
  }
  return true;
}

}  // namespace

int32_t DecodeCcitt(TCcittScheme scheme, const uint8_t* data, size_t length, int32_t width, int32_t rows,
                    uint8_t* out, int32_t row_bytes) {
  std::memset(out, 0xFF, static_cast<size_t>(rows) * static_cast<size_t>(row_bytes));
  if (width <= 0) return 0;
  TBitReader in(data, length);
  std::vector<int32_t> ref, changes;
  auto reset_reference = [&] { ref.assign(3, width); };
  reset_reference();
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = out + static_cast<size_t>(r) * row_bytes;
    if (in.AtEnd()) return r;
    bool ok = false;
    switch (scheme) {
      case TCcittScheme::kModifiedHuffman:
        SkipEols(in);
        ok = DecodeRow1D(in, row, width, changes);
        in.AlignToByte();
        break;
      case TCcittScheme::kGroup3OneD:
        SkipEols(in);
        ok = DecodeRow1D(in, row, width, changes);
        break;
      case TCcittScheme::kGroup3TwoD: {
        SkipEols(in);
        const bool one_d = in.Peek(1) == 1;
        in.Skip(1);
        ok = one_d ? DecodeRow1D(in, row, width, changes) : DecodeRow2D(in, row, width, ref, changes);
        break;
      }
      case TCcittScheme::kGroup4:
        ok = DecodeRow2D(in, row, width, ref, changes);
        break;
    }
    if (!ok) {
      // The rest of a broken row stays as decoded, the rows after it white.
      return r;
    }
    ref = changes;
    ref.insert(ref.end(), 3, width);
  }
  return rows;
}

int32_t DecodeHuffmanOneD(const uint8_t* data, size_t length, int32_t width, int32_t rows, uint8_t* out,
                          int32_t row_bytes) {
  // Data that opens with an end-of-line code delimits its rows with them;
  // otherwise rows usually start on a byte, and a packed stream is the
  // reading of last resort when byte-aligned rows break down earlier.
  size_t zeros = 0;
  while (zeros / 8 < length && (data[zeros / 8] & (0x80 >> (zeros % 8))) == 0) ++zeros;
  if (zeros >= 11 && zeros / 8 < length) {
    return DecodeCcitt(TCcittScheme::kGroup3OneD, data, length, width, rows, out, row_bytes);
  }
  const int32_t aligned = DecodeCcitt(TCcittScheme::kModifiedHuffman, data, length, width, rows, out, row_bytes);
  if (aligned == rows || rows <= 0) return aligned;
  std::vector<uint8_t> packed_rows(static_cast<size_t>(rows) * static_cast<size_t>(row_bytes));
  const int32_t packed = DecodeCcitt(TCcittScheme::kGroup3OneD, data, length, width, rows, packed_rows.data(),
                                     row_bytes);
  if (packed <= aligned) return aligned;
  std::memcpy(out, packed_rows.data(), packed_rows.size());
  return packed;
}

}  // namespace tessaly
