// Tessaly: decoding one image of an icon or cursor (its bitmap or PNG data).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codecs/ico/ico_directory.h"
#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly::ico {

/// What the reader asks of one image.
struct TImageRequest {
  bool Icon = true;                 // false: cursor rules
  const TEntry* Entry = nullptr;    // null: a bare image without directory
  bool EntryHasBitCount = true;     // false in cursor files: bytes 4-7 are the hot spot
  std::string Name;                 // "icon entry 2", for the reasons given
  bool IgnoreAlpha = false;
  bool ParamsOnly = false;
  TColor Background = clWhite;      // IcoBackground or CurBackground
};

/// Decodes the image at the stream's position, which holds `available`
/// bytes from there: a PNG stream through the PNG reader, else a bitmap
/// (info header with twice the height, palette, colour rows, mask rows).
void ReadIconImage(TStream& stream, int64_t available, const TImageRequest& request, TImBitmap& bitmap,
                   TIOParamsVals& params, std::unique_ptr<TImMask>& alpha, TCodecProgress& progress);

}  // namespace tessaly::ico
