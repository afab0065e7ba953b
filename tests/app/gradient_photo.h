// Tessaly tests: the photo-like gradient that batch tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/image_holder.h"
#include "io/image_io.h"

namespace tessaly::testing {

/// Makes b a width x height colour image: red rising across, green rising
/// down, blue 90.
inline void FillGradient(TImBitmap& b, int width, int height) {
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height), 90});
}

/// Writes that gradient in the format the path's extension names.
inline void WriteGradientPhoto(const std::string& path, int width, int height) {
  TImageHolder holder;
  FillGradient(holder.Bitmap(), width, height);
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << holder.IO().AbortReason;
}

/// Writes a photo-like picture with many colours: the gradient's ramps with
/// up to 15 levels of grain from the given seed, in the format the path's
/// extension names (JPEG at the given quality).
inline void WriteGrainyPhoto(const std::string& path, int width, int height, uint32_t seed,
                             int jpeg_quality = 80) {
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  uint32_t noise = seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 15);
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 200 / width + n), static_cast<uint8_t>(y * 230 / height + n),
                               static_cast<uint8_t>((x + y) * 120 / (width + height) + n)});
    }
  }
  holder.IO().IOParams.JpegQuality = jpeg_quality;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << holder.IO().AbortReason;
}

}  // namespace tessaly::testing
