// Tessaly: the one set of limits every reader consults before it allocates.
//
// A reader sizes its image from the header and asks before it allocates:
//
//   if (!CheckImageFits(width, height, row_bytes, stream.Remaining(), kMaxRunExpansion, progress)) return;
//   if (!bitmap.Allocate(width, height, im24RGB)) ...
//
// CheckImageFits refuses sides, pixel counts and allocations beyond the
// current limits ("image too large: 70000 x 70000"), then asks DataCanYield
// whether the bytes present can paint the image: uncompressed layouts pass a
// per_byte of 1, compressed ones the coding's largest expansion. Counts read
// from a file are checked the same way before anything is sized by them:
// CheckFrameCount for animation frames, CheckPageCount for pages,
// CheckEntryCount for directory entries, CheckNestingDepth for directories
// inside directories (SubIFDs, EXIF, JPEG inside TIFF), CheckMetadataBytes
// for metadata blocks kept in memory. Each returns false after giving the
// reason through progress.Abort, so a reader simply returns.
#pragma once

#include <cstdint>

#include "io/codec_progress.h"

namespace tessaly {

/// Limits on what a file may make a reader allocate. The defaults admit every
/// real photo and panorama and refuse more.
struct TImageLimits {
  int64_t MaxSide = 65535;                         ///< pixels per side
  int64_t MaxPixels = 1'000'000'000;               ///< pixels in all (1 gigapixel)
  int64_t MaxAllocationBytes = int64_t{4} << 30;   ///< one allocation (1 gigapixel at 32 bits)
  int64_t MaxFrames = 10'000;                      ///< frames of an animation
  int64_t MaxPages = 10'000;                       ///< pages or directories of a document
  int64_t MaxEntries = 4'096;                      ///< entries of one directory
  int64_t MaxNestingDepth = 8;                     ///< directories inside directories
  int64_t MaxMetadataBytes = int64_t{64} << 20;    ///< one metadata block kept in memory
};

/// The process-wide limits in force now (a copy, safe from any thread).
TImageLimits CurrentImageLimits();

/// Replaces the process-wide limits for its lifetime and puts the previous
/// ones back when it ends. Meant for tests and fuzz targets, set while no
/// load runs on another thread.
class TScopedImageLimits {
 public:
  explicit TScopedImageLimits(const TImageLimits& limits);
  ~TScopedImageLimits();
  TScopedImageLimits(const TScopedImageLimits&) = delete;
  TScopedImageLimits& operator=(const TScopedImageLimits&) = delete;

 private:
  TImageLimits previous_;
};

/// True when a width x height image of bits_per_pixel (its largest plane,
/// alpha included by the caller when it doubles the need) is within the
/// limits; otherwise "image too large: W x H" and false. Non-positive sides
/// are the reader's own error and pass here.
bool CheckImageSize(int64_t width, int64_t height, int bits_per_pixel, const TCodecProgress& progress);

/// CheckImageSize at 32 bits per pixel, then DataCanYield(units_per_row,
/// height, available, per_byte): "image too large for its data: W x H" when
/// the bytes present cannot paint the image.
bool CheckImageFits(int64_t width, int64_t height, int64_t units_per_row, int64_t available, int64_t per_byte,
                    const TCodecProgress& progress);

/// One block of `bytes` within MaxAllocationBytes ("allocation too large: N bytes").
bool CheckAllocation(int64_t bytes, const TCodecProgress& progress);
/// "too many frames: N" beyond MaxFrames.
bool CheckFrameCount(int64_t frames, const TCodecProgress& progress);
/// "too many pages: N" beyond MaxPages.
bool CheckPageCount(int64_t pages, const TCodecProgress& progress);
/// "too many directory entries: N" beyond MaxEntries.
bool CheckEntryCount(int64_t entries, const TCodecProgress& progress);
/// "directories nested too deep: N" beyond MaxNestingDepth (depth 0 is the file's own).
bool CheckNestingDepth(int64_t depth, const TCodecProgress& progress);
/// "metadata too large: N bytes" beyond MaxMetadataBytes.
bool CheckMetadataBytes(int64_t bytes, const TCodecProgress& progress);

/// One level of a reader that other readers may call (JPEG inside TIFF,
/// TIFF inside a JPEG's EXIF segment, PNG and BMP inside icons): the depth
/// counts the readers active on this thread. Enter fails with "directories
/// nested too deep: N" beyond MaxNestingDepth; the level ends with the object.
class TNestedRead {
 public:
  TNestedRead();
  ~TNestedRead();
  TNestedRead(const TNestedRead&) = delete;
  TNestedRead& operator=(const TNestedRead&) = delete;
  bool Enter(const TCodecProgress& progress) const;
  /// Readers active on this thread, this one included.
  static int Depth();
};

}  // namespace tessaly
