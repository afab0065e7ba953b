// Tessaly: the PCX and DCX codecs' records and their adapters.
#include "codecs/pcx/pcx.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// The PCX reader reads no setting; DCX reads the page to load.
bool SamePcxReaderInputs(const TIOParamsVals&, const TIOParamsVals&) { return true; }
bool SameDcxReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) { return a.DcxImageIndex == b.DcxImageIndex; }

}  // namespace

void LoadPcxCodec(TLoadArgs& args) {
  ReadPcxStream(args.Stream, args.Bitmap, args.Params, args.InfoOnly, args.Progress, args.StreamSize, &args.Mask,
                args.Measure);
}

void SavePcxCodec(TSaveArgs& args) { WritePcxStream(args.Stream, args.Bitmap, args.Params, args.Progress); }

void LoadDcxCodec(TLoadArgs& args) {
  ReadDcxStream(args.Stream, args.Bitmap, args.Params, args.InfoOnly, args.Progress, &args.Mask, args.Measure);
}

void SaveDcxCodec(TSaveArgs& args) { WriteDcxStream(args.Stream, args.Bitmap, args.Params, args.Progress); }

// The PCX detection lives in the registry's own header probes, so the
// record carries no content test. The writers clamp SamplesPerPixel, a
// field the readers set.
extern const TCodecRecord kPcxCodec = {
    ftPCX, LoadPcxCodec, SavePcxCodec, nullptr,
    /*ExactProbe=*/true, TSavePreparation::kTo24Bit,
    SamePcxReaderInputs};

extern const TCodecRecord kDcxCodec = {
    ftDCX, LoadDcxCodec, SaveDcxCodec, IsDcxStream,
    /*ExactProbe=*/true, TSavePreparation::kNone,
    SameDcxReaderInputs};

}  // namespace tessaly
