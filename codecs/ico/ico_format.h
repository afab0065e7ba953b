// Tessaly: the on-disk layout of icon and cursor files.
#pragma once

#include <cstdint>

#include "platform/byte_order.h"

namespace tessaly::ico {

// ---- directory header, 6 bytes
constexpr int kHeaderBytes = 6;
constexpr int kHeaderReserved = 0;  // 00h  always 0
constexpr int kHeaderType = 2;      // 02h  1 icon, 2 cursor
constexpr int kHeaderCount = 4;     // 04h  number of directory entries
constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;

// ---- directory entry, 16 bytes each after the header
constexpr int kEntryBytes = 16;
constexpr int kEntryWidth = 0;      // 00h  0 means 256
constexpr int kEntryHeight = 1;     // 01h  0 means 256
constexpr int kEntryColors = 2;     // 02h  colour count, 0 for 256 and more
constexpr int kEntryReserved = 3;   // 03h
constexpr int kEntryPlanes = 4;     // 04h  icon: planes; cursor: hot spot x
constexpr int kEntryBitCount = 6;   // 06h  icon: bit count; cursor: hot spot y
constexpr int kEntrySize = 8;       // 08h  bytes of image data
constexpr int kEntryOffset = 12;    // 0Ch  image data, from the start of the file

/// The smallest stream the content test accepts: a header and one entry
/// and at least one byte of image data.
constexpr int kSmallestFile = 23;

// ---- the image's own info header (the bitmap layout), as icons use it
constexpr int kDibHeaderBytes = 40;
constexpr int kDibCoreHeaderBytes = 12;  // OS/2 1.x form: 16-bit width and height
constexpr int kDibLongestHeader = 124;   // the longest Windows form
constexpr int kDibWidth = 4;             // 04h
constexpr int kDibHeight = 8;            // 08h  twice the image height (colour rows, then mask rows)
constexpr int kDibPlanes = 12;           // 0Ch
constexpr int kDibBitCount = 14;         // 0Eh
constexpr int kDibCompression = 16;      // 10h
constexpr int kDibImageSize = 20;        // 14h
constexpr int kDibXPelsPerMeter = 24;    // 18h
constexpr int kDibYPelsPerMeter = 28;    // 1Ch
constexpr int kDibClrUsed = 32;          // 20h
constexpr int kDibClrImportant = 36;     // 24h
constexpr int kDibCoreWidth = 4;         // 04h  16-bit
constexpr int kDibCoreHeight = 6;        // 06h  16-bit
constexpr int kDibCoreBitCount = 10;     // 0Ah
constexpr uint32_t kCompressNone = 0;
constexpr uint32_t kCompressBitFields = 3;
/// Headers of 52 bytes and more (but the 64-byte OS/2 form) hold the
/// bit-field masks themselves; shorter ones are followed by them.
constexpr int kMasksInHeaderBytes = 52;
constexpr int kOs2InfoHeaderBytes = 64;
constexpr int kBitFieldMaskBytes = 12;

/// Beyond this a header size that disagrees with the directory is not
/// believed (no icon is that large).
constexpr int kLargestPlausibleSide = 2048;
/// The largest side of a bitmap image we decode (far beyond any icon), so
/// that no row arithmetic can overflow.
constexpr int64_t kLargestDibSide = 65535;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// Bytes of one stored row: padded to a multiple of 4.
constexpr int64_t Stride(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

}  // namespace tessaly::ico
