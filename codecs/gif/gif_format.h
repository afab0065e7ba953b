// Tessaly: the GIF file layout, as the format's own documentation lists it.
#pragma once

#include <cstdint>

namespace tessaly::gif {

// Header and logical screen descriptor, 13 bytes.
constexpr int kHeaderSize = 13;
constexpr int kVersionSize = 6;        // 00h  "GIF87a" or "GIF89a"
constexpr int kScreenWidthAt = 6;      // 06h  logical screen width
constexpr int kScreenHeightAt = 8;     // 08h  logical screen height
constexpr int kScreenPackedAt = 10;    // 0Ah  bit 7 global table, bits 4-6 resolution - 1, bits 0-2 size code
constexpr int kBackgroundAt = 11;      // 0Bh  background colour index
constexpr int kAspectAt = 12;          // 0Ch  pixel aspect ratio

// Image descriptor after its 0x2C, 9 bytes.
constexpr int kDescriptorSize = 9;
constexpr int kLeftAt = 0;             // 00h  left on the screen
constexpr int kTopAt = 2;              // 02h  top on the screen
constexpr int kWidthAt = 4;            // 04h  frame width
constexpr int kHeightAt = 6;           // 06h  frame height
constexpr int kImagePackedAt = 8;      // 08h  bit 7 local table, bit 6 interlaced, bits 0-2 size code

// Packed-byte bits.
constexpr uint8_t kTablePresent = 0x80;
constexpr uint8_t kInterlaced = 0x40;
constexpr uint8_t kTableSizeCode = 0x07;  // the table holds 2 << code entries

// Block introducers and extension labels.
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kComment = 0xFE;

// Graphic control extension: block size 4, then these data bytes.
constexpr uint8_t kGraphicControlSize = 4;
constexpr uint8_t kTransparentValid = 0x01;  // packed bit 0
constexpr int kDisposalShift = 2;            // packed bits 2-4
constexpr uint8_t kDisposalMask = 0x07;

// LZW.
constexpr int kMaxCodeBits = 12;
constexpr int kTableEntries = 1 << kMaxCodeBits;  // 4096 codes
constexpr int kMinCodeSize = 2;
constexpr int kMaxCodeSizeRead = 9;
constexpr int kMaxSubBlock = 255;
constexpr int kWrittenSubBlock = 254;
constexpr int kHashSlots = 5003;

// A code of w bits names a string of at most 2^w pixels (the table below it
// has fewer entries, each one pixel longer than the string before it), and
// 2^w / w is largest at 12 bits: a byte of image data never makes more than
// 8 x 4096 / 12 pixels, even when a full table goes on without a clear.
constexpr int64_t kMaxPixelsPerByte = kTableEntries * 8 / kMaxCodeBits + 1;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace tessaly::gif
