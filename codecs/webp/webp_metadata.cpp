// Tessaly: the EXIF, XMP and ICCP chunks of a WebP file and the parameter
// record fields a JPEG read fills with the same data.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/jpeg/jpeg_metadata.h"
#include "codecs/webp/webp_codec.h"

namespace tessaly::webp_detail {

namespace {

constexpr uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kExifPrefixLength = sizeof kExifPrefix;
constexpr uint8_t kJpegApp2 = 0xE2;
// "ICC_PROFILE", 0, sequence number, chunk count: the APP2 form of a profile.
constexpr char kIccTag[] = "ICC_PROFILE";
constexpr size_t kIccHeader = sizeof kIccTag + 2;
constexpr size_t kIccChunkData = TImMarkerList::kMaxDataLength - kIccHeader;
constexpr size_t kMaxIccChunks = 255;

// The profile as APP2 segments, so that a JPEG save of this photo carries it.
void AddIccSegments(const std::vector<uint8_t>& icc, TImMarkerList& markers) {
  const size_t count = (icc.size() + kIccChunkData - 1) / kIccChunkData;
  if (count == 0 || count > kMaxIccChunks) return;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = i * kIccChunkData;
    const size_t length = std::min(kIccChunkData, icc.size() - from);
    std::vector<uint8_t> data(kIccTag, kIccTag + sizeof kIccTag);
    data.push_back(static_cast<uint8_t>(i + 1));
    data.push_back(static_cast<uint8_t>(count));
    data.insert(data.end(), icc.begin() + static_cast<std::ptrdiff_t>(from),
                icc.begin() + static_cast<std::ptrdiff_t>(from + length));
    markers.AddMarker(kJpegApp2, data.data(), static_cast<int>(data.size()));
  }
}

}  // namespace

void StoreWebpMetadata(const TWebpMetadata& meta, TIOParamsVals& params) {
  if (!meta.Exif.empty()) {
    // The chunk holds a TIFF; some writers put the JPEG segment's "Exif"
    // prefix in front of it.
    std::vector<uint8_t> segment;
    const bool prefixed = meta.Exif.size() >= kExifPrefixLength &&
                          std::memcmp(meta.Exif.data(), kExifPrefix, kExifPrefixLength) == 0;
    if (!prefixed) segment.assign(kExifPrefix, kExifPrefix + kExifPrefixLength);
    segment.insert(segment.end(), meta.Exif.begin(), meta.Exif.end());
    LoadExifBlock(segment.data(), segment.size(), params);
  }
  if (!meta.Xmp.empty()) params.XmpPacket.assign(meta.Xmp.begin(), meta.Xmp.end());
  if (!meta.Icc.empty()) {
    params.InputProfile.LoadFromBuffer(meta.Icc.data(), meta.Icc.size());
    AddIccSegments(meta.Icc, params.JpegMarkers);
  }
}

TWebpMetadata CollectWebpMetadata(const TImBitmap& bitmap, TIOParamsVals& params) {
  TWebpMetadata meta;
  if (params.HasExif) {
    // The dimensions describe the image written, not the one read.
    if (params.ExifPixelXDimension != 0 || params.ExifPixelYDimension != 0) {
      params.ExifPixelXDimension = bitmap.Width();
      params.ExifPixelYDimension = bitmap.Height();
    }
    const std::vector<uint8_t> block = BuildJpegExifBlock(params);
    if (block.size() > kExifPrefixLength) meta.Exif.assign(block.begin() + kExifPrefixLength, block.end());
  }
  meta.Xmp.assign(params.XmpPacket.begin(), params.XmpPacket.end());
  meta.Icc = params.InputProfile.Data();
  return meta;
}

}  // namespace tessaly::webp_detail
