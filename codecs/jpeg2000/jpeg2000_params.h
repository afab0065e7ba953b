// Tessaly: the JPEG 2000 group of the I/O parameter record.
#pragma once

#include <cstdint>

namespace tessaly {

/// JPEG 2000 options, one group of TIOParamsVals.
struct TJp2Params {
  /// Write: 0 grey, 1 RGB, 2 YCbCr (written as RGB).
  uint8_t Jp2ColorSpace = 1;
  /// Write: the target size as a fraction of the uncompressed size; 1 keeps
  /// every bit (lossless).
  double Jp2Rate = 1.0;
  /// Write: 0 layer-resolution-component-position order, 1 resolution-layer-
  /// component-position order; any other value leaves the encoder's default.
  uint8_t Jp2Progression = 0;

  void SetDefaults() {
    Jp2ColorSpace = 1;
    Jp2Rate = 1.0;
    Jp2Progression = 0;
  }
  void ResetInfo() {}
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
