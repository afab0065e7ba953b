// Tessaly: the on-disk layout of a Photoshop document, as far as the merged
// image needs it. Every number is big-endian.
#pragma once

#include <cstdint>

namespace tessaly::psd {

// File header, 26 bytes.
constexpr int kHeaderSize = 26;
constexpr int kSignatureAt = 0;   // 00h "8BPS"
constexpr int kVersionAt = 4;     // 04h 1, or 2 for the large-document form
constexpr int kChannelsAt = 12;   // 0Ch channels of the merged image, 1..56
constexpr int kHeightAt = 14;     // 0Eh rows
constexpr int kWidthAt = 18;      // 12h columns
constexpr int kDepthAt = 22;      // 16h bits per channel: 1, 8, 16 or 32
constexpr int kModeAt = 24;       // 18h colour mode

constexpr int kMaxChannels = 56;
constexpr uint32_t kMaxSide = 30000;         // version 1
constexpr uint32_t kMaxLargeSide = 300000;   // version 2

enum TColorMode : uint16_t {
  kBitmap = 0,
  kGrayscale = 1,
  kIndexed = 2,
  kRgb = 3,
  kCmyk = 4,
  kMultichannel = 7,
  kDuotone = 8,
  kLab = 9,
};

enum TCompression : uint16_t {
  kRaw = 0,
  kPackBits = 1,
  kZip = 2,
  kZipPredicted = 3,
};

// Image resource blocks: "8BIM", id, Pascal name padded to even, size, data
// padded to even.
constexpr uint16_t kResolutionInfo = 1005;     // 16.16 fixed horizontal dpi, unit, ..., vertical dpi at 8
constexpr uint16_t kIccProfile = 1039;
constexpr uint16_t kTransparencyIndex = 1047;  // indexed files: the transparent entry

constexpr int kPaletteBytes = 768;  // 256 reds, 256 greens, 256 blues

// A PackBits run code yields at most 128 bytes from 2.
constexpr int64_t kMaxPackBitsExpansion = 64;

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace tessaly::psd
