// Tessaly: turning a bitmap upright by its EXIF/TIFF orientation.
#include <cstring>
#include <vector>

#include "codecs/jpeg/jpeg_metadata.h"

namespace tessaly {

namespace {

// Where the pixel (x, y) of the turned image comes from, for a source of
// width w and height h.
struct TSourceOf {
  // Orientations 2 to 8 each pick one mapping, and any other value copies (x, y) unchanged; w and
  // h are the source's width and height, not the turned image's.
  int orientation;
  int32_t w, h;
  void operator()(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    switch (orientation) {
      case 2: sx = w - 1 - x; sy = y; break;
      case 3: sx = w - 1 - x; sy = h - 1 - y; break;
      case 4: sx = x; sy = h - 1 - y; break;
      // Orientation 5 transposes the image: with a 4x3 source the turned image is 3x4, and its
      // pixel (0, 3) comes from source pixel (3, 0).
      case 5: sx = y; sy = x; break;
      // Turned (0, 0) comes from source (0, h-1), so the source's left column, read bottom to top,
      // becomes the top row: a quarter turn clockwise.
      case 6: sx = y; sy = h - 1 - x; break;
      case 7: sx = w - 1 - y; sy = h - 1 - x; break;
      case 8: sx = w - 1 - y; sy = x; break;
      default: sx = x; sy = y; break;
    }
  }
};

// Whole-byte pixels of one size, copied with a fixed-size memcpy.
template <int kBytes>
void TurnBytes(const TImBitmap& src, TImBitmap& dst, const TSourceOf& from) {
  // Row pointers are fetched once, because orientations 5 to 8 read a different source row for
  // every output pixel.
  std::vector<const uint8_t*> rows(static_cast<size_t>(src.Height()));
  for (int32_t y = 0; y < src.Height(); ++y) rows[y] = src.ScanLine(y);
  int32_t sx = 0, sy = 0;
  for (int32_t y = 0; y < dst.Height(); ++y) {
    uint8_t* out = dst.ScanLine(y);
    for (int32_t x = 0; x < dst.Width(); ++x) {
      from(x, y, sx, sy);
      // The ptrdiff_t casts do the byte offset in a wide type, so x * kBytes is not computed in
      // int.
      std::memcpy(out + static_cast<ptrdiff_t>(x) * kBytes, rows[sy] + static_cast<ptrdiff_t>(sx) * kBytes, kBytes);
    }
  }
}

void TurnBits(const TImBitmap& src, TImBitmap& dst, const TSourceOf& from) {
  int32_t sx = 0, sy = 0;
  for (int32_t y = 0; y < dst.Height(); ++y) {
    uint8_t* out = dst.ScanLine(y);
    // The row is zeroed first because bits are only ever ORed in, which also keeps any padding
    // bits at the end of the row zero.
    std::memset(out, 0, static_cast<size_t>(dst.RowLen()));
    for (int32_t x = 0; x < dst.Width(); ++x) {
      from(x, y, sx, sy);
      // Bits are packed most significant first: x = 10 sets mask 0x20 in byte 1.
      if (src.PixelBit(sx, sy)) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

// The pixels only; palette and settings are the caller's.
bool TurnPixels(const TImBitmap& src, TImBitmap& dst, int orientation) {
  // Swapping orientations exchange the sides, so a 4000x3000 source with orientation 6 allocates a
  // 3000x4000 target.
  const bool swap = OrientationSwapsSides(orientation);
  const int32_t w = swap ? src.Height() : src.Width();
  const int32_t h = swap ? src.Width() : src.Height();
  if (!dst.Allocate(w, h, src.PixelFormat())) return false;
  const TSourceOf from{orientation, src.Width(), src.Height()};
  // Bit counts not listed here return false, and RotateByOrientation then leaves the bitmap as it
  // was.
  switch (src.BitCount()) {
    case 1: TurnBits(src, dst, from); break;
    case 8: TurnBytes<1>(src, dst, from); break;
    case 16: TurnBytes<2>(src, dst, from); break;
    case 24: TurnBytes<3>(src, dst, from); break;
    case 32: TurnBytes<4>(src, dst, from); break;
    case 48: TurnBytes<6>(src, dst, from); break;
    default: return false;
  }
  return true;
}

}  // namespace

// 6 and 8 are quarter turns in opposite directions, so each undoes the other; the mirrors, the
// half turn and both transposes undo themselves.
int InverseOrientation(int orientation) {
  if (orientation == 6) return 8;
  if (orientation == 8) return 6;
  return orientation;
}

bool RotateByOrientation(TImBitmap& bitmap, int orientation) {
  // Nothing to turn counts as success, so only a failed turn makes the caller see false.
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return true;
  TImBitmap turned;
  // The pixels and the alpha channel are both turned into new bitmaps before the bitmap is
  // touched, so a failure at either step leaves it unchanged.
  if (!TurnPixels(bitmap, turned, orientation)) return false;
  std::unique_ptr<TImBitmap> alpha;
  if (const TImBitmap* old_alpha = bitmap.ExistingAlphaChannel()) {
    alpha = std::make_unique<TImBitmap>();
    if (!TurnPixels(*old_alpha, *alpha, orientation)) return false;
  }
  bitmap.CopyPaletteTo(turned);
  turned.SetPaletteUsed(bitmap.PaletteUsed());
  turned.SetOneBitMethod(bitmap.OneBitMethod());
  turned.SetGreyRange(bitmap.GreyRangeLow(), bitmap.GreyRangeHigh());
  // AlphaFull is read before AssignByTaking replaces the bitmap's contents, and it is set again
  // after the turned alpha channel has been attached.
  const bool alpha_full = bitmap.AlphaFull();
  bitmap.AssignByTaking(turned);
  if (alpha) bitmap.SetAlphaChannel(std::move(alpha));
  bitmap.SetAlphaFull(alpha_full);
  return true;
}

}  // namespace tessaly
