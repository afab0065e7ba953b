// Tessaly: the PNG codec's record.
#include "codecs/png/png_codec.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// The parameters the PNG reader reads besides the file (its background
// option comes from the I/O object's Background, which decode-ahead compares).
bool SamePngReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.NativePixelFormat == b.NativePixelFormat;
}

}  // namespace

extern const TCodecRecord kPngCodec = {
    ftPNG, LoadPngCodec, SavePngCodec, IsPngStream,
    /*ExactProbe=*/true, TSavePreparation::kMaskFromAlpha,
    SamePngReaderInputs};

}  // namespace tessaly
