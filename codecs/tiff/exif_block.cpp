// Tessaly: EXIF blocks (a complete TIFF without pixels) read from and built
// into memory, for the formats that carry one.
#include "codecs/tiff/exif_io.h"
#include "codecs/tiff/tiff.h"

namespace tessaly {

bool ReadExifBlock(const uint8_t* data, size_t length, TIOParamsVals& params) {
  TBufferStream stream(data, static_cast<int64_t>(length));
  tiff::TTiffSource source;
  uint32_t first = 0;
  if (!tiff::ReadTiffHeader(stream, source, first) || first < tiff::kHeaderSize) return false;
  tiff::TDirectory dir;
  uint32_t next = 0;
  if (!dir.Read(source, first, next)) return false;
  params.ResetExif();
  tiff::ReadExifFields(dir, params);
  // The resolutions stay with the block; the caller decides whether they
  // become the image's.
  const double f = dir.Integer(tiff::kResolutionUnit, 2) == 3 ? 2.54 : 1.0;
  if (dir.Has(tiff::kXResolution)) params.EXIF_XResolution = dir.Rational(tiff::kXResolution, 0) * f;
  if (dir.Has(tiff::kYResolution)) params.EXIF_YResolution = dir.Rational(tiff::kYResolution, 0) * f;
  return true;
}

std::vector<uint8_t> BuildExifBlock(TIOParamsVals& params) {
  TMemoryStream stream;
  TCodecProgress progress;
  bool aborted = false;
  progress.Aborted = &aborted;
  const bool had_exif = params.HasExif;
  params.HasExif = true;
  WriteTiffStream(stream, false, nullptr, progress, params);
  params.HasExif = had_exif;
  if (aborted) return {};
  return stream.Bytes();
}

}  // namespace tessaly
