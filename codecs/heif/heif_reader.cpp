// Tessaly: reading HEIF and AVIF files through libheif.
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/heif/heif_codec.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_metadata.h"

namespace tessaly {

namespace {

// "ftyp" box: 32-bit big-endian size, the type, the major brand, a minor
// version and the compatible brands up to the box's end.
constexpr size_t kFtypType = 4;
constexpr size_t kFtypMajorBrand = 8;
constexpr size_t kFtypCompatibleBrands = 16;
constexpr size_t kFtypProbeBytes = 256;

// Each side past this is refused; a photo of 32768 pixels a side is far
// beyond any camera.
constexpr int kLargestSide = 32768;
// Up to this many pixels any file may claim; beyond it the file must hold at
// least one byte per kPixelsPerByte pixels. A flat AV1 frame of 12
// megapixels codes in under 400 bytes, so the ratio has to be generous.
constexpr int64_t kPixelsAnyFile = int64_t{16} << 20;
constexpr int64_t kPixelsPerByte = 65536;
// The side limit libheif applies to every image it builds, grids included
// (a grid's own size is not known before it is decoded): the square root of
// the pixels the file may yield, but never below this.
constexpr int kSmallestSideLimit = 8192;

// The metadata item of an EXIF block starts with a 32-bit big-endian
// offset from its end to the TIFF header.
constexpr size_t kExifOffsetField = 4;
constexpr uint8_t kApp1Marker = 0xE1;  // where a JPEG keeps its EXIF block

struct TContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

int SideLimitFor(size_t file_size) {
  const int64_t allowed = std::max<int64_t>(
      kPixelsAnyFile, static_cast<int64_t>(std::min<size_t>(file_size, size_t{1} << 32)) * kPixelsPerByte);
  const auto side = static_cast<int64_t>(std::sqrt(static_cast<double>(allowed)));
  return static_cast<int>(std::clamp<int64_t>(side, kSmallestSideLimit, kLargestSide));
}

bool HasBrand(const uint8_t* brand, const char* const* names) {
  for (; *names != nullptr; ++names)
    if (std::memcmp(brand, *names, 4) == 0) return true;
  return false;
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

THeifBrand StreamBrand(TStream& stream) {
  uint8_t head[kFtypProbeBytes];
  const int64_t got = stream.Read(head, static_cast<int64_t>(sizeof head));
  return got > 0 ? HeifBrandOf(head, static_cast<size_t>(got)) : THeifBrand::kNone;
}

// Row converters from libheif's interleaved samples to our layouts, chosen
// once per image.
using TRowCopy = void (*)(const uint8_t* in, uint8_t* rgb, uint8_t* alpha, int width, int max_value);

template <int Channels>
void CopyRow8(const uint8_t* in, uint8_t* rgb, uint8_t* alpha, int width, int) {
  for (int x = 0; x < width; ++x, in += Channels, rgb += 3) {
    rgb[0] = in[2];  // TRGB is blue, green, red
    rgb[1] = in[1];
    rgb[2] = in[0];
    if constexpr (Channels == 4) alpha[x] = in[3];
  }
}

uint8_t To8Bits(const uint8_t* in, int max_value) {
  const uint32_t v = std::min<uint32_t>(uint32_t{in[0]} | (uint32_t{in[1]} << 8), static_cast<uint32_t>(max_value));
  return static_cast<uint8_t>((v * 255 + static_cast<uint32_t>(max_value) / 2) / static_cast<uint32_t>(max_value));
}

template <int Channels>
void CopyRow16(const uint8_t* in, uint8_t* rgb, uint8_t* alpha, int width, int max_value) {
  for (int x = 0; x < width; ++x, in += 2 * Channels, rgb += 3) {
    rgb[0] = To8Bits(in + 4, max_value);
    rgb[1] = To8Bits(in + 2, max_value);
    rgb[2] = To8Bits(in, max_value);
    if constexpr (Channels == 4) alpha[x] = To8Bits(in + 6, max_value);
  }
}

// Colour stored multiplied by its opacity is divided back.
void Unpremultiply(uint8_t* rgb, const uint8_t* alpha, int width) {
  for (int x = 0; x < width; ++x, rgb += 3) {
    const uint32_t a = alpha[x];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (rgb[c] * 255u + a / 2) / a));
  }
}

bool RowIsGrey(const uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x, rgb += 3)
    if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) return false;
  return true;
}

// A photo whose every pixel is grey (a monochrome file decodes so) becomes
// an 8-bit grey bitmap.
void ToGreyIfGrey(TImBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!RowIsGrey(bitmap.ScanLine(y), bitmap.Width())) return;
  TImBitmap grey;
  if (!grey.Allocate(bitmap.Width(), bitmap.Height(), im8g)) return;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = bitmap.ScanLine(y);
    uint8_t* out = grey.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) out[x] = in[3 * x];
  }
  if (TImBitmap* alpha = bitmap.ExistingAlphaChannel(); alpha != nullptr) {
    grey.AlphaChannel()->Assign(*alpha);
    grey.SetAlphaFull(bitmap.AlphaFull());
  }
  bitmap.AssignByTaking(grey);
}

// The EXIF item becomes an APP1 segment of the parameter record, so that a
// JPEG save writes it back, and fills the EXIF group. The pixels are
// already upright (the container's own rotation was applied), so the
// block's orientation no longer applies.
void KeepExif(heif_image_handle* handle, TIOParamsVals& params) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return;
  const size_t size = heif_image_handle_get_metadata_size(handle, id);
  if (size <= kExifOffsetField || size > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
  std::vector<uint8_t> item(size);
  if (heif_image_handle_get_metadata(handle, id, item.data()).code != heif_error_Ok) return;
  const uint32_t offset = BigEndian32(item.data());
  if (offset > size - kExifOffsetField) return;
  const uint8_t* tiff = item.data() + kExifOffsetField + offset;
  const size_t tiff_length = size - kExifOffsetField - offset;
  std::vector<uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff, tiff + tiff_length);
  if (segment.size() > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
  if (!LoadExifBlock(segment.data(), segment.size(), params)) return;
  params.ExifOrientation = 1;
  params.TiffOrientation = 1;
  params.JpegMarkers.AddMarker(kApp1Marker, segment.data(), static_cast<int>(segment.size()));
}

void KeepXmp(heif_image_handle* handle, TIOParamsVals& params) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
  if (count <= 0 || count > 64) return;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), count);
  for (heif_item_id id : ids) {
    const char* content = heif_image_handle_get_metadata_content_type(handle, id);
    if (content == nullptr || std::strcmp(content, "application/rdf+xml") != 0) continue;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > static_cast<size_t>(TImMarkerList::kMaxDataLength)) return;
    std::vector<uint8_t> packet(size);
    if (heif_image_handle_get_metadata(handle, id, packet.data()).code != heif_error_Ok) return;
    params.XmpPacket.assign(packet.begin(), packet.end());
    return;
  }
}

// The decode proper; a false return has set the reason.
bool Decode(const std::vector<uint8_t>& file, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
            TCodecProgress& progress) {
  std::unique_ptr<heif_context, TContextFree> context(heif_context_alloc());
  if (!context) {
    progress.Abort("not enough memory");
    return false;
  }
  heif_context_set_maximum_image_size_limit(context.get(), SideLimitFor(file.size()));
  heif_error err = heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
  if (err.code != heif_error_Ok) {
    progress.Abort(std::string("not a readable HEIF file (") + err.message + ")");
    return false;
  }
  heif_image_handle* raw_handle = nullptr;
  err = heif_context_get_primary_image_handle(context.get(), &raw_handle);
  std::unique_ptr<heif_image_handle, THandleFree> handle(raw_handle);
  if (err.code != heif_error_Ok || !handle) {
    progress.Abort("no primary image");
    return false;
  }
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  const bool has_alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  if (width <= 0 || height <= 0) {
    progress.Abort("image without a size");
    return false;
  }
  const int64_t pixels = int64_t{width} * height;
  if (width > kLargestSide || height > kLargestSide ||
      (pixels > kPixelsAnyFile && pixels / kPixelsPerByte > static_cast<int64_t>(file.size()))) {
    progress.Abort("image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return false;
  }
  params.Width = width;
  params.Height = height;
  params.OriginalWidth = width;
  params.OriginalHeight = height;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = has_alpha ? 4 : 3;
  // The container has no resolution of its own; an EXIF block may give one.
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  KeepExif(handle.get(), params);
  KeepXmp(handle.get(), params);
  if (params_only) return true;

  const bool deep = bits > 8;
  const heif_chroma chroma = deep ? (has_alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (has_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  std::unique_ptr<heif_decoding_options, TOptionsFree> options(heif_decoding_options_alloc());
  heif_image* raw_image = nullptr;
  err = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, chroma, options.get());
  std::unique_ptr<heif_image, TImageFree> image(raw_image);
  if (err.code != heif_error_Ok || !image) {
    progress.Abort(std::string("cannot decode the image (") + (err.message != nullptr ? err.message : "") + ")");
    return false;
  }
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int plane_bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  const int channels = has_alpha ? 4 : 3;
  const int sample_bytes = deep ? 2 : 1;
  if (plane == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
      stride < width * channels * sample_bytes || (deep ? plane_bits <= 8 || plane_bits > 16 : plane_bits != 8)) {
    progress.Abort("decoded image of an unexpected layout");
    return false;
  }
  if (!bitmap.Allocate(width, height, im24RGB)) {
    progress.Abort("not enough memory");
    return false;
  }
  TImBitmap* alpha = has_alpha ? bitmap.AlphaChannel() : nullptr;
  if (has_alpha && alpha == nullptr) {
    progress.Abort("not enough memory");
    return false;
  }
  const TRowCopy copy = deep ? (has_alpha ? CopyRow16<4> : CopyRow16<3>) : (has_alpha ? CopyRow8<4> : CopyRow8<3>);
  const bool premultiplied = has_alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  const int max_value = (1 << plane_bits) - 1;
  progress.PercentPerUnit = 100.0 / height;
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    uint8_t* alpha_row = has_alpha ? alpha->ScanLine(y) : nullptr;
    copy(plane + static_cast<ptrdiff_t>(y) * stride, bitmap.ScanLine(y), alpha_row, width, max_value);
    if (has_alpha) {
      if (premultiplied) Unpremultiply(bitmap.ScanLine(y), alpha_row, width);
      opaque = opaque && std::all_of(alpha_row, alpha_row + width, [](uint8_t a) { return a == 255; });
    }
    progress.Report(y + 1);
    if (progress.IsAborted()) return false;
  }
  if (has_alpha) bitmap.SetAlphaFull(opaque);
  ToGreyIfGrey(bitmap);
  if (bitmap.PixelFormat() == im8g) params.SamplesPerPixel = has_alpha ? 2 : 1;
  return true;
}

}  // namespace

THeifBrand HeifBrandOf(const uint8_t* data, size_t length) {
  static const char* const kAv1Brands[] = {"avif", "avis", nullptr};
  static const char* const kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", nullptr};
  if (data == nullptr || length < kFtypCompatibleBrands || std::memcmp(data + kFtypType, "ftyp", 4) != 0)
    return THeifBrand::kNone;
  const size_t box = std::min<size_t>(BigEndian32(data), length);
  if (box < kFtypCompatibleBrands) return THeifBrand::kNone;
  bool av1 = HasBrand(data + kFtypMajorBrand, kAv1Brands);
  bool heif = HasBrand(data + kFtypMajorBrand, kHeifBrands);
  for (size_t at = kFtypCompatibleBrands; at + 4 <= box; at += 4) {
    av1 = av1 || HasBrand(data + at, kAv1Brands);
    heif = heif || HasBrand(data + at, kHeifBrands);
  }
  if (av1) return THeifBrand::kAvif;
  return heif ? THeifBrand::kHeic : THeifBrand::kNone;
}

bool IsHeicStream(TStream& stream) { return StreamBrand(stream) == THeifBrand::kHeic; }
bool IsAvifStream(TStream& stream) { return StreamBrand(stream) == THeifBrand::kAvif; }

void ReadHeifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                    TCodecProgress& progress) {
  const int64_t available = stream.Size() - stream.Position();
  if (available < static_cast<int64_t>(kFtypCompatibleBrands)) {
    progress.Abort("not a HEIF file");
    return;
  }
  std::vector<uint8_t> file(static_cast<size_t>(available));
  if (stream.Read(file.data(), available) != available) {
    progress.Abort("truncated file");
    return;
  }
  if (HeifBrandOf(file.data(), file.size()) == THeifBrand::kNone) {
    progress.Abort("not a HEIF file");
    return;
  }
  Decode(file, bitmap, params, params_only, progress);
}

}  // namespace tessaly
