// Tessaly: the HEIF/AVIF group of the I/O parameter record.
#pragma once

namespace tessaly {

/// AVIF options, one group of TIOParamsVals.
struct THeifParams {
  static constexpr int kDefaultAvifQuality = 60;
  /// Write: quality 0..100 of the AV1 encoder (100 is the finest lossy
  /// setting, not lossless).
  int AVIF_Quality = kDefaultAvifQuality;

  void SetDefaults() { AVIF_Quality = kDefaultAvifQuality; }
  void ResetInfo() {}
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
