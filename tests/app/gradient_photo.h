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

}  // namespace tessaly::testing
