// Tessaly: the portable-map group of the I/O parameter record.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

/// Portable-map options and information, one group of TIOParamsVals.
struct TPxmParams {
  /// Read: the file's comments (the text after "#", trimmed of blanks).
  /// Write: each entry becomes a comment line of the header.
  std::vector<std::string> PxmComments;

  void SetDefaults() { PxmComments.clear(); }
  /// The comments belong to the file last read.
  void ResetInfo() { PxmComments.clear(); }
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
