// Tessaly: the portable-map codec's record and its adapters.
#include "codecs/pnm/pnm.h"
#include "io/codec_record.h"

namespace tessaly {

void LoadPxmCodec(TLoadArgs& args) {
  ReadPxmStream(args.Stream, args.Bitmap, args.Params, args.InfoOnly, args.Progress);
}

void SavePxmCodec(TSaveArgs& args) {
  // 24-bit colour unless the bitmap is already one of the forms the writer
  // stores as they are: 1-bit, 24-bit and 48-bit colour.
  const TImPixelLayout format = args.Bitmap.PixelFormat();
  if (!args.Bitmap.IsEmpty() && format != im24RGB && format != im1g && format != imRGB48)
    args.Bitmap.ConvertToPixelFormat(im24RGB);
  WritePxmStream(args.Stream, args.Bitmap, args.Params, args.Progress);
}

// The reader's only setting: 16-bit maps stay 16-bit with NativePixelFormat.
bool SamePxmReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.NativePixelFormat == b.NativePixelFormat;
}

extern const TCodecRecord kPxmCodec = {
    ftPXM, LoadPxmCodec, SavePxmCodec, IsPxmStream,
    /*ExactProbe=*/true, TSavePreparation::kNone,
    SamePxmReaderInputs};

}  // namespace tessaly
