// Tessaly: the TIFF codec's public entry points, used by the I/O object and
// by the readers of formats that embed TIFF data (EXIF blocks).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// How ReadTiffStream reads.
struct TTiffReadOptions {
  /// Images above 400 x 400 fail; an image of width or height 0 is no error.
  bool Preview = false;
  /// Leave alpha samples out of the mask.
  bool IgnoreAlpha = false;
  /// Offsets count from the stream's position (else from 0).
  bool RelativeOffsets = true;
  /// Stop after the tags, before anything is allocated.
  bool InfoOnly = false;
  /// With InfoOnly: make every check a load makes before it sizes the
  /// bitmap and stop there, so Width and Height are the size it would get.
  bool Measure = false;
};

/// Reads directory TiffImageIndex (or the SubIFD TiffSubIndex of it) into
/// bitmap and params. image_count receives the directories in the chain; an
/// alpha sample comes back in mask. Damaged data sets Aborted with a reason
/// through progress; nothing is thrown.
void ReadTiffStream(TImBitmap& bitmap, TStream& stream, int& image_count, const TTiffReadOptions& options,
                    std::unique_ptr<TImMask>& mask, TCodecProgress& progress, TIOParamsVals& params);

/// Writes bitmap as one page at the stream's position (or, with
/// insert_mode, links it into the little-endian TIFF the stream holds at
/// position TiffImageIndex). With a null bitmap only the tags are written
/// (an EXIF block). Returns the pages in the file afterwards, 0 on failure.
int WriteTiffStream(TStream& stream, bool insert_mode, TImBitmap* bitmap, TCodecProgress& progress,
                    TIOParamsVals& params, const TImMask* alpha = nullptr);

/// "II" or "MM" with a first directory inside the stream that has ImageWidth
/// and ImageLength; big-endian files whose ninth byte is 0xBA are not TIFF.
/// The position is restored.
bool IsTiffStream(TStream& stream);

/// A TIFF-structured camera raw file. The position is restored.
bool IsCameraRawTiff(TStream& stream);

/// Reads an EXIF block (a complete TIFF: main directory with the EXIF and
/// GPS pointers) from memory into the EXIF group of params. False when the
/// block is no TIFF.
bool ReadExifBlock(const uint8_t* data, size_t length, TIOParamsVals& params);

/// Builds an EXIF block (a complete little-endian TIFF without pixels) from
/// the EXIF group of params.
std::vector<uint8_t> BuildExifBlock(TIOParamsVals& params);

/// Decodes one-dimensional CCITT rows (modified Huffman runs, with or
/// without end-of-line codes, rows byte-aligned or not) for readers of other
/// formats that carry such data. Rows of `width` pixels go to out (rows x
/// row_bytes), 1 = white; rows the data does not reach stay white. Returns
/// the rows decoded in full.
int32_t DecodeHuffmanOneD(const uint8_t* data, size_t length, int32_t width, int32_t rows, uint8_t* out,
                          int32_t row_bytes);

/// The codec table's entry points.
void LoadTiffCodec(TLoadArgs& args);
void SaveTiffCodec(TSaveArgs& args);

}  // namespace tessaly
