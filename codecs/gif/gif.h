// Tessaly: the GIF codec's entry points: reader, frame composition, frame
// counter, writer and the LZW coder pair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// Parses the whole file from the stream's position, decodes frame
/// GifImageIndex into bitmap and counts every frame into frame_count. Unless
/// ignore_alpha, a frame with a valid transparent index hands back an 8-bit
/// plane in alpha (0 where the index is transparent). params_only fills the
/// parameters and skips all image data. Damaged data sets Aborted through
/// progress with a reason; nothing is thrown. measure checks the wanted
/// frame's data as GifLzwDecode would decode it, allocates nothing, leaves
/// bitmap empty and stops counting at 2 frames.
void ReadGifStream(TStream& stream, TImBitmap& bitmap, int& frame_count, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress,
                   TIOParamsVals& params, bool measure = false);

/// A load's size without its pixels: leaves in Width and Height exactly the
/// size ComposeGifFrame would give args.Bitmap, and fails where it would
/// fail. The wanted frame's data is checked, not stored.
void MeasureGifFrame(TLoadArgs& args);

/// The load of GIF files and streams: frames 0..GifImageIndex are read and
/// drawn over each other on a canvas of the logical screen (a file of one
/// frame gives that frame alone). The result goes into args.Bitmap with its
/// alpha channel; the I/O object's Background becomes the transparent or
/// background colour. Returns the number of frames in the file.
int ComposeGifFrame(TLoadArgs& args);

/// Writes bitmap as a one-frame GIF of params.BitsPerSample bits (1..8; the
/// palette then has 2^bits colours, one of them transparent when the bitmap
/// has an alpha channel). A short write sets Aborted.
void WriteGifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress);

/// The number of images in a GIF file; 0 when it does not start with "GIF"
/// or cannot be opened.
int CountGifImages(const std::string& file_name);

/// The same count for a stream, from its position (which is kept).
int CountGifImages(TStream& stream);

/// True when GifLzwDecode would succeed on the same data, which is read but
/// not stored; the stream is left where that decode would leave it.
bool GifLzwCheck(TStream& stream, int32_t height, int32_t width);
/// This program's LZW decoder (see TGifLzwDecoder).
bool GifLzwDecode(TStream& stream, int32_t height, int32_t width, uint8_t* buffer, bool interlaced);
/// This program's LZW encoder (see TGifLzwEncoder): a hashed coder that
/// clears its table when it is full.
bool GifLzwEncode(TStream& stream, int32_t height, int32_t width, int bits_per_pixel, const uint8_t* buffer,
                  bool interlaced);

/// True when more than 13 bytes remain and they start with "GIF"; the
/// position is kept.
bool IsGifStream(TStream& stream);

/// The codec list's entries: a full load composes the wanted frame, a
/// parameters-only load reads the wanted frame's parameters.
void LoadGifCodec(TLoadArgs& args);
void SaveGifCodec(TSaveArgs& args);

}  // namespace tessaly
