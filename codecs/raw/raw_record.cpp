// Tessaly: the camera raw codec's record.
#include "codecs/raw/raw_codec.h"
#include "io/foreign_signatures.h"

namespace tessaly {

namespace {

// The reader takes no settings: any two records decode a file alike.
bool SameRawReaderInputs(const TIOParamsVals&, const TIOParamsVals&) { return true; }

}  // namespace

// The parameters-only read sizes the frame the way a development does, so
// measuring a photo never develops it.
extern const TCodecRecord kRawCodec = {
    ftRAW, LoadRawCodec, nullptr, IsCameraRawStream,
    /*ExactProbe=*/true, TSavePreparation::kNone, SameRawReaderInputs};

}  // namespace tessaly
