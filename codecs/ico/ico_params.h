// Tessaly: the icon and cursor group of the I/O parameter record.
#pragma once

#include <array>
#include <cstdint>

#include "raster/pixel_types.h"

namespace tessaly {

/// One icon size, in pixels.
struct TIcoSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TIcoSize&, const TIcoSize&) = default;
};

/// Icon and cursor options and information, one group of TIOParamsVals.
struct TIcoParams {
  static constexpr int kMaxSizes = 16;

  /// Read: the directory entry to load (entries of 256 pixels come last).
  int32_t IcoImageIndex = 0;
  /// Read: the sizes of the first 16 entries under 256 pixels. Write: one
  /// image per leading entry with a width above 0.
  std::array<TIcoSize, kMaxSizes> IcoSizes{};
  /// Read: the bit counts of those entries. Write: the depth of each image
  /// (1, 4, 8, 32; 0 follows BitsPerSample and SamplesPerPixel; others 24).
  std::array<int32_t, kMaxSizes> IcoBitCounts{};
  /// Painted into masked pixels of colour-mapped icons read as 24-bit colour.
  TColor IcoBackground = clWhite;
  /// Read: the cursor entry to load.
  int32_t CurImageIndex = 0;
  /// Read: the cursor's hot spot.
  int32_t CurHotspotX = 0;
  int32_t CurHotspotY = 0;
  /// As IcoBackground, for cursors read without alpha.
  TColor CurBackground = clWhite;

  TIcoParams() { SetDefaults(); }

  /// The writer's table back to its default: one 64 x 64 image of 8 bits.
  void SetDefaultIcoSizes() {
    IcoSizes.fill(TIcoSize{});
    IcoBitCounts.fill(0);
    IcoSizes[0] = TIcoSize{64, 64};
    IcoBitCounts[0] = 8;
  }
  void SetDefaults() {
    IcoImageIndex = 0;
    SetDefaultIcoSizes();
    IcoBackground = clWhite;
    CurImageIndex = 0;
    CurHotspotX = 0;
    CurHotspotY = 0;
    CurBackground = clWhite;
  }
  /// The hot spot belongs to the cursor last read.
  void ResetInfo() {
    CurHotspotX = 0;
    CurHotspotY = 0;
  }
  void SetImageIndex(int index) {
    IcoImageIndex = index;
    CurImageIndex = index;
  }
  void SetImageCount(int) {}
};

}  // namespace tessaly
