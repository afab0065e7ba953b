// Tessaly: the EXIF and GPS fields of TIFF directories.
#include "codecs/tiff/exif_io.h"

namespace tessaly::tiff {

void ReadExifFields(const TDirectory& main, TIOParamsVals& params) {
  params.ExifOrientation = static_cast<int>(main.Integer(kOrientation, 1));
}

void WriteExifFields(TTagWriter&, TIOParamsVals&) {}

}  // namespace tessaly::tiff
