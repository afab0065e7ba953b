// Tessaly: the portable bitmap, greymap and pixmap codec (P1 to P6).
#pragma once

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// Reads one portable map from the stream's position. With params_only it
/// fills the parameters (size, BitsPerSample, SamplesPerPixel, PxmComments)
/// and stops before allocating. A damaged or truncated file sets Aborted with
/// a reason through progress; nothing is thrown.
void ReadPxmStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress);

/// Writes one portable map at the stream's position, choosing P4, P5 or P6
/// from BitsPerSample, SamplesPerPixel and the bitmap's pixel format. The
/// bitmap is not changed.
void WritePxmStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// True when the header starts with a magic "P1" .. "P6" followed by a
/// positive width and height. The position is restored.
bool IsPxmStream(TStream& stream);

/// The codec record's entries.
void LoadPxmCodec(TLoadArgs& args);
void SavePxmCodec(TSaveArgs& args);
bool SamePxmReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b);

}  // namespace tessaly
