// Tessaly: the JPEG codec's record.
#include "codecs/jpeg/jpeg_codec.h"

namespace tessaly {

namespace {

// The parameters the JPEG reader reads besides the file. Without a scale
// the automatic choice looks at the wanted Width and Height.
bool SameJpegReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.JpegScale == b.JpegScale && a.NativePixelFormat == b.NativePixelFormat &&
         a.JpegAutoRotate == b.JpegAutoRotate && a.JpegLoadExifThumbnail == b.JpegLoadExifThumbnail &&
         a.JpegDctMethod == b.JpegDctMethod && (a.JpegScale != 0 || (a.Width == b.Width && a.Height == b.Height));
}

}  // namespace

extern const TCodecRecord kJpegCodec = {
    ftJPEG, LoadJpegCodec, SaveJpegCodec, IsJpegStream,
    /*ExactProbe=*/true, TSavePreparation::kTo24Bit,
    SameJpegReaderInputs};

}  // namespace tessaly
