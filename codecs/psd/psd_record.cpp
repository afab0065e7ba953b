// Tessaly: the PSD codec's record. Only the reader exists: the row of the
// format table says so.
#include "codecs/psd/psd_codec.h"
#include "io/foreign_signatures.h"

namespace tessaly {

namespace {

bool SamePsdReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.NativePixelFormat == b.NativePixelFormat;
}

}  // namespace

extern const TCodecRecord kPsdCodec = {
    ftPSD, LoadPsdCodec, /*Save=*/nullptr, IsPsdStream,
    /*ExactProbe=*/true, TSavePreparation::kNone, SamePsdReaderInputs};

}  // namespace tessaly
