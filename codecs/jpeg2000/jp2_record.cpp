// Tessaly: the two JPEG 2000 codec records (file format and code stream)
// and their adapters; both read either form.
#include "codecs/jpeg2000/jpeg2000.h"
#include "io/codec_record.h"

namespace tessaly {

void LoadJp2Codec(TLoadArgs& args) {
  ReadJp2Stream(args.Stream, args.Bitmap, args.Params, args.InfoOnly, args.Progress, &args.Mask, args.Measure);
}

void SaveJp2FileCodec(TSaveArgs& args) {
  WriteJp2Stream(args.Stream, args.Bitmap, args.Params, kJp2FileFormat, args.Progress);
}

void SaveJ2kCodec(TSaveArgs& args) {
  WriteJp2Stream(args.Stream, args.Bitmap, args.Params, kJp2CodeStream, args.Progress);
}

namespace {
// The reader reads no setting.
bool SameJp2ReaderInputs(const TIOParamsVals&, const TIOParamsVals&) { return true; }
}  // namespace

// The writer sets BitsPerSample (for 1-bit images), which the reader also
// sets: a photo decoded ahead is not handed to it.
extern const TCodecRecord kJp2Codec = {
    ftJP2, LoadJp2Codec, SaveJp2FileCodec, IsJp2Stream,
    /*ExactProbe=*/true, TSavePreparation::kTo24Bit,
    SameJp2ReaderInputs};

extern const TCodecRecord kJ2kCodec = {
    ftJ2K, LoadJp2Codec, SaveJ2kCodec, IsJ2kStream,
    /*ExactProbe=*/true, TSavePreparation::kTo24Bit,
    SameJp2ReaderInputs};

}  // namespace tessaly
