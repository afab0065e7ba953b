// Tessaly: the GIF group of the I/O parameter record, and the LZW coder hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/pixel_types.h"

namespace tessaly {

class TStream;

/// Reads the LZW minimum code size and the data sub-blocks at the stream's
/// position and fills the width x height index buffer (row 0 first; rows in
/// interlaced order when asked). On failure the stream is put back where it
/// was and false is returned.
using TGifLzwDecoder = bool (*)(TStream& stream, int32_t height, int32_t width, uint8_t* buffer, bool interlaced);
/// Writes the minimum code size byte, the data sub-blocks and the terminating
/// zero block for a width x height index buffer. False when a write fell short.
using TGifLzwEncoder = bool (*)(TStream& stream, int32_t height, int32_t width, int bits_per_pixel,
                                const uint8_t* buffer, bool interlaced);

/// The coder pair installed for the whole process; both are this program's
/// own coders until someone installs others (or none).
TGifLzwDecoder RegisteredGifLzwDecoder();
TGifLzwEncoder RegisteredGifLzwEncoder();
/// Installs a coder pair; a null member means that coder is missing.
void RegisterGifLzwCoders(TGifLzwDecoder decoder, TGifLzwEncoder encoder);

/// GIF options and information, one group of TIOParamsVals. Everything the
/// reader finds in a file belongs to that file: ResetInfo puts it back to
/// its default, so that one photo's transparency or frame position never
/// reaches the next photo written as GIF.
struct TGifParams {
  /// Signature and version, the file's first 6 bytes.
  std::string GifVersion = "GIF89a";
  /// Frame to read (input).
  int32_t GifImageIndex = 0;
  /// Frames in the file, as counted by the reader.
  int32_t GifImageCount = 0;
  /// Frame position on the logical screen.
  int32_t GifXPos = 0;
  int32_t GifYPos = 0;
  /// Frame delay in 1/100 s.
  int32_t GifDelayTime = 0;
  /// The transparent index is valid.
  bool GifTransparent = false;
  /// Colour of the transparent index (blue, green, red).
  TRGB GifTransparentColor{};
  /// Rows stored interlaced.
  bool GifInterlaced = false;
  /// Logical screen size.
  int32_t GifScreenWidth = 0;
  int32_t GifScreenHeight = 0;
  /// Background colour: the global-table entry of the background index.
  TRGB GifBackground{};
  /// Pixel aspect ratio byte.
  int32_t GifAspectRatio = 0;
  /// Comment lines, one per comment sub-block read; one sub-block per line written.
  std::vector<std::string> GifComments;
  /// Disposal method 0..7.
  int32_t GifDisposal = 2;
  /// The coders the reader and writer call; null falls back to the registered pair.
  TGifLzwDecoder GifLzwDecoder = RegisteredGifLzwDecoder();
  TGifLzwEncoder GifLzwEncoder = RegisteredGifLzwEncoder();

  void SetDefaults() {
    GifImageIndex = 0;
    GifLzwDecoder = RegisteredGifLzwDecoder();
    GifLzwEncoder = RegisteredGifLzwEncoder();
    ResetInfo();
  }
  void ResetInfo() {
    GifVersion = "GIF89a";
    GifImageCount = 0;
    GifXPos = GifYPos = 0;
    GifDelayTime = 0;
    GifTransparent = false;
    GifTransparentColor = TRGB{};
    GifInterlaced = false;
    GifScreenWidth = GifScreenHeight = 0;
    GifBackground = TRGB{};
    GifAspectRatio = 0;
    GifComments.clear();
    GifDisposal = 2;
  }
  void SetImageIndex(int index) { GifImageIndex = index; }
  void SetImageCount(int count) { GifImageCount = count; }
};

}  // namespace tessaly
