// Tessaly: the WebP reader and writer, on libwebp.
#pragma once

#include <cstdint>
#include <vector>

#include "io/codec_progress.h"
#include "io/format_registry.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"

namespace tessaly {

/// Reads the WebP at the stream's position: a still image (lossy, lossless,
/// with or without alpha) or the first frame of an animation, composed on
/// its canvas. Transparency becomes the bitmap's alpha channel. EXIF, XMP
/// and the colour profile go where a JPEG read leaves them. With info_only
/// only the parameters are read, and the read fails exactly where a full
/// load fails before sizing the bitmap. Never throws; a damaged file sets Aborted
/// with a reason through progress.
void ReadWebpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool info_only,
                    TCodecProgress& progress);

/// Writes the bitmap as a WebP at the stream's position: lossy at
/// WebP_Quality, or lossless with WebP_Lossless; an alpha channel that is
/// not fully opaque is kept; EXIF, XMP and the colour profile of the
/// parameter record go along. Failures set Aborted with a reason.
void WriteWebpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// "RIFF", a size and "WEBP". The position is restored.
bool IsWebpStream(TStream& stream);

/// The registry's add-on row of the format.
TImFileFormatInfo WebpFormatInfo();

namespace webp_detail {

/// The metadata chunks of a WebP file, as stored.
struct TWebpMetadata {
  std::vector<uint8_t> Exif;  // a TIFF, possibly behind "Exif", 0, 0
  std::vector<uint8_t> Xmp;
  std::vector<uint8_t> Icc;
};

/// Puts the file's chunks into the parameter record: the EXIF group (and
/// the resolution it gives), XmpPacket, InputProfile and, so that a JPEG
/// save keeps the profile, its APP2 segments.
void StoreWebpMetadata(const TWebpMetadata& meta, TIOParamsVals& params);

/// The chunks a save writes for the parameter record; the EXIF block gives
/// the written image's pixel size.
TWebpMetadata CollectWebpMetadata(const TImBitmap& bitmap, TIOParamsVals& params);

}  // namespace webp_detail

}  // namespace tessaly
