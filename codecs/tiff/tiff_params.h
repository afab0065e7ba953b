// Tessaly: the TIFF group of the I/O parameter record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_codec_state.h"

namespace tessaly {

/// Compression of TIFF data; the codes are stored in the parameter record.
enum TTiffCompression : uint8_t {
  tcNone = 0,
  tcCcitt1D = 1,       // modified Huffman (tag value 2), bilevel only
  tcG3Fax1D = 2,       // tag value 3, T4Options bit 0 clear
  tcG3Fax2D = 3,       // tag value 3, T4Options bit 0 set
  tcG4Fax = 4,         // tag value 4
  tcLzw = 5,           // tag value 5
  tcOldJpeg = 6,       // tag value 6
  tcJpeg = 7,          // tag value 7
  tcPackBits = 8,      // tag value 32773
  tcDeflate = 9,       // tag value 32946
  tcAdobeDeflate = 10, // tag value 8, read only (written as 32946)
  tcUnknown = 11,      // any other tag value, read only
};

/// The system's own LZW coder; installed as the record's defaults.
const uint8_t* TiffLzwDecompressRow(const uint8_t* input, int64_t input_length, int32_t row_length,
                                    std::unique_ptr<TTiffCodecState>& state, bool lsb_first);
bool TiffLzwCompressRow(const uint8_t* row, int32_t row_length, TStream& stream,
                        std::unique_ptr<TTiffCodecState>& state);

/// TIFF options and information, one group of TIOParamsVals.
struct TTiffParams {
  /// Read: the compression found; write: the compression to use.
  TTiffCompression TiffCompression = tcNone;
  /// Read: the directory to read; insert: where the new page goes.
  int TiffImageIndex = 0;
  /// Read: when 0 or more, the image at that index of the SubIFDs list.
  int TiffSubIndex = -1;
  /// Read: directories in the chain.
  int TiffImageCount = 0;
  /// 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette, 4 mask, 5 CMYK, 6 YCbCr, 7 CIE L*a*b*.
  uint8_t TiffPhotometric = 2;
  int TiffPlanarConfig = 1;
  int TiffXPos = 0;
  int TiffYPos = 0;
  /// Read: -1 the whole image, else only that tile.
  int TiffGetTile = -1;
  std::string TiffDocumentName;
  std::string TiffImageDescription;
  std::string TiffPageName;
  /// The two values of PageNumber; -1 absent.
  int TiffPageNumber = -1;
  int TiffPageCount = -1;
  /// Kept equal to ExifOrientation.
  int TiffOrientation = 1;
  TTiffLzwDecompress TiffLzwDecompress = TiffLzwDecompressRow;
  TTiffLzwCompress TiffLzwCompress = TiffLzwCompressRow;
  /// Read: turn the image upright by its orientation.
  bool TiffAutoRotate = false;
  int TiffJpegQuality = 80;
  /// A TJpegColorSpace code for JPEG-compressed output.
  uint8_t TiffJpegColorSpace = 2;
  /// Deflate: 0 fastest, 1 default, 2 smallest.
  int TiffZipCompression = 1;
  /// 1 most significant bit first, 2 least significant first.
  int TiffFillOrder = 1;
  /// Read: 1 little-endian ("II"), 0 big-endian ("MM").
  uint8_t TiffByteOrder = 1;

  void SetDefaults() {
    TiffCompression = tcNone;
    TiffImageIndex = 0;
    TiffSubIndex = -1;
    TiffImageCount = 0;
    TiffPhotometric = 2;
    TiffPlanarConfig = 1;
    TiffXPos = TiffYPos = 0;
    TiffGetTile = -1;
    TiffDocumentName.clear();
    TiffImageDescription.clear();
    TiffPageName.clear();
    TiffPageNumber = TiffPageCount = -1;
    TiffOrientation = 1;
    TiffLzwDecompress = TiffLzwDecompressRow;
    TiffLzwCompress = TiffLzwCompressRow;
    TiffAutoRotate = false;
    TiffJpegQuality = 80;
    TiffJpegColorSpace = 2;
    TiffZipCompression = 1;
    TiffFillOrder = 1;
    TiffByteOrder = 1;
  }
  /// The descriptive texts belong to the file read last.
  void ResetInfo() {
    TiffDocumentName.clear();
    TiffImageDescription.clear();
    TiffPageName.clear();
  }
  void SetImageIndex(int index) { TiffImageIndex = index; }
  void SetImageCount(int count) { TiffImageCount = count; }
};

}  // namespace tessaly
