// Tessaly: the HEIF and AVIF add-on formats (HEVC and AV1 still images in
// the ISO base media container), decoded and encoded through libheif.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/codec_progress.h"
#include "io/format_registry.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"

namespace tessaly {

/// The container's brand family, read from its "ftyp" box.
enum class THeifBrand { kNone, kHeic, kAvif };

/// The family named by the "ftyp" box at the start of data: AV1 brands win
/// over the generic image brands (an AVIF often names "mif1" first).
THeifBrand HeifBrandOf(const uint8_t* data, size_t length);

bool IsHeicStream(TStream& stream);
bool IsAvifStream(TStream& stream);

/// Reads the primary image of a HEIF or AVIF file from the stream's position
/// to its end: turned and mirrored as the file says, 8 bits per sample,
/// im24RGB (im8g when every pixel is grey) with an alpha channel when the
/// file has one; the EXIF block goes into the parameter record as a JPEG's
/// would. Bad data sets Aborted with a reason; nothing is thrown.
void ReadHeifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                    TCodecProgress& progress);

/// Writes the bitmap as an AVIF file (8-bit RGB through the AV1 encoder at
/// AVIF_Quality, alpha when the bitmap has a non-opaque alpha channel, the
/// EXIF block when the record holds one).
void WriteAvifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// The AVIF file for an image already laid out as 8-bit interleaved RGB or
/// RGBA rows (channels 3 or 4), encoded in a child process so that an
/// assertion inside the AV1 encoder fails this photo instead of ending the
/// program. Empty with a reason on failure.
std::vector<uint8_t> EncodeAvifIsolated(const uint8_t* pixels, int width, int height, int channels, int quality,
                                        const std::vector<uint8_t>& exif, int orientation, std::string& reason);

/// The add-on rows: "HEIF Image" (HEIC;HEIF, read only) and "AV1 Image"
/// (AVIF, read and write).
TImFileFormatInfo HeicFormatInfo();
TImFileFormatInfo AvifFormatInfo();

}  // namespace tessaly
