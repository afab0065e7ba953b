// Tessaly: the icon writer: one bitmap image per listed size and depth, each
// with its transparency mask.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/ico/ico.h"
#include "codecs/ico/ico_format.h"
#include "raster/quantizer.h"
#include "raster/resample.h"

namespace tessaly {

namespace {

using namespace ico;

// The quantizer ignores its limit; this is the value palette writers pass.
constexpr int kQuantizerLimit = 0x7FFFFFF;
constexpr int kLargestSide = 256;  // a directory entry holds 1 .. 256 (as 0)

// Every write goes through here: a short one sets Aborted, and the image
// loop stops at the next image.
class TIconOutput {
 public:
  TIconOutput(TStream& stream, TCodecProgress& progress) : stream_(stream), progress_(progress) {}
  void Put(const void* data, size_t count) {
    if (count > 0 && !progress_.IsAborted() && !stream_.WriteExact(data, static_cast<int64_t>(count))) {
      progress_.Abort("could not write the icon");
    }
  }
  void Put(const std::vector<uint8_t>& bytes) { Put(bytes.data(), bytes.size()); }

 private:
  TStream& stream_;
  TCodecProgress& progress_;
};

int ChooseDepth(int32_t requested, const TIOParamsVals& params) {
  switch (requested) {
    case 1: case 4: case 8: case 32: return requested;
    case 0: {
      const int s = params.SamplesPerPixel, b = params.BitsPerSample;
      if (s == 3 && b == 8) return 24;
      if (s == 4 && b == 8) return 32;
      if (s == 1 && b == 1) return 1;
      if (s == 1 && b == 4) return 4;
      return 8;
    }
    default: return 24;
  }
}

// The work bitmap's opacity: a pixel is masked when its alpha is below 255.
class TOpacity {
 public:
  explicit TOpacity(const TImBitmap& work) : alpha_(work.ExistingAlphaChannel()) {}
  bool Any() const { return alpha_ != nullptr; }
  /// The alpha row, or null when the image is opaque.
  const uint8_t* Row(int32_t y) const { return alpha_ != nullptr ? alpha_->ScanLine(y) : nullptr; }

 private:
  const TImBitmap* alpha_;
};

// The indices of a 4- or 8-bit image and the palette they refer to.
struct TIndexedImage {
  std::vector<TRGB> Palette;  // 16 or 256 entries
  const TImBitmap* Source = nullptr;
  TImBitmap Converted;
  std::unique_ptr<TImQuantizer> Quantizer;
  int QuantizedColors = 0;  // 0: the bitmap's own indices

  static bool IndicesFit(const TImBitmap& b, int entries) {
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* p = b.ScanLine(y);
      for (int32_t x = 0; x < b.Width(); ++x) {
        if (p[x] >= entries) return false;
      }
    }
    return true;
  }

  void Prepare(TImBitmap& work, int bits, TIOParamsVals& params) {
    const int entries = 1 << bits;
    Palette.assign(static_cast<size_t>(entries), TRGB{});
    Source = &work;
    // A colour-mapped image keeps its own palette when it can: no pixel is
    // transparent (the masked ones must show entry 0, black) and every
    // index fits the depth.
    if (work.PixelFormat() == im8p && !work.HasAlphaChannel() && IndicesFit(work, entries)) {
      for (int i = 0; i < entries && i < work.PaletteLength(); ++i) Palette[static_cast<size_t>(i)] = work.PaletteColor(i);
      return;
    }
    if (work.PixelFormat() != im24RGB) work.ConvertToPixelFormat(im24RGB);
    // Entry 0 stays black for the transparent pixels; the rest is the image's.
    QuantizedColors = entries - 1;
    Quantizer = std::make_unique<TImQuantizer>(work, QuantizedColors, Palette.data() + 1, kQuantizerLimit);
    params.SetColorMap(Palette.data() + 1, QuantizedColors);
  }

  /// One index per pixel of row y; 0 where the pixel is transparent.
  void Indices(int32_t y, const uint8_t* alpha, int32_t width, uint8_t* out) const {
    const uint8_t* p = Source->ScanLine(y);
    if (QuantizedColors == 0) {
      std::memcpy(out, p, static_cast<size_t>(width));
      return;
    }
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const int index = Quantizer->IndexOfColor(TRGB{p[0], p[1], p[2]});
      out[x] = static_cast<uint8_t>(std::clamp(index, 0, QuantizedColors - 1) + 1);
    }
    if (alpha == nullptr) return;
    for (int32_t x = 0; x < width; ++x) {
      if (alpha[x] < 255) out[x] = 0;
    }
  }
};

// ---- colour rows, one function per depth; `out` is a zeroed stored row

void ColourRow24(const TImBitmap& work, int32_t y, const uint8_t* alpha, uint8_t* out) {
  std::memcpy(out, work.ScanLine(y), static_cast<size_t>(work.Width()) * 3);
  if (alpha == nullptr) return;
  // Masked pixels are black in the colour part: a colour under a set mask
  // bit would invert the screen there instead of letting it through.
  for (int32_t x = 0; x < work.Width(); ++x) {
    if (alpha[x] < 255) std::memset(out + 3 * static_cast<ptrdiff_t>(x), 0, 3);
  }
}

void ColourRow32(const TImBitmap& work, int32_t y, const uint8_t* alpha, uint8_t* out) {
  const uint8_t* p = work.ScanLine(y);
  for (int32_t x = 0; x < work.Width(); ++x, p += 3, out += 4) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = alpha != nullptr ? alpha[x] : 255;
  }
}

void ColourRow1(const TImBitmap& work, int32_t y, const uint8_t* alpha, uint8_t* out) {
  const int32_t width = work.Width();
  const size_t bytes = static_cast<size_t>((width + 7) / 8);
  std::memcpy(out, work.ScanLine(y), bytes);
  // Bits past the width stay clear, so the file does not depend on padding.
  if (width % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  if (alpha == nullptr) return;
  for (int32_t x = 0; x < width; ++x) {
    if (alpha[x] < 255) out[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
}

void PackIndices(const uint8_t* indices, int32_t width, int bits, uint8_t* out) {
  if (bits == 8) {
    std::memcpy(out, indices, static_cast<size_t>(width));
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((indices[x] & 15) << ((x & 1) ? 0 : 4)));
  }
}

void MaskRow(const uint8_t* alpha, int32_t width, uint8_t* out) {
  if (alpha == nullptr) return;
  for (int32_t x = 0; x < width; ++x) {
    if (alpha[x] < 255) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
  }
}

std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, int bits, const TIOParamsVals& params) {
  std::vector<uint8_t> h(kDibHeaderBytes, 0);
  const int64_t colour_stride = Stride(width, bits);
  const int64_t image_size = bits >= 24 ? 0 : int64_t{width} * height / 8 + height * colour_stride;
  Put32(h.data(), kDibHeaderBytes);
  Put32(h.data() + kDibWidth, static_cast<uint32_t>(width));
  Put32(h.data() + kDibHeight, static_cast<uint32_t>(2 * height));
  Put16(h.data() + kDibPlanes, 1);
  Put16(h.data() + kDibBitCount, static_cast<uint32_t>(bits));
  Put32(h.data() + kDibCompression, kCompressNone);
  Put32(h.data() + kDibImageSize, static_cast<uint32_t>(image_size));
  Put32(h.data() + kDibXPelsPerMeter, static_cast<uint32_t>(std::nearbyint(params.DpiX / 2.54 * 100)));
  Put32(h.data() + kDibYPelsPerMeter, static_cast<uint32_t>(std::nearbyint(params.DpiY / 2.54 * 100)));
  return h;
}

std::vector<uint8_t> PaletteBytes(const std::vector<TRGB>& palette) {
  std::vector<uint8_t> raw;
  raw.reserve(palette.size() * 4);
  for (const TRGB& c : palette) raw.insert(raw.end(), {c.b, c.g, c.r, 0});
  return raw;
}

// Writes one image (header, palette, colour rows, mask rows) of the work
// bitmap, which is at its final size.
void WriteImage(TIconOutput& out, TImBitmap& work, int bits, TIOParamsVals& params) {
  if (bits == 1 && work.PixelFormat() != im1g) work.ConvertToPixelFormat(im1g);
  if (bits >= 24 && work.PixelFormat() != im24RGB) work.ConvertToPixelFormat(im24RGB);
  TIndexedImage indexed;
  if (bits == 4 || bits == 8) indexed.Prepare(work, bits, params);

  const int32_t width = work.Width(), height = work.Height();
  out.Put(InfoHeader(width, height, bits, params));
  if (bits == 1) out.Put(PaletteBytes({TRGB{0, 0, 0}, TRGB{255, 255, 255}}));
  if (bits == 4 || bits == 8) out.Put(PaletteBytes(indexed.Palette));

  const TOpacity opacity(work);
  std::vector<uint8_t> row(static_cast<size_t>(Stride(width, bits)));
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  for (int32_t y = height - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* alpha = opacity.Row(y);
    switch (bits) {
      case 1: ColourRow1(work, y, alpha, row.data()); break;
      case 24: ColourRow24(work, y, alpha, row.data()); break;
      case 32: ColourRow32(work, y, alpha, row.data()); break;
      default:
        indexed.Indices(y, alpha, width, indices.data());
        PackIndices(indices.data(), width, bits, row.data());
        break;
    }
    out.Put(row);
  }
  std::vector<uint8_t> mask(static_cast<size_t>(Stride(width, 1)));
  for (int32_t y = height - 1; y >= 0; --y) {
    std::fill(mask.begin(), mask.end(), 0);
    MaskRow(opacity.Row(y), width, mask.data());
    out.Put(mask);
  }
}

struct TWrittenImage {
  int32_t Width = 0, Height = 0;
  int Bits = 0;
  int64_t Offset = 0, Bytes = 0;
};

std::vector<uint8_t> DirectoryBytes(const std::vector<TWrittenImage>& images) {
  std::vector<uint8_t> d(images.size() * kEntryBytes, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    const TWrittenImage& im = images[i];
    uint8_t* e = d.data() + i * kEntryBytes;
    e[kEntryWidth] = static_cast<uint8_t>(im.Width);
    e[kEntryHeight] = static_cast<uint8_t>(im.Height);
    e[kEntryColors] = static_cast<uint8_t>(im.Bits <= 8 ? std::min(1 << im.Bits, 255) : 0);
    Put16(e + kEntryPlanes, im.Bits >= 24 ? 1 : 0);
    Put16(e + kEntryBitCount, im.Bits >= 24 ? static_cast<uint32_t>(im.Bits) : 0);
    Put32(e + kEntrySize, static_cast<uint32_t>(im.Bytes));
    Put32(e + kEntryOffset, static_cast<uint32_t>(im.Offset));
  }
  return d;
}

}  // namespace

int CountIcoSizes(const TIOParamsVals& params) {
  int n = 0;
  while (n < TIcoParams::kMaxSizes && params.IcoSizes[static_cast<size_t>(n)].Width > 0) ++n;
  return n;
}

void WriteIcoStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, std::span<const int32_t> bit_counts,
                    std::span<const TIcoSize> sizes, TCodecProgress& progress) {
  const size_t n = std::min(sizes.size(), bit_counts.size());
  if (n == 0) return progress.Abort("no icon sizes are listed");
  if (n > 0xFFFF) return progress.Abort("too many icon sizes");
  if (bitmap.IsEmpty()) return progress.Abort("there is no image to write");
  // Every size is checked before a byte is written: a directory entry
  // cannot state a side beyond 256.
  std::vector<TWrittenImage> images(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t w = 0, h = 0;
    if (!ResampleTargetSize(bitmap.Width(), bitmap.Height(), sizes[i].Width, sizes[i].Height, w, h) ||
        w > kLargestSide || h > kLargestSide) {
      return progress.Abort("icon images are at most 256 x 256 pixels (asked for " + std::to_string(sizes[i].Width) +
                            " x " + std::to_string(sizes[i].Height) + ")");
    }
    images[i].Width = w;
    images[i].Height = h;
  }

  TIconOutput out(stream, progress);
  const int64_t origin = stream.Position();
  uint8_t header[kHeaderBytes] = {};
  Put16(header + kHeaderType, kTypeIcon);
  Put16(header + kHeaderCount, static_cast<uint32_t>(n));
  out.Put(header, sizeof header);
  const int64_t directory_at = stream.Position();
  out.Put(std::vector<uint8_t>(n * kEntryBytes, 0));
  progress.PercentPerUnit = 100.0 / static_cast<double>(n);
  params.ClearColorMap();
  const bool bilevel = bitmap.PixelFormat() == im1g;
  if (bitmap.PixelFormat() != im24RGB) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
  }

  for (size_t i = 0; i < n; ++i) {
    progress.Report(static_cast<double>(i));
    if (progress.IsAborted()) return;
    TImBitmap work;
    if (!ResampleTo(bitmap, work, images[i].Width, images[i].Height, bilevel ? rfNone : rfFastLinear)) {
      return progress.Abort("could not scale the image to " + std::to_string(images[i].Width) + " x " +
                            std::to_string(images[i].Height));
    }
    images[i].Bits = ChooseDepth(bit_counts[i], params);
    images[i].Offset = stream.Position() - origin;
    WriteImage(out, work, images[i].Bits, params);
    images[i].Bytes = stream.Position() - origin - images[i].Offset;
  }
  if (progress.IsAborted()) return;
  const int64_t end = stream.Position();
  stream.SetPosition(directory_at);
  out.Put(DirectoryBytes(images));
  stream.SetPosition(end);
}

}  // namespace tessaly
