// Tessaly: the WebP group of the I/O parameter record.
#pragma once

namespace tessaly {

/// WebP options and information, one group of TIOParamsVals.
///
/// Quality 100 stays lossy (the finest lossy coding): a JPEG-style quality
/// slider at its top should not turn a photo into a lossless file many times
/// larger. Lossless output is asked for with WebP_Lossless.
struct TWebpParams {
  /// Write: lossy quality 0 (smallest) to 100 (finest).
  int WebP_Quality = 80;
  /// Write: lossless coding (quality then only sets the effort); the colour
  /// under fully transparent pixels is kept as it is.
  bool WebP_Lossless = false;

  // ---- information
  /// Read: the file codes its first frame losslessly.
  bool WebP_FileLossless = false;
  /// Read: the file is animated (only its first frame is read).
  bool WebP_Animated = false;

  void SetDefaults() {
    WebP_Quality = 80;
    WebP_Lossless = false;
    ResetInfo();
  }
  void ResetInfo() {
    WebP_FileLossless = false;
    WebP_Animated = false;
  }
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
