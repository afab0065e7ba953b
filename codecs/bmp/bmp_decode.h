// Tessaly: what the BMP reader's parts share: the header as read, and the
// per-image tables that turn stored pixels into bitmap rows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly::bmp {

/// How the pixel data is coded, decided from the compression field, the
/// header form and the bit count (the OS/2 forms give codes 3 and 4 other
/// meanings than Windows does).
enum class TPixelCoding : uint8_t {
  kStored,     // 1, 2, 4, 8, 24 or 64 bits as they stand
  kBitFields,  // 16 or 32 bits through channel masks
  kRle8,
  kRle4,
  kRle24,      // OS/2: runs of blue, green, red
  kHuffman,    // OS/2: modified Huffman, 1 bit per pixel
  kJpeg,       // a whole JPEG file as the pixel data
  kPng,        // a whole PNG file as the pixel data
  kUnknown,
};

/// The fields of the headers that decoding needs.
struct TBmpHeader {
  uint32_t header_size = 0;
  bool os2 = false;  // the 12-byte form or an OS/2 2.x form
  int64_t width = 0;
  int64_t height = 0;
  bool top_down = false;
  int bits = 0;
  uint32_t compression = 0;
  TPixelCoding coding = TPixelCoding::kStored;
  uint32_t image_size = 0;
  uint32_t pixel_offset = 0;  // from the start; 0 when none is given
  int dpi_x = 0, dpi_y = 0;   // 0: the file gives none
  /// Red, green, blue and alpha masks; alpha 0 when there is none.
  std::array<uint32_t, 4> masks{};
  /// The alpha mask is the file's own statement that there is alpha.
  bool declared_alpha = false;
};

/// Reads the file header (unless no_file_header), the info header, any masks
/// after it and the palette into params.ColorMap; fills the header fields of
/// params. stream_size may be set from the file header. False (with a reason
/// given through progress) when the headers are damaged or unsupported.
bool ReadBmpHeaders(TStream& stream, int64_t start, int64_t present, bool no_file_header, int64_t& stream_size,
                    TBmpHeader& header, TIOParamsVals& params, const TCodecProgress& progress);

/// Decodes pixel data that is a whole JPEG or PNG file of `size` bytes at the
/// stream's position, with our own JPEG and PNG readers. measure: as far as
/// those readers go before sizing their bitmaps (see ReadBmpStream).
void ReadEmbeddedImage(TStream& stream, int64_t size, const TBmpHeader& header, TImBitmap& bitmap,
                       std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress,
                       TIOParamsVals& params, bool measure = false);

/// One channel of a bit-field pixel, prepared once per image: its bits are
/// brought down to bit 0, a channel wider than 8 bits keeps its high 8, and a
/// narrower one is widened to the full 0..255 range by repeating its bits
/// (5-bit 31 is 255, a 1-bit alpha 0 or 255).
struct TBitChannel {
  int shift = 0;        // lowest set bit of the mask
  uint32_t field = 0;   // the mask's consecutive bits from there, at bit 0
  int cut = 0;          // bits dropped from the bottom of a wide channel
  int width = 0;        // consecutive set bits
  std::array<uint8_t, 256> scale{};

  explicit TBitChannel(uint32_t mask = 0);
  uint8_t Of(uint32_t pixel) const { return scale[((pixel >> shift) & field) >> cut]; }
};

/// The four channels of a bit-field image.
struct TBitFieldLayout {
  TBitChannel red, green, blue, alpha;
  explicit TBitFieldLayout(const std::array<uint32_t, 4>& masks)
      : red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]) {}
};

/// Running record of the alpha values seen, to drop a plane that says
/// nothing (all 0 or all 255).
struct TAlphaSeen {
  uint8_t all_and = 255;
  uint8_t all_or = 0;
  bool Useful() const { return !(all_and == 255 || all_or == 0); }
};

/// One stored row of 16- or 32-bit pixels into blue, green, red triples and,
/// when alpha is not null, one alpha byte per pixel.
void DecodeBitFieldRow(const uint8_t* src, int32_t width, int bits, const TBitFieldLayout& layout,
                       uint8_t* bgr, uint8_t* alpha, TAlphaSeen& seen);

/// The 64-bit form: four 16-bit samples blue, green, red, alpha in signed
/// 2.13 fixed point on a linear scale. Colours are brought to sRGB levels,
/// alpha to 0..255, through tables made once per image.
class TWideDecoder {
 public:
  TWideDecoder();
  void Row(const uint8_t* src, int32_t width, uint8_t* bgr, uint8_t* alpha, TAlphaSeen& seen) const;

 private:
  static constexpr int kOne = 8192;  // 1.0 in 2.13 fixed point
  std::array<uint8_t, kOne + 1> colour_{};
  std::array<uint8_t, kOne + 1> alpha_{};
};

/// Unpacks one stored row of 1-, 2-, 4- or 8-bit pixels to one index per pixel.
void UnpackIndices(const uint8_t* src, int32_t width, int bits, uint8_t* indices);

}  // namespace tessaly::bmp
