// Tessaly: the PCX and DCX codecs' entry points. A DCX page is a PCX image;
// the DCX code reaches it only through the PCX functions declared here.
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

/// Reads one PCX image from the stream position. size: bytes of the image
/// from there (a page's size inside a DCX; 0 takes the rest of the stream).
/// params_only fills the parameter record and stops before allocating. An
/// 8-bit four-plane image hands its fourth plane back in alpha (when given).
/// Damaged data sets Aborted with a reason; nothing is thrown for it.
/// measure (with params_only): also fail where a full read fails before it
/// sizes the bitmap, and stop there.
void ReadPcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, int64_t size, std::unique_ptr<TImMask>* alpha = nullptr,
                   bool measure = false);

/// Writes one PCX image at the stream position: 1, 4, 8 or 24 bits chosen
/// from BitsPerSample x SamplesPerPixel (SamplesPerPixel is clamped to 3 and
/// written back). A short write sets Aborted.
void WritePcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// True when the stream starts with the DCX magic number and every page
/// offset of its table lies inside the stream. The position is restored.
bool IsDcxStream(TStream& stream);

/// Pages listed in the table after the 4-byte magic (which is not checked),
/// at most 1024. The position is restored.
int CountDcxImages(TStream& stream);

/// Reads page DcxImageIndex (clamped to the pages there are, and stored
/// back with ImageIndex) of the DCX at the stream position.
/// ImageCount becomes the number of pages.
void ReadDcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, std::unique_ptr<TImMask>* alpha = nullptr, bool measure = false);

/// Inserts the bitmap as a page at DcxImageIndex into the DCX held by the
/// stream from its position (an empty stream gets a new one-page file) and
/// rewrites it whole. An index outside 0 ... pages, or a stream that holds
/// something else, sets Aborted and leaves the stream as it was.
void WriteDcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// The codec records' adapters.
void LoadPcxCodec(TLoadArgs& args);
void SavePcxCodec(TSaveArgs& args);
void LoadDcxCodec(TLoadArgs& args);
void SaveDcxCodec(TSaveArgs& args);

}  // namespace tessaly
