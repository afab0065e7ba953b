// Tessaly: the WebP format's add-on row.
#include "codecs/webp/webp_codec.h"

namespace tessaly {

// Builds the add-on row for WebP; each lambda forwards its arguments unchanged to the WebP reader,
// writer or content test, so the table calls those functions through this row alone.
TImFileFormatInfo WebpFormatInfo() {
  TImFileFormatInfo info;
  info.FileType = ftWEBP;
  info.FullName = "WebP Image";
  info.Extensions = "WEBP";
  info.ExactProbe = true;
  // The params_only flag passes straight through, so one reader function serves both full loads
  // and parameter-only probes.
  info.ReadFunction = [](TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                         TCodecProgress& progress) { ReadWebpStream(stream, bitmap, params, params_only, progress); };
  info.WriteFunction = [](TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
    WriteWebpStream(stream, bitmap, params, progress);
  };
  info.TestFunction = [](TStream& stream) { return IsWebpStream(stream); };
  return info;
}

}  // namespace tessaly
