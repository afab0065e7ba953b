// Tessaly: the on-disk layout of Windows and OS/2 bitmaps.
#pragma once

#include <cstdint>

#include "platform/byte_order.h"

namespace tessaly::bmp {

// ---- file header, 14 bytes
constexpr int kFileHeaderBytes = 14;
constexpr int kFileType = 0;         // 00h  "BM"
constexpr int kFileSize = 2;         // 02h  bytes of the whole file
constexpr int kFileReserved1 = 6;    // 06h
constexpr int kFileReserved2 = 8;    // 08h
constexpr int kFilePixelOffset = 10; // 0Ah  first pixel byte, from the start of the file header
constexpr uint16_t kTypeBM = 0x4D42; // "BM" read as a little-endian word

// ---- info header: the first field of every form is its own size
constexpr int kInfoSize = 0;  // 00h

// 12-byte OS/2 1.x core header: 16-bit width and height, rows always bottom-up.
constexpr int kCoreHeaderBytes = 12;
constexpr int kCoreWidth = 4;     // 04h  unsigned 16-bit
constexpr int kCoreHeight = 6;    // 06h  unsigned 16-bit
constexpr int kCorePlanes = 8;    // 08h
constexpr int kCoreBitCount = 10; // 0Ah

// 40-byte Windows header and its longer relatives (52, 56, 108 and 124 bytes).
// OS/2 2.x headers have the same fields as far as they reach; their writers
// may stop after any field from 16 bytes up to the full 64.
constexpr int kInfoHeaderBytes = 40;
constexpr int kV2InfoHeaderBytes = 52;   // adds the red, green and blue masks
constexpr int kV3InfoHeaderBytes = 56;   // adds the alpha mask
constexpr int kV4InfoHeaderBytes = 108;
constexpr int kV5InfoHeaderBytes = 124;
constexpr int kOs2InfoHeaderBytes = 64;
constexpr int kMinInfoHeaderBytes = 16;  // up to the bit count
constexpr int kInfoWidth = 4;           // 04h  signed
constexpr int kInfoHeight = 8;          // 08h  signed; negative: rows top-down
constexpr int kInfoPlanes = 12;         // 0Ch
constexpr int kInfoBitCount = 14;       // 0Eh
constexpr int kInfoCompression = 16;    // 10h
constexpr int kInfoImageSize = 20;      // 14h  bytes of pixel data
constexpr int kInfoXPelsPerMeter = 24;  // 18h
constexpr int kInfoYPelsPerMeter = 28;  // 1Ch
constexpr int kInfoClrUsed = 32;        // 20h
constexpr int kInfoClrImportant = 36;   // 24h
// Windows headers of 52 bytes and more carry the bit-field masks themselves
// instead of after the header; from 56 bytes on the alpha mask too.
constexpr int kInfoRedMask = 40;        // 28h
constexpr int kInfoGreenMask = 44;      // 2Ch
constexpr int kInfoBlueMask = 48;       // 30h
constexpr int kInfoAlphaMask = 52;      // 34h
// Longer headers are read for this many bytes; the rest is skipped.
constexpr int kInfoReadBytes = 64;

// ---- compression codes
constexpr uint32_t kCompressNone = 0;
constexpr uint32_t kCompressRle8 = 1;
constexpr uint32_t kCompressRle4 = 2;
constexpr uint32_t kCompressBitFields = 3;       // OS/2: modified Huffman, 1 bit per pixel
constexpr uint32_t kCompressJpeg = 4;            // OS/2: RLE24, 24 bits per pixel
constexpr uint32_t kCompressPng = 5;
constexpr uint32_t kCompressAlphaBitFields = 6;  // four masks after a 40-byte header

// ---- run-length escape codes (second byte after a 0)
constexpr uint8_t kRleEndOfLine = 0;
constexpr uint8_t kRleEndOfBitmap = 1;
constexpr uint8_t kRleDelta = 2;

// ---- 16-bit default masks (5-5-5)
constexpr uint32_t kRed555 = 0x7C00;
constexpr uint32_t kGreen555 = 0x03E0;
constexpr uint32_t kBlue555 = 0x001F;

/// Bytes of one stored row: padded to a multiple of 4.
constexpr int64_t Stride(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

}  // namespace tessaly::bmp
