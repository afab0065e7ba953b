// Tessaly: what the TIFF reader learned from a directory about the pixel
// data, shared by the directory reading and the strip and tile decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/tiff/tiff_directory.h"
#include "codecs/tiff/tiff_params.h"
#include "io/codec_progress.h"
#include "io/io_params.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly::tiff {

/// The pixel layout of one directory, as the decoder needs it.
struct TImageLayout {
  int32_t width = 0;   // of the image produced (the tile size with TiffGetTile)
  int32_t height = 0;
  int32_t image_width = 0;  // ImageWidth and ImageLength
  int32_t image_height = 0;
  int samples = 1;
  int bits = 1;
  int photometric = kRgb;  // the tag value after the bilevel rule
  int compression = kCompNone;
  int planar = 1;
  int predictor = 1;
  bool lsb_first = false;  // FillOrder 2
  int t4_options = 0;
  int rows_per_strip = 0;
  int32_t tile_width = -1;
  int32_t tile_height = -1;
  int get_tile = -1;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> byte_counts;  // empty when the tag is absent
  std::vector<TRGB> color_map;        // 2^bits entries for palette images
  int alpha_sample = -1;   // the sample that goes to the mask, or -1
  bool invert_palette_alpha = false;
  bool grey_12bit = false;  // 16-bit grey holding 12-bit data
  int ycbcr_h = 2;
  int ycbcr_v = 2;
  std::vector<uint8_t> jpeg_tables;
  TImPixelLayout target = im24RGB;
};

/// Decodes the strips or tiles of a directory into an allocated bitmap (and
/// the mask, when given). Sets Aborted with a reason on damaged data.
void DecodeTiffPixels(const TDirectory& dir, const TImageLayout& layout, TImBitmap& bitmap, TImMask* mask,
                      TCodecProgress& progress, TIOParamsVals& params);

/// Turns one row of file samples into bitmap pixels; chosen once per image.
struct TSampleConverter;

/// Converts one row of YCbCr blocks (h x v luma samples, then Cb and Cr)
/// into up to `rows` (at most v) bitmap rows from row y.
void ConvertYCbCrBlocks(const uint8_t* blocks, int h, int v, TImBitmap& bitmap, int32_t y, int32_t rows);

/// Frees a converter (its type is private to the converter's file).
struct TSampleConverterDeleter {
  void operator()(TSampleConverter* c) const;
};
using TSampleConverterPtr = std::unique_ptr<TSampleConverter, TSampleConverterDeleter>;

/// The converter for a layout, or null when the layout is not supported.
/// ccitt: the rows come from a CCITT decoder (1 = white run).
TSampleConverterPtr MakeSampleConverter(const TImageLayout& layout, bool big_endian, bool ccitt);

/// Converts count pixels of one row. samples: the row as the file holds it
/// (chunky; planes already interleaved), starting at its first pixel. The
/// pixels go to bitmap row y from column x; alpha to the mask row.
void ConvertSamples(TSampleConverter& converter, const uint8_t* samples, TImBitmap& bitmap, int32_t y, int32_t x,
                    int32_t count, TImMask* mask);

}  // namespace tessaly::tiff
