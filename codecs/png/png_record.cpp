// Tessaly: the PNG codec's record.
#include "codecs/png/png_codec.h"

namespace tessaly {

extern const TCodecRecord kPngCodec = {
    ftPNG, LoadPngCodec, SavePngCodec, IsPngStream,
    /*ExactProbe=*/false, TSavePreparation::kMaskFromAlpha,
    /*SameReaderInputs=*/nullptr};

}  // namespace tessaly
