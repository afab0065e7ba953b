// Tessaly: the on-disk layout of Targa files (version 1 header, version 2
// extension area and footer).
#pragma once

#include <cstdint>

namespace tessaly::tga {

// ---- header, 18 bytes, little-endian
constexpr int kHeaderBytes = 18;
constexpr int kIdLength = 0;         // 00h  bytes of the identification field
constexpr int kColorMapType = 1;     // 01h  1: a colour map follows
constexpr int kImageType = 2;        // 02h
constexpr int kMapFirstEntry = 3;    // 03h  index of the first map entry
constexpr int kMapLength = 5;        // 05h  entries
constexpr int kMapEntrySize = 7;     // 07h  bits: 15, 16, 24 or 32
constexpr int kXOrigin = 8;          // 08h
constexpr int kYOrigin = 10;         // 0Ah
constexpr int kWidth = 12;           // 0Ch
constexpr int kHeight = 14;          // 0Eh
constexpr int kPixelDepth = 16;      // 10h
constexpr int kDescriptor = 17;      // 11h  bits 0-3 alpha bits, 4 right-to-left, 5 top-down

constexpr uint8_t kTypeColorMapped = 1;
constexpr uint8_t kTypeTrueColor = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kTypeRle = 8;      // added to the three plain types

constexpr uint8_t kDescriptorRightToLeft = 0x10;
constexpr uint8_t kDescriptorTopDown = 0x20;
constexpr uint8_t kDescriptorAlphaBits = 0x0F;

// ---- run-length packets
constexpr uint8_t kRunPacket = 0x80;  // set: one value repeated (low 7 bits + 1) times
constexpr int kMaxPacket = 128;

// ---- footer, the last 26 bytes of a version 2 file
constexpr int kFooterBytes = 26;
constexpr int kFooterExtensionOffset = 0;  // 00h
constexpr int kFooterDeveloperOffset = 4;  // 04h
constexpr int kFooterSignature = 8;        // 08h  "TRUEVISION-XFILE." and a zero byte
constexpr char kSignature[18] = "TRUEVISION-XFILE.";

// ---- extension area, 495 bytes
constexpr int kExtensionBytes = 495;
constexpr int kExtSize = 0;           // 000h
constexpr int kExtAuthor = 2;         // 002h  41 bytes, zero-terminated
constexpr int kExtAuthorBytes = 41;
constexpr int kExtComments = 43;      // 02Bh  324 bytes
constexpr int kExtStamp = 367;        // 16Fh  month, day, year, hour, minute, second
constexpr int kExtJobName = 379;      // 17Bh  41 bytes, zero-terminated
constexpr int kExtJobNameBytes = 41;
constexpr int kExtJobTime = 420;      // 1A4h  job time, software id and version
constexpr int kExtKeyColor = 470;     // 1D6h  0, red, green, blue
constexpr int kExtAspect = 474;       // 1DAh  numerator, denominator
constexpr int kExtGamma = 478;        // 1DEh  numerator, denominator
constexpr int kExtOffsets = 482;      // 1E2h  colour correction, stamp, scan lines, attributes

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

}  // namespace tessaly::tga
