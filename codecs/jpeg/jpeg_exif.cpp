// Tessaly: the EXIF block of a JPEG (APP1: "Exif", 0, 0 and a TIFF), read
// and built through the TIFF codec.
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_metadata.h"
#include "codecs/tiff/tiff.h"
#include "platform/stream.h"

namespace tessaly {

namespace {

constexpr size_t kExifHeader = 6;  // "Exif", 0, 0
constexpr uint8_t kExifTag[kExifHeader] = {'E', 'x', 'i', 'f', 0, 0};
// A resolution past this is no resolution; it would not fit the DPI fields.
constexpr double kLargestResolution = 1e6;

bool UsableResolution(double r) { return std::isfinite(r) && r >= 1.0 && r < kLargestResolution; }

// Reads the second directory of the block into the thumbnail; a thumbnail
// that cannot be read leaves none.
void LoadThumbnail(const uint8_t* tiff, size_t length, TIOParamsVals& params) {
  params.ExifThumbnail.Clear();
  TIOParamsVals reader;
  reader.SetImageIndex(1);
  TBufferStream stream(tiff, static_cast<int64_t>(length));
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  int count = 0;
  std::unique_ptr<TImMask> mask;
  TImBitmap& thumbnail = params.ExifThumbnail.Bitmap();
  ReadTiffStream(thumbnail, stream, count, TTiffReadOptions{}, mask, progress, reader);
  if (aborted || count < 2 || thumbnail.IsEmpty() || !RotateByOrientation(thumbnail, params.ExifOrientation)) {
    params.ExifThumbnail.Clear();
  }
}

}  // namespace

bool IsExifSegment(const uint8_t* data, size_t length) {
  return data != nullptr && length >= 5 && std::memcmp(data, kExifTag, 5) == 0;
}

bool LoadExifBlock(const uint8_t* data, size_t length, TIOParamsVals& params) {
  if (!IsExifSegment(data, length) || length <= kExifHeader) return false;
  const uint8_t* tiff = data + kExifHeader;
  const size_t tiff_length = length - kExifHeader;
  if (!ReadExifBlock(tiff, tiff_length, params)) return false;
  params.HasExif = true;
  // The EXIF resolution is the photo's; the JFIF density is only the
  // library's default in most camera files.
  if (UsableResolution(params.EXIF_XResolution) && UsableResolution(params.EXIF_YResolution)) {
    params.SetDpiX(params.EXIF_XResolution);
    params.SetDpiY(params.EXIF_YResolution);
  }
  LoadThumbnail(tiff, tiff_length, params);
  return true;
}

std::vector<uint8_t> BuildJpegExifBlock(TIOParamsVals& params) {
  std::vector<uint8_t> tiff = BuildExifBlock(params);
  if (tiff.empty()) return {};
  std::vector<uint8_t> block(kExifTag, kExifTag + kExifHeader);
  if (const TImBitmap* upright = params.ExifThumbnail.Get(); upright != nullptr && !upright->IsEmpty()) {
    // The thumbnail is kept upright; in the file it is stored the way the
    // main image is, so that a viewer applying the orientation to both
    // shows both upright.
    TImBitmap stored;
    stored.Assign(*upright);
    if (RotateByOrientation(stored, InverseOrientation(params.ExifOrientation))) {
      TMemoryStream stream;
      stream.Write(tiff.data(), static_cast<int64_t>(tiff.size()));
      stream.SetPosition(0);
      TIOParamsVals writer;
      writer.SetImageIndex(1);
      writer.TiffCompression = tcOldJpeg;
      bool aborted = false;
      TCodecProgress progress;
      progress.Aborted = &aborted;
      const int pages = WriteTiffStream(stream, true, &stored, progress, writer);
      // A block with its thumbnail must fit one segment; without it, it
      // usually does.
      if (!aborted && pages == 2 &&
          stream.Bytes().size() + kExifHeader <= static_cast<size_t>(TImMarkerList::kMaxDataLength)) {
        tiff = std::move(stream.Bytes());
      }
    }
  }
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

}  // namespace tessaly
