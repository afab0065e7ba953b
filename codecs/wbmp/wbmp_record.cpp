// Tessaly: the wireless bitmap codec's record and its adapters.
#include "codecs/wbmp/wbmp.h"
#include "io/codec_record.h"

namespace tessaly {

void LoadWbmpCodec(TLoadArgs& args) {
  ReadWbmpStream(args.Stream, args.Bitmap, args.Params, args.InfoOnly, args.Progress);
}

void SaveWbmpCodec(TSaveArgs& args) {
  WriteWbmpStream(args.Stream, args.Bitmap, args.Progress);
}

namespace {
// The reader reads no setting.
bool SameWbmpReaderInputs(const TIOParamsVals&, const TIOParamsVals&) { return true; }
}  // namespace

// No content test: a wireless bitmap has no signature and is known by its extension.
extern const TCodecRecord kWbmpCodec = {
    ftWBMP, LoadWbmpCodec, SaveWbmpCodec, nullptr,
    /*ExactProbe=*/true, TSavePreparation::kTo24Bit,
    SameWbmpReaderInputs};

}  // namespace tessaly
