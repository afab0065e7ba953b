// Tessaly: the on-disk layout of PCX images and DCX page tables.
#pragma once

#include <cstdint>

namespace tessaly::pcx {

// ---- PCX header, 128 bytes, little-endian
constexpr int kHeaderBytes = 128;
constexpr int kManufacturer = 0;     // 00h  always 10
constexpr int kVersion = 1;          // 01h
constexpr int kEncoding = 2;         // 02h  0 raw, 1 run-length
constexpr int kPlaneBits = 3;     // 03h  per plane
constexpr int kXMin = 4;             // 04h
constexpr int kYMin = 6;             // 06h
constexpr int kXMax = 8;             // 08h  inclusive
constexpr int kYMax = 10;            // 0Ah  inclusive
constexpr int kHorizontalDpi = 12;   // 0Ch
constexpr int kVerticalDpi = 14;     // 0Eh
constexpr int kHeaderPalette = 16;   // 10h  16 entries red, green, blue
constexpr int kReserved = 64;        // 40h
constexpr int kPlanes = 65;          // 41h
constexpr int kBytesPerLine = 66;    // 42h  per plane line, even
constexpr int kPaletteInfo = 68;     // 44h  1 colour or grey palette, 0 for 24-bit output

constexpr uint8_t kManufacturerZsoft = 10;
constexpr uint8_t kEncodingRaw = 0;
constexpr uint8_t kEncodingRle = 1;

// ---- run-length bytes: two top bits set announce a count in the low six
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kRunCountMask = 0x3F;
constexpr int kMaxRun = 63;

// ---- 256-colour trailer after the pixel data of 8-bit single-plane images
constexpr uint8_t kTrailerMarker = 0x0C;
constexpr int kTrailerPaletteBytes = 768;

// ---- DCX container
constexpr uint32_t kDcxMagic = 987654321;  // B1 68 DE 3A on disk
constexpr int kDcxMaxPages = 1024;

inline uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace tessaly::pcx
