// Tessaly: the wireless bitmap reader and writer.
#include "codecs/wbmp/wbmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/data_limits.h"
#include "io/image_limits.h"
#include "raster/resample.h"

namespace tessaly {

namespace {

// A multi-byte integer: 7 bits a byte, most significant group first, bit 7
// set while more bytes follow. Four bytes at most (28 bits).
enum class TMbi { kOk, kEnd, kTooLong };
// Four bytes give at most 28 bits, so the left shift in ReadMbi can never overflow a uint32_t.
constexpr int kMaxMbiBytes = 4;

// Shifts in 7 bits per byte until a byte without bit 7 appears; for example, the bytes 0x81 0x00
// give 128. kEnd means the stream ended inside the number, and kTooLong means the fourth byte
// still had bit 7 set.
TMbi ReadMbi(TStream& stream, uint32_t& value) {
  value = 0;
  for (int i = 0; i < kMaxMbiBytes; ++i) {
    uint8_t byte = 0;
    if (!stream.ReadExact(&byte, 1)) return TMbi::kEnd;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return TMbi::kOk;
  }
  return TMbi::kTooLong;
}

// Collects the 7-bit groups least significant first, then writes them in reverse with bit 7 set on
// all but the last; for example, 300 becomes 0x82 0x2C. The do-while makes zero a single 0 byte,
// and the five slots cover the 32 bits of a uint32_t.
bool WriteMbi(TStream& stream, uint32_t value) {
  uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  uint8_t out[5];
  for (int i = 0; i < count; ++i) {
    out[i] = bytes[count - 1 - i];
    if (i + 1 < count) out[i] |= 0x80;
  }
  return stream.WriteExact(out, count);
}

}  // namespace

void ReadWbmpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                    TCodecProgress& progress) {
  // The fields are read in this order, and any failure returns before a parameter is touched.
  uint32_t fields[4] = {};  // type, fixed header, width, height
  for (uint32_t& field : fields) {
    switch (ReadMbi(stream, field)) {
      case TMbi::kOk: break;
      case TMbi::kEnd: progress.Abort("truncated header"); return;
      case TMbi::kTooLong: progress.Abort("not a wireless bitmap"); return;
    }
  }
  // Only type 0 with a zero fixed-header field is accepted.
  if (fields[0] != 0 || fields[1] != 0) {
    progress.Abort("not a wireless bitmap");
    return;
  }
  // A value of 28 bits at most always fits a positive int32_t.
  const int32_t width = static_cast<int32_t>(fields[2]), height = static_cast<int32_t>(fields[3]);
  if (width == 0 || height == 0) {
    progress.Abort("bad width or height");
    return;
  }
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.Width = params.OriginalWidth = width;
  params.Height = params.OriginalHeight = height;
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  params.ClearColorMap();

  // Each row is packed into whole bytes, so a width of 10 gives 2 bytes per row.
  const int64_t row_bytes = (int64_t{width} + 7) / 8;
  if (!CheckImageSize(width, height, 8, progress)) return;
  // This check runs before the params_only return, so a parameters-only read fails at the same
  // point as a full load.
  if (!DataCanYield(row_bytes, height, stream.Remaining(), 1)) {
    progress.Abort("truncated image data");
    return;
  }
  if (params_only) return;
  if (!bitmap.Allocate(width, height, im1g)) {
    progress.Abort("image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return;
  }
  progress.PercentPerUnit = 100.0 / height;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    // The row is cleared before reading, which leaves padding bits past the width at zero, and
    // leaves rows after an abort cleared too.
    std::memset(row, 0, static_cast<size_t>(bitmap.RowLen()));
    if (progress.IsAborted()) continue;  // a cancel: the rest stays cleared
    if (!stream.ReadExact(row, row_bytes)) progress.Abort("truncated at row " + std::to_string(y));
    progress.Report(y);
  }
}

void WriteWbmpStream(TStream& stream, TImBitmap& bitmap, TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("nothing to write");
    return;
  }
  TImBitmap* source = &bitmap;
  TImBitmap bilevel;
  // The conversion works on a copy, so the caller's bitmap keeps its format; the format check that
  // follows catches a conversion that failed.
  if (bitmap.PixelFormat() != im1g) {
    bilevel.Assign(bitmap);
    bilevel.ConvertToPixelFormat(im1g);
    if (bilevel.PixelFormat() != im1g) {
      progress.Abort("not enough memory");
      return;
    }
    source = &bilevel;
  }
  TImBitmap scaled;
  const int32_t w = source->Width(), h = source->Height();
  // For example, 510 x 100 becomes 255 x 50, and 1000 x 2 becomes 255 x 1 because of the floor of
  // 1. With equal sides, the else branch gives 255 x 255.
  if (w > kWbmpMaxSide || h > kWbmpMaxSide) {
    // The longer side becomes 255 and the other keeps the proportion.
    const int64_t new_w = w > h ? kWbmpMaxSide : std::max<int64_t>(1, int64_t{w} * kWbmpMaxSide / h);
    const int64_t new_h = w > h ? std::max<int64_t>(1, int64_t{h} * kWbmpMaxSide / w) : kWbmpMaxSide;
    if (!ResampleTo(*source, scaled, static_cast<int32_t>(new_w), static_cast<int32_t>(new_h),
                    rfNone) ||
        scaled.PixelFormat() != im1g) {
      progress.Abort("not enough memory");
      return;
    }
    source = &scaled;
  }

  const int32_t width = source->Width(), height = source->Height();
  // These are the same four fields, in the same order, that the reader expects: type 0, fixed
  // header 0, width and height.
  if (!WriteMbi(stream, 0) || !WriteMbi(stream, 0) || !WriteMbi(stream, static_cast<uint32_t>(width)) ||
      !WriteMbi(stream, static_cast<uint32_t>(height))) {
    progress.Abort("could not write the file");
    return;
  }
  // Only the packed bytes of each row are written, not the bitmap's full row length.
  const int64_t row_bytes = (int64_t{width} + 7) / 8;
  progress.PercentPerUnit = 100.0 / height;
  for (int32_t y = 0; y < height; ++y) {
    if (!stream.WriteExact(source->ScanLine(y), row_bytes)) {
      progress.Abort("could not write the file");
      return;
    }
    progress.Report(y);
  }
}

}  // namespace tessaly
