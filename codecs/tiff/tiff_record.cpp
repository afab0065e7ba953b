// Tessaly: the TIFF codec's record, its adapters and the content tests.
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiff_directory.h"
#include "io/codec_record.h"

namespace tessaly {

using namespace tiff;

namespace {

// A first directory whose Photometric value equals this constant or kRawPhotometricLinear counts
// as camera raw in IsCameraRawTiff.
constexpr uint16_t kRawPhotometricCfa = 32803;
constexpr uint16_t kRawPhotometricLinear = 34892;
// A first image smaller than this on both sides, together with the SubIFDs and kRaw37398 tags,
// also counts as camera raw; for example a 160 x 120 first image qualifies.
constexpr int64_t kRawPreviewSide = 200;

// The first directory of a TIFF at the stream's position, or false.
bool ReadFirstDirectory(TStream& stream, bool refuse_ba, TDirectory& dir) {
  // The start is saved so the stream is put back where it was whether or not parsing succeeds,
  // letting the caller probe again or load from the same place.
  const int64_t start = stream.Position();
  TTiffSource source;
  uint32_t first = 0;
  bool ok = ReadTiffHeader(stream, source, first);
  // With refuse_ba set, a big-endian header is rejected when the byte read right after it is 0xBA.
  if (ok && refuse_ba && source.big_endian) {
    uint8_t ninth = 0;
    if (stream.Read(&ninth, 1) == 1 && ninth == 0xBA) ok = false;
  }
  uint32_t next = 0;
  // The first offset must be nonzero and below the source size before the directory is parsed; a
  // failed header read short-circuits the parse.
  ok = ok && first > 0 && first < source.size && dir.Read(source, first, next);
  stream.SetPosition(start);
  return ok;
}

// The comparison covers only these six fields, so two parameter sets that differ elsewhere still
// compare equal here.
bool SameTiffReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.TiffImageIndex == b.TiffImageIndex && a.TiffSubIndex == b.TiffSubIndex &&
         a.TiffGetTile == b.TiffGetTile && a.TiffAutoRotate == b.TiffAutoRotate &&
         a.TiffLzwDecompress == b.TiffLzwDecompress && a.NativePixelFormat == b.NativePixelFormat;
}

}  // namespace

bool IsTiffStream(TStream& stream) {
  TDirectory dir;
  // A parsed first directory is not enough to accept the stream; it must also hold both the width
  // and the length tag.
  return ReadFirstDirectory(stream, true, dir) && dir.Has(kImageWidth) && dir.Has(kImageLength);
}

// The tests run in order: a DNGVersion entry of four bytes, then a raw Photometric value, then the
// small-image layout. A missing Photometric reads as -1, which matches neither raw value.
bool IsCameraRawTiff(TStream& stream) {
  TDirectory dir;
  if (!ReadFirstDirectory(stream, false, dir)) return false;
  if (const TEntry* dng = dir.Find(kDngVersion); dng != nullptr && dng->type == kByte && dng->count == 4) return true;
  const int64_t photometric = dir.Integer(kPhotometric, -1);
  if (photometric == kRawPhotometricCfa || photometric == kRawPhotometricLinear) return true;
  // A missing width or length reads as 0, which passes the size test, so in that case the two tags
  // alone decide.
  return dir.Has(kSubIfds) && dir.Has(kRaw37398) && dir.Integer(kImageWidth, 0) < kRawPreviewSide &&
         dir.Integer(kImageLength, 0) < kRawPreviewSide;
}

void LoadTiffCodec(TLoadArgs& args) {
  TTiffReadOptions options;
  options.InfoOnly = args.InfoOnly;
  options.Measure = args.Measure;
  int count = 0;
  // count receives an output from ReadTiffStream that this function does not pass on.
  ReadTiffStream(args.Bitmap, args.Stream, count, options, args.Mask, args.Progress, args.Params);
}

void SaveTiffCodec(TSaveArgs& args) {
  WriteTiffStream(args.Stream, false, &args.Bitmap, args.Progress, args.Params, args.Mask);
}

// The record wires IsTiffStream in as the exact probe, masks saved images from alpha, and compares
// reader parameters with SameTiffReaderInputs.
extern const TCodecRecord kTiffCodec = {
    ftTIFF, LoadTiffCodec, SaveTiffCodec, IsTiffStream,
    /*ExactProbe=*/true, TSavePreparation::kMaskFromAlpha,
    SameTiffReaderInputs};

}  // namespace tessaly
