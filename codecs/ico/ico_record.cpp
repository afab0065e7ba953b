// Tessaly: the icon and cursor codecs' records and their adapters.
#include "codecs/ico/ico.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// The parameters the icon reader reads besides the file (the bitmap and PNG
// readers it hands images to included).
bool SameIcoReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.IcoImageIndex == b.IcoImageIndex && a.IcoBackground == b.IcoBackground &&
         a.NativePixelFormat == b.NativePixelFormat && a.ResourceData == b.ResourceData &&
         a.BmpUseAlpha == b.BmpUseAlpha;
}

bool SameCurReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.CurImageIndex == b.CurImageIndex && a.CurBackground == b.CurBackground &&
         a.NativePixelFormat == b.NativePixelFormat && a.ResourceData == b.ResourceData &&
         a.BmpUseAlpha == b.BmpUseAlpha;
}

}  // namespace

void LoadIcoCodec(TLoadArgs& args) {
  ReadIcoStream(args.Stream, args.Bitmap, args.Params, false, args.Mask, args.Progress, args.InfoOnly);
}

void LoadCurCodec(TLoadArgs& args) {
  ReadCurStream(args.Stream, args.Bitmap, args.Params, false, args.Mask, args.Progress, args.InfoOnly);
}

void SaveIcoCodec(TSaveArgs& args) {
  const size_t n = static_cast<size_t>(CountIcoSizes(args.Params));
  WriteIcoStream(args.Stream, args.Bitmap, args.Params, std::span<const int32_t>(args.Params.IcoBitCounts.data(), n),
                 std::span<const TIcoSize>(args.Params.IcoSizes.data(), n), args.Progress);
}

// Icons are small, and whether an entry's image sizes its bitmap depends on
// its header, palette and rows alike: intake reads them in full.
extern const TCodecRecord kIcoCodec = {
    ftICO, LoadIcoCodec, SaveIcoCodec, IsIcoStream,
    /*ExactProbe=*/false, TSavePreparation::kTo24Bit,
    SameIcoReaderInputs};

// Cursors are read only.
extern const TCodecRecord kCurCodec = {
    ftCUR, LoadCurCodec, nullptr, IsCurStream,
    /*ExactProbe=*/false, TSavePreparation::kNone,
    SameCurReaderInputs};

}  // namespace tessaly
