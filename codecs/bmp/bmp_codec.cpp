// Tessaly: the BMP codec's record and its adapters.
#include "codecs/bmp/bmp.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// The parameters the BMP reader reads besides the file, with those of the
// JPEG reader for pixel data that is a JPEG file.
bool SameBmpReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.BmpUseAlpha == b.BmpUseAlpha && a.NativePixelFormat == b.NativePixelFormat &&
         a.ResourceData == b.ResourceData && a.JpegScale == b.JpegScale && a.JpegDctMethod == b.JpegDctMethod &&
         (a.JpegScale != 0 || (a.Width == b.Width && a.Height == b.Height));
}

}  // namespace

void LoadStreamBmp(TLoadArgs& args) {
  if (args.Measure) {
    // Exactly the load's own reading, up to where it sizes the bitmap.
    ReadBmpStream(args.Stream, args.Bitmap, 0, !args.Params.BmpUseAlpha, args.Mask, false, false, args.Progress,
                  args.Params, /*measure=*/true);
    return;
  }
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
    /*ExactProbe=*/true, TSavePreparation::kNone,
    SameBmpReaderInputs};

}  // namespace tessaly
