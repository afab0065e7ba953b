// Tessaly: stored BMP pixel rows: bit fields, the 64-bit form and packed
// palette indices. Each loop is chosen once per row, never per pixel.
#include <algorithm>
#include <cmath>

#include "codecs/bmp/bmp_decode.h"
#include "codecs/bmp/bmp_format.h"

namespace tessaly::bmp {

// Only the lowest run of set bits counts: the second loop stops at the first clear bit, so mask
// 0x7C00 gives shift 10, width 5, field 0x1F, cut 0.
TBitChannel::TBitChannel(uint32_t mask) {
  if (mask == 0) return;  // the channel reads 0
  while (((mask >> shift) & 1) == 0) ++shift;
  while (shift + width < 32 && ((mask >> (shift + width)) & 1) != 0) ++width;
  // A 64-bit shift, so a full 32-bit mask gives width 32 and field 0xFFFFFFFF without shifting a
  // 32-bit 1 by 32.
  field = static_cast<uint32_t>((uint64_t{1} << width) - 1);
  cut = std::max(0, width - 8);
  const int kept = width - cut;  // 1..8
  // A 10-bit channel has cut 2 and kept 8, and one pass fills 8 bits, so its table maps each value
  // to itself.
  for (uint32_t v = 0; v < (1u << kept); ++v) {
    // Repeat the bits from the top until 8 are filled: 5-bit abcde gives
    // abcdeabc, so 0 stays 0 and the largest value becomes 255.
    uint32_t repeated = 0;
    int filled = 0;
    while (filled < 8) {
      repeated = (repeated << kept) | v;
      filled += kept;
    }
    // For kept 5, v 31 fills 1023 over 10 bits and becomes 255; v 1 gives 33 and becomes 8. For
    // kept 1, v 1 becomes 255.
    scale[v] = static_cast<uint8_t>(repeated >> (filled - 8));
  }
}

namespace {

// Byte width and alpha are fixed per instantiation. The running AND and OR stay in locals and are
// written back after the row.
template <int kBytes, bool kAlpha>
void BitFieldRow(const uint8_t* src, int32_t width, const TBitFieldLayout& l, uint8_t* bgr, uint8_t* alpha,
                 TAlphaSeen& seen) {
  uint8_t all_and = seen.all_and, all_or = seen.all_or;
  for (int32_t x = 0; x < width; ++x, src += kBytes, bgr += 3) {
    // Pixels are little-endian words.
    const uint32_t pixel = kBytes == 2 ? Get16(src) : Get32(src);
    bgr[0] = l.blue.Of(pixel);
    bgr[1] = l.green.Of(pixel);
    bgr[2] = l.red.Of(pixel);
    if constexpr (kAlpha) {
      const uint8_t a = l.alpha.Of(pixel);
      alpha[x] = a;
      all_and &= a;
      all_or |= a;
    }
  }
  seen.all_and = all_and;
  seen.all_or = all_or;
}

template <int kBits>
void Unpack(const uint8_t* src, int32_t width, uint8_t* indices) {
  constexpr int kPerByte = 8 / kBits;
  constexpr uint8_t kMask = (1 << kBits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const int slot = x % kPerByte;  // leftmost pixel in the high bits
    // For 4 bits, x 3 is in byte 1, slot 1, shifted by 0, so it is the low nibble. For 1 bit, x 0
    // is shifted by 7.
    indices[x] = static_cast<uint8_t>((src[x / kPerByte] >> (8 - kBits - slot * kBits)) & kMask);
  }
}

}  // namespace

void DecodeBitFieldRow(const uint8_t* src, int32_t width, int bits, const TBitFieldLayout& layout, uint8_t* bgr,
                       uint8_t* alpha, TAlphaSeen& seen) {
  // Any depth other than 16 is read as 4-byte pixels.
  if (bits == 16) {
    alpha != nullptr ? BitFieldRow<2, true>(src, width, layout, bgr, alpha, seen)
                     : BitFieldRow<2, false>(src, width, layout, bgr, alpha, seen);
  } else {
    alpha != nullptr ? BitFieldRow<4, true>(src, width, layout, bgr, alpha, seen)
                     : BitFieldRow<4, false>(src, width, layout, bgr, alpha, seen);
  }
}

TWideDecoder::TWideDecoder() {
  for (int v = 0; v <= kOne; ++v) {
    const double linear = static_cast<double>(v) / kOne;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    colour_[v] = static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    // Rounded to nearest: 4096, which is 0.5, gives 128.
    alpha_[v] = static_cast<uint8_t>((v * 255 + kOne / 2) / kOne);
  }
}

void TWideDecoder::Row(const uint8_t* src, int32_t width, uint8_t* bgr, uint8_t* alpha, TAlphaSeen& seen) const {
  // Negative samples are below black and samples above 1.0 beyond white.
  auto level = [](const uint8_t* p) { return std::clamp<int>(static_cast<int16_t>(Get16(p)), 0, kOne); };
  uint8_t all_and = seen.all_and, all_or = seen.all_or;
  // Alpha is written for every pixel, so alpha must not be null here.
  for (int32_t x = 0; x < width; ++x, src += 8, bgr += 3) {
    bgr[0] = colour_[level(src)];
    bgr[1] = colour_[level(src + 2)];
    bgr[2] = colour_[level(src + 4)];
    const uint8_t a = alpha_[level(src + 6)];
    alpha[x] = a;
    all_and &= a;
    all_or |= a;
  }
  seen.all_and = all_and;
  seen.all_or = all_or;
}

void UnpackIndices(const uint8_t* src, int32_t width, int bits, uint8_t* indices) {
  switch (bits) {
    case 1: Unpack<1>(src, width, indices); break;
    case 2: Unpack<2>(src, width, indices); break;
    case 4: Unpack<4>(src, width, indices); break;
    // Only 1, 2 and 4 bits are unpacked. Any other depth is copied as one byte per pixel.
    default: std::copy(src, src + width, indices); break;
  }
}

}  // namespace tessaly::bmp
