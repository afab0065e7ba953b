// Tessaly tests: photos for the HEIF/AVIF tests and pixel comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "io/image_holder.h"
#include "io/image_io.h"
#include "raster/bitmap.h"

namespace tessaly::testing_heif {

/// Smooth colour ramps: lossy coding keeps them within a few levels.
inline void FillRamps(TImBitmap& b, int width, int height) {
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(40 + x * 160 / std::max(1, width)),
                               static_cast<uint8_t>(60 + y * 150 / std::max(1, height)),
                               static_cast<uint8_t>(200 - (x + y) * 120 / std::max(1, width + height))});
}

/// An alpha channel from opaque on the left to clear on the right.
inline void AddAlphaRamp(TImBitmap& b) {
  TImBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) a->ScanLine(y)[x] = static_cast<uint8_t>(255 - x * 255 / std::max(1, b.Width() - 1));
  b.SetAlphaFull(false);
}

/// The largest difference of any colour sample (and of alpha, when both
/// have it); sizes must match.
inline int MaxDifference(const TImBitmap& a, const TImBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 1000;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGB p = a.PixelAsRGB(x, y), q = b.PixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  const TImBitmap* aa = a.ExistingAlphaChannel();
  const TImBitmap* ba = b.ExistingAlphaChannel();
  if (aa != nullptr && ba != nullptr)
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) worst = std::max(worst, std::abs(aa->ScanLine(y)[x] - ba->ScanLine(y)[x]));
  return worst;
}

/// Loads a file by its extension; fails the test when the load does.
inline void LoadOrFail(TImageHolder& holder, const std::string& path) {
  holder.IO().LoadFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path << ": " << holder.IO().AbortReason;
}

}  // namespace tessaly::testing_heif
