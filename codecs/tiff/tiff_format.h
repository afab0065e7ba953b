// Tessaly: TIFF on-disk constants: header, entry types and the tags used.
#pragma once

#include <cstdint>

namespace tessaly::tiff {

// A file starts with these bytes. A directory offset below this size would point into the header
// itself.
constexpr int kHeaderSize = 8;   // byte order (2), 42 (2), first directory offset (4)
// A directory is a 2-byte entry count, then that many entries of this size, then a 4-byte next
// offset. For example, 10 entries take 2 + 120 + 4 = 126 bytes.
constexpr int kEntrySize = 12;   // tag (2), type (2), count (4), value or offset (4)

// These are the codes in an entry's type field. When count times TypeSize fits in 4 bytes,
// TEntry::value holds the data inline; otherwise it holds the data's offset.
enum TEntryType : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
};

/// Bytes of one value of a type; 0 for an unknown type.
constexpr int TypeSize(uint16_t type) {
  // An entry's data size is its count times this. For example, 2 SHORTs take 4 bytes and sit
  // inline, while 3 take 6 and lie at an offset. An unknown type gives a size of 0.
  switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: case kFloat: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 0;
  }
}

// These are the tag numbers looked up in directories. Only their values matter: the enumerators
// are listed by number except kPredictor (317).
enum TTag : uint16_t {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kDocumentName = 269,
  kImageDescription = 270,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfig = 284,
  kPageName = 285,
  kXPosition = 286,
  kYPosition = 287,
  kT4Options = 292,
  kT6Options = 293,
  kResolutionUnit = 296,
  kPageNumber = 297,
  kTransferFunction = 301,
  kSoftware = 305,
  kDateTime = 306,
  kArtist = 315,
  kWhitePoint = 318,
  kPrimaryChromaticities = 319,
  kPredictor = 317,
  kColorMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kCleanFaxData = 327,
  kSubIfds = 330,
  kInkSet = 332,
  kNumberOfInks = 334,
  kDotRange = 336,
  kExtraSamples = 338,
  kJpegTables = 347,
  kJpegProc = 512,
  kJpegInterchangeFormat = 513,
  kJpegInterchangeFormatLength = 514,
  kJpegRestartInterval = 515,
  kYCbCrCoefficients = 529,
  kYCbCrSubSampling = 530,
  kYCbCrPositioning = 531,
  kReferenceBlackWhite = 532,
  kXmp = 700,
  kRating = 18246,
  kWangAnnotations = 32932,
  kCopyright = 33432,
  kIptc = 33723,
  kExifPointer = 34665,
  kIccProfile = 34675,
  kGpsPointer = 34853,
  kRaw37398 = 37398,
  kDngVersion = 50706,
};

/// Compression tag values.
enum TCompressionTag : uint16_t {
  // These are the Compression tag values as stored. CompressionCode maps them to TTiffCompression,
  // splitting 3 by T4Options bit 0 and mapping both 8 and 32946 to Deflate codes.
  kCompNone = 1,
  kCompCcittRle = 2,
  kCompCcittG3 = 3,
  kCompCcittG4 = 4,
  kCompLzw = 5,
  kCompOldJpeg = 6,
  kCompJpeg = 7,
  kCompAdobeDeflate = 8,
  kCompPackBits = 32773,
  kCompDeflate = 32946,
};

/// Photometric interpretation tag values.
enum TPhotometricTag : uint16_t {
  // These are the PhotometricInterpretation values; there is no 7. The reader reports kCieLab (8)
  // as 7 in TiffPhotometric.
  kWhiteIsZero = 0,
  kBlackIsZero = 1,
  kRgb = 2,
  kPalette = 3,
  kMask = 4,
  kSeparated = 5,
  kYCbCr = 6,
  kCieLab = 8,
};

}  // namespace tessaly::tiff
