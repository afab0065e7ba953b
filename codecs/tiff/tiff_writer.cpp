// Tessaly: WriteTiffStream.
#include "codecs/tiff/tiff.h"

namespace tessaly {

int WriteTiffStream(TStream&, bool, TImBitmap*, TCodecProgress& progress, TIOParamsVals&, const TImMask*) {
  progress.Abort("TIFF writing is not built yet");
  return 0;
}

}  // namespace tessaly
