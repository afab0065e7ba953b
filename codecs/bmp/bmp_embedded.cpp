// Tessaly: bitmaps whose pixel data is a whole JPEG or PNG file, handed to
// those codecs over a window of the stream.
#include "codecs/bmp/bmp_decode.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"

namespace tessaly::bmp {

void ReadEmbeddedImage(TStream& stream, int64_t size, const TBmpHeader& header, TImBitmap& bitmap,
                       std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress,
                       TIOParamsVals& params, bool measure) {
  const int64_t at = stream.Position();
  TSubStream inner(stream, at, size);
  if (header.coding == TPixelCoding::kJpeg) {
    TJpegReadOptions options;
    options.NativePixelFormat = params.NativePixelFormat;
    options.InfoOnly = params_only && !measure;
    if (measure) {
      // The JPEG reader sizes its bitmap once decompression has started;
      // that far at an eighth of the size, no row decoded.
      constexpr uint8_t kEighth = 4;
      const uint8_t scale = params.JpegScale;
      params.JpegScale = kEighth;
      options.LineLimit = 0;
      ReadJpegStream(inner, bitmap, params, progress, options);
      params.JpegScale = scale;
      params.Width = params.OriginalWidth;
      params.Height = params.OriginalHeight;
      if (bitmap.IsEmpty()) progress.Abort("damaged JPEG inside the BMP file");
    } else {
      ReadJpegStream(inner, bitmap, params, progress, options);
    }
  } else {
    ReadPngStream(inner, bitmap, params, params_only || measure, progress, &alpha, size, measure);
  }
  stream.SetPosition(at + inner.Position());
  // The bitmap's own header speaks for the resolution when it gives one.
  if (header.dpi_x != 0) params.SetDpiX(header.dpi_x);
  if (header.dpi_y != 0) params.SetDpiY(header.dpi_y);
  params.SetImageCount(1);
  if (progress.IsAborted()) progress.Abort(header.coding == TPixelCoding::kJpeg ? "damaged JPEG inside the BMP file"
                                                                               : "damaged PNG inside the BMP file");
}

}  // namespace tessaly::bmp
