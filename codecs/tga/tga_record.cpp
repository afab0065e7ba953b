// Tessaly: the Targa codec's record and its adapters.
#include "codecs/tga/tga.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// The Targa reader reads no setting.
bool SameTgaReaderInputs(const TIOParamsVals&, const TIOParamsVals&) { return true; }

}  // namespace

void LoadTgaCodec(TLoadArgs& args) {
  ReadTgaStream(args.Stream, args.Bitmap, args.Params, false, args.Mask, args.InfoOnly, args.Progress, args.Measure);
}

void SaveTgaCodec(TSaveArgs& args) { WriteTgaStream(args.Stream, args.Bitmap, args.Params, args.Mask, args.Progress); }

// The writer sets TgaCompressed and ColorMap, fields the reader sets too.
extern const TCodecRecord kTgaCodec = {
    ftTGA, LoadTgaCodec, SaveTgaCodec, IsTgaStream,
    /*ExactProbe=*/true, TSavePreparation::kTo24BitAndMask,
    SameTgaReaderInputs};

}  // namespace tessaly
