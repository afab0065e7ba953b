// Tessaly: the BMP codec's record and its adapters.
#include "codecs/bmp/bmp.h"
#include "io/codec_record.h"

namespace tessaly {

void LoadStreamBmp(TLoadArgs& args) {
  // A probe wants header fields only and knows how much the stream holds.
  const bool probe = args.InfoOnly;
  ReadBmpStream(args.Stream, args.Bitmap, probe ? args.StreamSize : 0, probe || !args.Params.BmpUseAlpha,
                args.Mask, false, probe, args.Progress, args.Params);
}

void SaveStreamBmp(TSaveArgs& args) {
  WriteBmpStream(args.Stream, args.Bitmap, args.Params, args.Params.BmpUseAlpha, args.Progress);
}

extern const TCodecRecord kBmpCodec = {
    ftBMP, LoadStreamBmp, SaveStreamBmp, TestBmpStream,
    /*ExactProbe=*/false, TSavePreparation::kNone,
    /*SameReaderInputs=*/nullptr};

}  // namespace tessaly
