// Tessaly: collecting directory entries while their data is written.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/tiff/exif_io.h"

namespace tessaly::tiff {

namespace {

// Writes the low `bytes` bytes of v least significant first; for example 0x1234 with 2 bytes gives
// 0x34 then 0x12.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Largest gap between a convergent and the value at which the search stops and takes that
// convergent.
constexpr double kCloseEnough = 5e-9;
// Magnitudes below this are not expanded and come out as plus or minus 1/999999999.
constexpr double kTiny = 1e-19;
// Largest unsigned 32-bit value: the numerator and denominator found here stay at or below it.
constexpr int64_t kLargest = 0xFFFFFFFFll;

}  // namespace

// Zero, NaN and infinities give 0/1, and whole numbers that fit 32 bits give n/1. Anything else is
// expanded as a continued fraction, keeping the last convergent that fits 32 bits. Example for
// 0.75: the partial quotients 0, 1 and 3 give the convergents 0/1, 1/1 and 3/4, and 3/4 is within
// kCloseEnough. The sign is split off first and put back on the numerator.
void RealToRational(double value, int64_t& numerator, int64_t& denominator) {
  if (!std::isfinite(value) || value == 0) {
    numerator = 0;
    denominator = 1;
    return;
  }
  const bool negative = value < 0;
  const double v = std::fabs(value);
  if (v < kTiny) {
    numerator = negative ? -1 : 1;
    denominator = 999999999;
    return;
  }
  if (v == std::floor(v) && v <= static_cast<double>(kLargest)) {
    numerator = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    denominator = 1;
    return;
  }
  // Convergents h/k of the continued fraction, until one is close enough or
  // the next would not fit 32 bits.
  int64_t h0 = 1, h1 = 0, k0 = 0, k1 = 1;
  double x = v;
  // This is the fallback when even the first convergent does not fit: the value rounded and capped
  // at kLargest, over 1.
  int64_t best_h = static_cast<int64_t>(std::llround(std::min(v, static_cast<double>(kLargest))));
  int64_t best_k = 1;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    // A whole part above 32 bits ends the search, and the last convergent that fitted is kept.
    if (a > static_cast<double>(kLargest)) break;
    const int64_t ai = static_cast<int64_t>(a);
    const int64_t h = ai * h0 + h1;
    const int64_t k = ai * k0 + k1;
    // Numerators and denominators only grow, so the first one that is too large ends the search.
    if (h > kLargest || k > kLargest) break;
    best_h = h;
    best_k = k;
    if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - v) < kCloseEnough) break;
    h1 = h0;
    h0 = h;
    k1 = k0;
    k0 = k;
    const double frac = x - a;
    // A zero fraction means the expansion ended exactly at this convergent.
    if (frac <= 0) break;
    x = 1.0 / frac;
  }
  numerator = negative ? -best_h : best_h;
  // The first convergent always has k equal to 1, so this only guards the division-free result
  // against a zero denominator.
  denominator = best_k == 0 ? 1 : best_k;
}

// Pads with one zero byte so that the next write starts at an even offset from base_, as TIFF
// offsets must. A write failure is only recorded in failed_.
void TTagWriter::Align() {
  if (((stream_.Position() - base_) & 1) != 0) {
    const uint8_t zero = 0;
    if (!stream_.WriteExact(&zero, 1)) failed_ = true;
  }
}

// Data of four bytes or fewer goes into the entry's value field. Longer data is written to the
// stream now, at an even offset, and the entry holds that offset relative to base_. Entries are
// not sorted here; WriteDirectory sorts them.
void TTagWriter::Add(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data, size_t length) {
  TOutEntry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  if (length <= 4) {
    if (length > 0) std::memcpy(e.value, data, length);
  } else {
    Align();
    // The offset is taken after Align, so it points at the data's first byte and not at the pad.
    PutLe(e.value, RelativePosition(), 4);
    if (!stream_.WriteExact(data, static_cast<int64_t>(length))) failed_ = true;
  }
  // A later entry of the same tag replaces the earlier one.
  for (TOutEntry& old : entries_) {
    if (old.tag == tag) {
      old = e;
      return;
    }
  }
  entries_.push_back(e);
}

void TTagWriter::Short(uint16_t tag, uint16_t value) { Shorts(tag, {value}); }

void TTagWriter::Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
  // Each value takes two little-endian bytes, so up to two shorts sit inline and three or more go
  // out of line.
  std::vector<uint8_t> bytes(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) PutLe(&bytes[2 * i], values[i], 2);
  Add(tag, kShort, static_cast<uint32_t>(values.size()), bytes.data(), bytes.size());
}

void TTagWriter::Long(uint16_t tag, uint32_t value) { Longs(tag, {value}); }

void TTagWriter::Longs(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) PutLe(&bytes[4 * i], values[i], 4);
  Add(tag, kLong, static_cast<uint32_t>(values.size()), bytes.data(), bytes.size());
}

// Each value takes 8 bytes: the numerator, then the denominator. For unsigned rationals a negative
// numerator becomes 0, so -0.5 is written as 0/2. For signed ones both parts are clamped to the
// int32 range, and a negative numerator is written in two's complement through the uint32 cast.
void TTagWriter::Rationals(uint16_t tag, const std::vector<double>& values, bool is_signed) {
  std::vector<uint8_t> bytes(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) {
    int64_t n = 0, d = 1;
    RealToRational(values[i], n, d);
    if (!is_signed && n < 0) n = 0;
    if (is_signed) {
      n = std::clamp<int64_t>(n, INT32_MIN, INT32_MAX);
      d = std::clamp<int64_t>(d, 1, INT32_MAX);
    }
    PutLe(&bytes[8 * i], static_cast<uint32_t>(n), 4);
    PutLe(&bytes[8 * i + 4], static_cast<uint32_t>(d), 4);
  }
  // Rationals always go out of line, even one of them.
  TOutEntry e;
  e.tag = tag;
  e.type = is_signed ? kSRational : kRational;
  e.count = static_cast<uint32_t>(values.size());
  Align();
  PutLe(e.value, RelativePosition(), 4);
  if (!stream_.WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()))) failed_ = true;
  // An earlier entry with the same tag is replaced, as in Add.
  for (TOutEntry& old : entries_) {
    if (old.tag == tag) {
      old = e;
      return;
    }
  }
  entries_.push_back(e);
}

void TTagWriter::Ascii(uint16_t tag, const std::string& text) {
  // Always with its terminating zero, as TIFF readers count it; three
  // characters or fewer then sit inline.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  // The count includes the zero, so "abc" is counted as 4 and "abcd" as 5.
  Add(tag, kAscii, static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.size());
}

// The count is in units of the type's size, rounded up, and the tail is zero-padded to whole
// units. With a size of 4, ten bytes give a count of 3 and 12 bytes of data. A size of 0 or 1
// counts the bytes as they are.
void TTagWriter::Bytes(uint16_t tag, uint16_t type, const uint8_t* data, size_t length) {
  const int size = TypeSize(type);
  const uint32_t count = static_cast<uint32_t>(size > 1 ? (length + size - 1) / size : length);
  std::vector<uint8_t> padded(data, data + length);
  padded.resize(static_cast<size_t>(count) * static_cast<size_t>(std::max(size, 1)), 0);
  Add(tag, type, count, padded.data(), padded.size());
}

// Writes the collected entries as one directory at the next even offset: a 2-byte entry count,
// then for each entry its tag, type, count and 4-byte value, then the 4-byte next-directory
// offset. The entries are cleared for the next page, and the directory's offset relative to base_
// is returned.
uint32_t TTagWriter::WriteDirectory(uint32_t next_offset) {
  Align();
  const uint32_t at = RelativePosition();
  // TIFF readers expect tags in ascending order, while the writers add them in any order.
  std::stable_sort(entries_.begin(), entries_.end(), [](const TOutEntry& a, const TOutEntry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> bytes(2 + entries_.size() * kEntrySize + 4);
  PutLe(bytes.data(), static_cast<uint32_t>(entries_.size()), 2);
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* p = bytes.data() + 2 + i * kEntrySize;
    PutLe(p, entries_[i].tag, 2);
    PutLe(p + 2, entries_[i].type, 2);
    PutLe(p + 4, entries_[i].count, 4);
    std::memcpy(p + 8, entries_[i].value, 4);
  }
  PutLe(bytes.data() + bytes.size() - 4, next_offset, 4);
  if (!stream_.WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()))) failed_ = true;
  entries_.clear();
  return at;
}

}  // namespace tessaly::tiff
