// Tessaly: the legacy bitmap storage, a device-independent section's stand-in.
#pragma once

#include <array>
#include <cstdint>

#include "raster/pixel_types.h"

namespace tessaly {

/// One entry of the legacy colour table: red, green, blue and a flags byte.
struct TLegacyColor {
  uint8_t r = 0, g = 0, b = 0, flags = 0;
};

/// What a drawing surface would see of a bitmap kept in legacy storage: a
/// 1, 8, 24 or 32-bit picture of Width x Height whose rows are the bitmap's
/// own (bottom-up, padded to 32 bits) and a 256-entry colour table that
/// follows every palette write.
struct TLegacyBitmap {
  int PixelBits = 0;
  int32_t Width = 0, Height = 0;
  std::array<TLegacyColor, 256> Colors{};

  /// Entry i = (i, i, i).
  void SetGreyRamp();
  bool IsGreyRamp() const;
  /// Rewrites the first count entries (at most 256) from a palette.
  void SetColors(const TRGB* palette, int count);
};

/// Bits per pixel the legacy storage keeps a format in (imGray16 is kept as
/// 8-bit grey); 0 for the formats it refuses.
int LegacyPixelBits(TImPixelLayout format);

/// Why the legacy storage refuses a format, or null when it holds it.
const char* LegacyRefusal(TImPixelLayout format);

}  // namespace tessaly
