// Tessaly: the wireless bitmap codec (type 0: one bit per pixel, 1 = white).
#pragma once

#include <cstdint>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// Sides above this are scaled down on writing, for the handsets the format
/// was made for.
constexpr int32_t kWbmpMaxSide = 255;

/// Reads one wireless bitmap from the stream's position into an im1g bitmap.
/// With params_only it fills the parameters and stops before allocating.
/// A damaged or truncated file sets Aborted with a reason; nothing is thrown.
void ReadWbmpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                    TCodecProgress& progress);

/// Writes the bitmap as a wireless bitmap of at most 255 x 255 pixels (a
/// larger one is scaled down, keeping its proportions, by the nearest
/// pixel). The bitmap itself is not changed.
void WriteWbmpStream(TStream& stream, TImBitmap& bitmap, TCodecProgress& progress);

/// The codec record's entries.
void LoadWbmpCodec(TLoadArgs& args);
void SaveWbmpCodec(TSaveArgs& args);

}  // namespace tessaly
