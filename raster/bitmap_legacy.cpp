// Tessaly: the legacy bitmap storage, a device-independent section's stand-in.
#include "raster/bitmap_legacy.h"

#include <algorithm>

namespace tessaly {

// Every one of the 256 entries is rewritten with its flags byte set to 0, whatever the palette
// length.
void TLegacyBitmap::SetGreyRamp() {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    Colors[static_cast<size_t>(i)] = TLegacyColor{v, v, v, 0};
  }
}

bool TLegacyBitmap::IsGreyRamp() const {
  for (int i = 0; i < 256; ++i) {
    const TLegacyColor& c = Colors[static_cast<size_t>(i)];
    // Only red, green and blue are compared; the flags byte is ignored, so a ramp with flags set
    // still counts as grey.
    if (c.r != i || c.g != i || c.b != i) return false;
  }
  return true;
}

void TLegacyBitmap::SetColors(const TRGB* palette, int count) {
  // A negative count writes nothing and a count above 256 writes 256; entries at and past count
  // keep their old colours.
  count = std::clamp(count, 0, 256);
  for (int i = 0; i < count; ++i) {
    const TRGB& c = palette[i];
    Colors[static_cast<size_t>(i)] = TLegacyColor{c.r, c.g, c.b, 0};
  }
}

int LegacyPixelBits(TImPixelLayout format) {
  // Formats not listed here yield 0.
  switch (format) {
    case im1g: return 1;
    case im8p: case im8g: case imGray16: return 8;
    case im24RGB: return 24;
    case imRGBA32: return 32;
    default: return 0;
  }
}

const char* LegacyRefusal(TImPixelLayout format) {
  // The texts as the storage has always given them, stops and all.
  switch (format) {
    case im32f:
      return "im32f pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false.";
    case imCMYK:
      return "imCMYK pixel format not allowed when Location=imTBitmap. Please set TImageHolder.LegacyBitmap=false.";
    case imRGB48:
      return "imRGB48 pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false.";
    case imCIELab:
      return "imCIELab pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false.";
    default:
      return nullptr;
  }
}

}  // namespace tessaly
