// Tessaly: the Targa codec's entry points.
#pragma once

#include <cstdint>
#include <memory>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// True when the 18 bytes at the stream position form an acceptable header:
/// image type 1-3 or 9-11, depth 1, 4, 8, 16, 24 or 32, colour-map type 0
/// or 1, non-zero width and height. The position is restored.
bool IsTgaStream(TStream& stream);

/// Reads one Targa image from the stream position to the end of the stream
/// (where a version 2 footer is looked for). Unless ignore_alpha, 32-bit
/// pixels or colour-map entries hand back their alpha in alpha (dropped when
/// it is zero everywhere). params_only stops before allocating. Damaged data
/// sets Aborted with a reason; nothing is thrown for it. measure (with
/// params_only): also fail where a full read fails before it sizes the
/// bitmap, and stop there.
void ReadTgaStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress,
                   bool measure = false);

/// Writes one Targa file with extension area and footer at the stream
/// position: depth 1, 4, 8, 24, or 32 when a mask is given. The bitmap is
/// im24RGB or im1g (others are converted through a copy).
void WriteTgaStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, const TImMask* mask,
                    TCodecProgress& progress);

/// The codec record's adapters.
void LoadTgaCodec(TLoadArgs& args);
void SaveTgaCodec(TSaveArgs& args);

}  // namespace tessaly
