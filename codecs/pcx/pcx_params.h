// Tessaly: the PCX and DCX group of the I/O parameter record.
#pragma once

#include <cstdint>

namespace tessaly {

/// PCX and DCX options and information, one group of TIOParamsVals.
struct TPcxParams {
  /// Header version byte: read from the file, written to the header.
  uint8_t PcxVersion = 5;
  /// Write: run-length encoded lines (encoding 1); false writes them raw.
  bool PcxCompression = true;
  /// DCX page: read, the page loaded (after clamping to the pages there
  /// are); write, the position at which the new page is inserted.
  int32_t DcxImageIndex = 0;
  /// Pages of the DCX file last read (1 after a plain PCX).
  int32_t DcxImageCount = 0;

  void SetDefaults() {
    PcxVersion = 5;
    PcxCompression = true;
    DcxImageIndex = 0;
    DcxImageCount = 0;
  }
  void ResetInfo() {}
  void SetImageIndex(int index) { DcxImageIndex = index; }
  void SetImageCount(int count) { DcxImageCount = count; }
};

}  // namespace tessaly
