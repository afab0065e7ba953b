// Tessaly: the interpretation of a JPEG's kept segments after a read, and
// their preparation for the next save.
#include "codecs/jpeg/jpeg_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tessaly {

namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp13 = 0xED;
// The namespace string of the XMP standard for JPEG segments, with its zero byte.
constexpr char kXmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kXmpIdentifierLength = 29;
constexpr size_t kXmpCompared = 24;
// "8BIM" and resource 1005, resolution information.
constexpr uint8_t kResolutionResource[] = {'8', 'B', 'I', 'M', 0x03, 0xED};
constexpr uint32_t kResolutionInfoBytes = 16;

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void PutBigEndian16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A DPI as 16.16 fixed point; values past the field's range saturate.
uint32_t FixedPoint(int dpi) {
  if (dpi <= 0) return 0;
  if (dpi > 0xFFFF) return 0xFFFF0000u;
  return static_cast<uint32_t>(dpi) << 16;
}

// Sets the resolution resource of the first APP13 segment to the current DPI.
void RefreshPhotoshopResolution(TIOParamsVals& params) {
  const int index = params.JpegMarkers.IndexOf(kApp13);
  if (index < 0) return;
  std::vector<uint8_t> data = params.JpegMarkers.MarkerData(index);
  const auto found = std::search(data.begin(), data.end(), std::begin(kResolutionResource),
                                 std::end(kResolutionResource));
  if (found == data.end()) return;
  size_t at = static_cast<size_t>(found - data.begin()) + sizeof(kResolutionResource);
  if (data.size() - at < 2) return;
  const size_t name_length = (size_t{data[at]} << 8) | data[at + 1];
  at += 2 + name_length;
  if (at > data.size() || data.size() - at < 4) return;
  const uint32_t size = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                        (uint32_t{data[at + 2]} << 8) | data[at + 3];
  at += 4;
  if (size < kResolutionInfoBytes || data.size() - at < kResolutionInfoBytes) return;
  uint8_t* info = data.data() + at;
  PutBigEndian32(info, FixedPoint(params.DpiX));
  PutBigEndian16(info + 4, 1);  // pixels per inch
  PutBigEndian16(info + 6, 1);  // width shown in inches
  PutBigEndian32(info + 8, FixedPoint(params.DpiY));
  PutBigEndian16(info + 12, 1);
  PutBigEndian16(info + 14, 1);
  params.JpegMarkers.SetMarker(index, kApp13, data.data(), static_cast<int>(data.size()));
}

void PrepareIptc(TIOParamsVals& params) {
  TImMarkerList& markers = params.JpegMarkers;
  if (!params.IptcInfo.Changed() && !(params.IptcInfo.Count() > 0 && markers.Count() == 0)) return;
  const std::vector<uint8_t> block = params.IptcInfo.BuildIptcBlock(true);
  const int index = markers.IndexOf(kApp13);
  if (block.empty()) {
    if (index >= 0) markers.DeleteMarker(index);
    return;
  }
  // A block past one segment would be cut; the old segment is kept then.
  if (block.size() > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
  if (index >= 0) {
    markers.SetMarker(index, kApp13, block.data(), static_cast<int>(block.size()));
  } else {
    markers.AddMarker(kApp13, block.data(), static_cast<int>(block.size()));
  }
}

int FirstApp1(const TImMarkerList& markers, bool (*carries)(const uint8_t*, size_t)) {
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerCode(i) == kApp1 && carries(markers.MarkerData(i).data(), markers.MarkerData(i).size())) {
      return i;
    }
  }
  return -1;
}

void PrepareExif(const TImBitmap& bitmap, TIOParamsVals& params) {
  if (!params.HasExif) return;
  // The dimensions describe the image written, not the one read.
  if (params.ExifPixelXDimension != 0 || params.ExifPixelYDimension != 0) {
    params.ExifPixelXDimension = bitmap.Width();
    params.ExifPixelYDimension = bitmap.Height();
  }
  const std::vector<uint8_t> block = BuildJpegExifBlock(params);
  // A block that cannot be made or cannot fit leaves the segment read.
  if (block.empty() || block.size() > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
  TImMarkerList& markers = params.JpegMarkers;
  const int old = FirstApp1(markers, IsExifSegment);
  if (old >= 0) markers.DeleteMarker(old);
  markers.AddMarker(kApp1, block.data(), static_cast<int>(block.size()));
}

void PrepareXmp(TIOParamsVals& params) {
  TImMarkerList& markers = params.JpegMarkers;
  const size_t size = kXmpIdentifierLength + params.XmpPacket.size();
  // A packet past one segment would be cut into invalid XML; the old segment stays.
  if (size > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
  const int old = FirstApp1(markers, IsXmpSegment);
  if (old >= 0) markers.DeleteMarker(old);
  if (params.XmpPacket.empty()) return;
  std::vector<uint8_t> data(kXmpIdentifier, kXmpIdentifier + kXmpIdentifierLength);
  data.insert(data.end(), params.XmpPacket.begin(), params.XmpPacket.end());
  markers.AddMarker(kApp1, data.data(), static_cast<int>(data.size()));
}

}  // namespace

bool IsXmpSegment(const uint8_t* data, size_t length) {
  return data != nullptr && length >= kXmpIdentifierLength + 1 &&
         std::memcmp(data, kXmpIdentifier, kXmpCompared) == 0;
}

namespace {

// EXIF resolutions are rationals of any size: beyond the int range they
// saturate, and one that is not a number counts as none.
int SaturatedDpi(double resolution) {
  if (std::isnan(resolution)) return 0;
  return static_cast<int>(std::clamp(std::trunc(resolution), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

void ParseJpegMarkers(TIOParamsVals& params, TImBitmap& bitmap) {
  const TImMarkerList& markers = params.JpegMarkers;
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerCode(i) != kApp13) continue;
    if (params.IptcInfo.LoadIptcBlock(markers.MarkerData(i).data(), markers.MarkerData(i).size())) break;
  }

  for (int i = 0; i < markers.Count(); ++i) {
    const std::vector<uint8_t>& data = markers.MarkerData(i);
    if (markers.MarkerCode(i) != kApp1 || !IsExifSegment(data.data(), data.size())) continue;
    if (!LoadExifBlock(data.data(), data.size(), params)) continue;
    if (params.DpiX == 1 && params.DpiY == 1) {
      const double f = params.ExifResolutionUnit == 3 ? 2.54 : 1.0;
      params.SetDpiX(SaturatedDpi(params.EXIF_XResolution * f));
      params.SetDpiY(SaturatedDpi(params.EXIF_YResolution * f));
    } else {
      params.SetDpiX(params.DpiX);
      params.SetDpiY(params.DpiY);
    }
    if (params.JpegAutoRotate && params.ExifOrientation >= 2 && params.ExifOrientation <= 8) {
      if (RotateByOrientation(bitmap, params.ExifOrientation)) {
        // The sizes a caller reads are those of the upright image, also when
        // only the parameters were read.
        if (OrientationSwapsSides(params.ExifOrientation)) {
          std::swap(params.Width, params.Height);
          std::swap(params.OriginalWidth, params.OriginalHeight);
        }
        params.ExifOrientation = 1;
        params.TiffOrientation = 1;
      }
    }
    break;
  }

  for (int i = 0; i < markers.Count(); ++i) {
    const std::vector<uint8_t>& data = markers.MarkerData(i);
    if (markers.MarkerCode(i) != kApp1 || !IsXmpSegment(data.data(), data.size())) continue;
    const auto zero = std::find(data.begin(), data.end(), uint8_t{0});
    params.XmpPacket.assign(zero == data.end() ? data.end() : zero + 1, data.end());
    break;
  }
}

void PrepareJpegMarkers(TImBitmap& bitmap, TIOParamsVals& params) {
  if (!bitmap.IsEmpty() && bitmap.PixelFormat() != im24RGB && bitmap.PixelFormat() != im1g) {
    bitmap.ConvertToPixelFormat(im24RGB);
  }
  RefreshPhotoshopResolution(params);
  PrepareIptc(params);
  PrepareExif(bitmap, params);
  PrepareXmp(params);
}

}  // namespace tessaly
