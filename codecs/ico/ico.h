// Tessaly: the icon and cursor codec's entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "codecs/ico/ico_params.h"
#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// True when the stream holds at least 23 bytes, a header of reserved 0,
/// type 1 and a non-zero count, and entries that each have a reserved byte
/// of 0, a non-zero size and image data after their own end. The position
/// is restored.
bool IsIcoStream(TStream& stream);
/// The same test for cursors (type 2).
bool IsCurStream(TStream& stream);
/// The header's entry count (0 when there is no header); position restored.
int CountIcoImages(TStream& stream);

/// Reads entry IcoImageIndex of the icon at the stream's position, which is
/// the origin of the entries' offsets. A bitmap image goes through the BMP
/// reader (its colour rows) and its mask rows become the alpha plane; a PNG
/// image goes through the PNG reader. Unless ignore_alpha, transparency comes
/// back in alpha (none when the image is opaque). params_only fills the
/// parameters and stops before allocating. IcoSizes and IcoBitCounts list
/// the file's entries under 256 pixels. Damaged data sets Aborted with a
/// reason; nothing is thrown.
void ReadIcoStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, TCodecProgress& progress, bool params_only);

/// Reads entry CurImageIndex of a cursor; the hot spot goes to CurHotspotX
/// and CurHotspotY. Otherwise as ReadIcoStream.
void ReadCurStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, TCodecProgress& progress, bool params_only);

/// Writes an icon of sizes.size() images at the stream's position, each the
/// bitmap resampled to its size (1 to 256 pixels a side) at the depth of the
/// matching bit count, with a mask from the alpha channel. The colours of
/// the last colour-mapped image become params.ColorMap. A short write or a
/// size that does not fit an icon sets Aborted.
void WriteIcoStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params,
                    std::span<const int32_t> bit_counts, std::span<const TIcoSize> sizes,
                    TCodecProgress& progress);

/// The number of leading IcoSizes entries with a width above 0: the images
/// a save writes.
int CountIcoSizes(const TIOParamsVals& params);

/// The codec table's entries: loads hand the transparency back as the
/// load's mask; the save writes the sizes and depths listed in the record.
void LoadIcoCodec(TLoadArgs& args);
void LoadCurCodec(TLoadArgs& args);
void SaveIcoCodec(TSaveArgs& args);

}  // namespace tessaly
