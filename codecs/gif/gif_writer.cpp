// Tessaly: the GIF writer: one frame with a global colour table, the graphic
// control and comment extensions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "codecs/gif/gif_internal.h"
#include "raster/quantizer.h"

namespace tessaly {

using namespace gif;

namespace {

constexpr int kQuantizerLimit = 255;
constexpr int32_t kMaxSide = 0xFFFF;  // sides are 16-bit fields

// Every write goes through here; a short one fails the save once.
class TGifOutput {
 public:
  TGifOutput(TStream& stream, TCodecProgress& progress) : stream_(stream), progress_(progress) {}
  void Put(const void* data, size_t count) {
    if (count > 0 && !stream_.WriteExact(data, static_cast<int64_t>(count))) Fail();
  }
  void Put(std::initializer_list<uint8_t> bytes) { Put(bytes.begin(), bytes.size()); }
  void Put16(int32_t value) { Put({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
  void Fail() { progress_.Abort("could not write the GIF data"); }

 private:
  TStream& stream_;
  TCodecProgress& progress_;
};

// Smallest sum of channel differences; the lowest index on ties.
int NearestEntry(const std::vector<TRGB>& palette, int count, TRGB colour) {
  int best = 0, best_distance = INT32_MAX;
  for (int i = 0; i < count; ++i) {
    const TRGB c = palette[i];
    const int d = std::abs(c.r - colour.r) + std::abs(c.g - colour.g) + std::abs(c.b - colour.b);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

bool AllIndicesBelow(const TImBitmap& bitmap, int count) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      if (row[x] >= count) return false;
    }
  }
  return true;
}

// The pixels as palette indices, with the palette they refer to.
struct TIndexedImage {
  std::unique_ptr<uint8_t[]> Indices;
  int32_t Width = 0, Height = 0;
  std::vector<TRGB> Palette;  // Colours entries
  int Colours = 0;
  int Reserved = -1;          // the transparent index, when the bitmap has alpha
  // Where the background and transparent colours are looked up.
  const TImQuantizer* Quantizer = nullptr;

  uint8_t* Row(int32_t y) { return Indices.get() + static_cast<ptrdiff_t>(y) * Width; }

  int IndexOf(TRGB colour) const {
    if (Quantizer != nullptr) {
      const int index = Quantizer->IndexOfColor(colour);
      // A colour outside an exact palette has no index of its own.
      if (index >= 0 && index < Colours) return index;
    }
    return NearestEntry(Palette, Colours, colour);
  }
};

// Two colours: an im1g bitmap as it is, an image of exactly two colours with
// those two (the darker first), anything else through the one-bit rule.
void IndexOneBit(const TImBitmap& bitmap, TIndexedImage& image) {
  image.Colours = 2;
  image.Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  const TImBitmap* source = &bitmap;
  std::unique_ptr<TImBitmap> reduced;
  TImBitmap mono;
  if (bitmap.PixelFormat() != im1g) {
    reduced = ReduceToTwoColors(bitmap, image.Palette[0], image.Palette[1]);
    if (reduced != nullptr) {
      source = reduced.get();
    } else {
      mono.Assign(bitmap);
      mono.ConvertToPixelFormat(im1g);
      source = &mono;
    }
  }
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t* in = source->ScanLine(y);
    uint8_t* out = image.Row(y);
    for (int32_t x = 0; x < image.Width; ++x) out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// Alpha below 255 takes the reserved index.
void ApplyAlpha(const TImBitmap& alpha, TIndexedImage& image) {
  const uint8_t reserved = static_cast<uint8_t>(image.Reserved);
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t* a = alpha.ScanLine(y);
    uint8_t* out = image.Row(y);
    for (int32_t x = 0; x < image.Width; ++x) {
      if (a[x] < 255) out[x] = reserved;
    }
  }
}

uint8_t ClampIndex(int index, int colours) { return static_cast<uint8_t>(index >= 0 && index < colours ? index : 0); }

}  // namespace

void IndexColourRows(const TImBitmap& source, const TImQuantizer& quantizer, int colours, uint8_t* indices,
                     bool plain) {
  const int32_t width = source.Width();
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* p = source.ScanLine(y);
    uint8_t* out = indices + static_cast<ptrdiff_t>(y) * width;
    if (plain) {
      for (int32_t x = 0; x < width; ++x, p += 3) out[x] = ClampIndex(quantizer.IndexOfColor(TRGB{p[0], p[1], p[2]}), colours);
      continue;
    }
    uint32_t last = UINT32_MAX;
    uint8_t last_index = 0;
    for (int32_t x = 0; x < width; ++x, p += 3) {
      const uint32_t key = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
      if (key != last) {
        last = key;
        last_index = ClampIndex(quantizer.IndexOfColor(TRGB{p[0], p[1], p[2]}), colours);
      }
      out[x] = last_index;
    }
  }
}

namespace {

// More colours: the bitmap's own palette when its indices fit, else the
// quantizer's palette and indices.
void IndexColours(const TImBitmap& bitmap, TIndexedImage& image, std::unique_ptr<TImQuantizer>& quantizer,
                  TImBitmap& converted) {
  image.Palette.assign(static_cast<size_t>(image.Colours), TRGB{});
  const TImPixelLayout format = bitmap.PixelFormat();
  if (format == im8p && AllIndicesBelow(bitmap, image.Colours)) {
    for (int i = 0; i < image.Colours && i < bitmap.PaletteLength(); ++i) image.Palette[i] = bitmap.PaletteColor(i);
    for (int32_t y = 0; y < image.Height; ++y) std::memcpy(image.Row(y), bitmap.ScanLine(y), static_cast<size_t>(image.Width));
    return;
  }
  const TImBitmap* source = &bitmap;
  if (format != im24RGB && format != im8g) {
    // The quantizer knows colour images only as 24-bit rows.
    converted.Assign(bitmap);
    converted.ConvertToPixelFormat(im24RGB);
    source = &converted;
  }
  quantizer = std::make_unique<TImQuantizer>(*source, image.Colours, image.Palette.data(), kQuantizerLimit);
  if (source->PixelFormat() == im8g) {
    uint8_t levels[256];
    for (int v = 0; v < 256; ++v) {
      const uint8_t g = static_cast<uint8_t>(v);
      levels[v] = ClampIndex(quantizer->IndexOfColor(TRGB{g, g, g}), image.Colours);
    }
    for (int32_t y = 0; y < image.Height; ++y) {
      const uint8_t* in = source->ScanLine(y);
      uint8_t* out = image.Row(y);
      for (int32_t x = 0; x < image.Width; ++x) out[x] = levels[in[x]];
    }
    return;
  }
  IndexColourRows(*source, *quantizer, image.Colours, image.Indices.get(), false);
  image.Quantizer = quantizer.get();
}

// One sub-block per comment line; a long line takes several, an empty one none.
void PutComments(TGifOutput& out, const std::vector<std::string>& comments) {
  out.Put({kExtension, kComment});
  for (const std::string& line : comments) {
    for (size_t at = 0; at < line.size(); at += kMaxSubBlock) {
      const size_t n = std::min<size_t>(kMaxSubBlock, line.size() - at);
      out.Put({static_cast<uint8_t>(n)});
      out.Put(line.data() + at, n);
    }
  }
  out.Put({0});
}

// The version the file is labelled with: the extensions written always need 89a.
std::string HeaderVersion(const std::string& version) {
  if (version.size() < kVersionSize || version.compare(0, 3, "GIF") != 0 || version.compare(0, 6, "GIF87a") == 0) {
    return "GIF89a";
  }
  return version.substr(0, kVersionSize);
}

}  // namespace

void WriteGifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  progress.PercentPerUnit = 1;
  progress.Report(0);
  if (progress.IsAborted()) return;
  if (bitmap.IsEmpty()) {
    progress.Abort("no image to write");
    return;
  }
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width > kMaxSide || height > kMaxSide) {
    progress.Abort("image too large for GIF (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return;
  }
  // A GIF table holds at most 256 colours; a depth the reader of a 16-bit
  // or 24-bit source left behind means the most a GIF can hold.
  int bits = params.BitsPerSample;
  if (bits < 1 || bits > 8) bits = 8;

  TIndexedImage image;
  image.Width = width;
  image.Height = height;
  image.Indices.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  if (image.Indices == nullptr) {
    progress.Abort("not enough memory for " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  std::unique_ptr<TImQuantizer> quantizer;
  TImBitmap converted;
  const bool with_alpha = bits > 1 && bitmap.HasAlphaChannel();
  if (bits == 1) {
    IndexOneBit(bitmap, image);
  } else {
    image.Colours = 1 << bits;
    if (with_alpha) {
      // The last index of the table is kept for transparency.
      --image.Colours;
      image.Reserved = image.Colours;
      params.GifTransparent = true;
    }
    IndexColours(bitmap, image, quantizer, converted);
    if (with_alpha) ApplyAlpha(*bitmap.AlphaChannel(), image);
  }
  progress.Report(30);
  if (progress.IsAborted()) return;

  TGifOutput out(stream, progress);
  const std::string version = HeaderVersion(params.GifVersion);
  out.Put(version.data(), kVersionSize);
  out.Put16(width);
  out.Put16(height);
  const uint8_t depth = static_cast<uint8_t>(bits - 1);
  out.Put({static_cast<uint8_t>(kTablePresent | depth << 4 | depth), static_cast<uint8_t>(image.IndexOf(params.GifBackground)), 0});
  std::vector<uint8_t> table;
  table.reserve(3 * 256);
  for (int i = 0; i < image.Colours; ++i) table.insert(table.end(), {image.Palette[i].r, image.Palette[i].g, image.Palette[i].b});
  table.resize(static_cast<size_t>(3 * (1 << bits)), 0);
  out.Put(table.data(), table.size());

  const int transparent_index = with_alpha ? image.Reserved : image.IndexOf(params.GifTransparentColor);
  const uint8_t control = static_cast<uint8_t>((params.GifDisposal & kDisposalMask) << kDisposalShift |
                                               (params.GifTransparent ? kTransparentValid : 0));
  out.Put({kExtension, kGraphicControl, kGraphicControlSize, control});
  out.Put16(params.GifDelayTime);
  out.Put({static_cast<uint8_t>(transparent_index), 0});

  out.Put({kImage});
  out.Put16(params.GifXPos);
  out.Put16(params.GifYPos);
  out.Put16(width);
  out.Put16(height);
  out.Put({static_cast<uint8_t>(params.GifInterlaced ? kInterlaced : 0)});
  progress.Report(70);
  if (progress.IsAborted()) return;

  TGifLzwEncoder encode = params.GifLzwEncoder != nullptr ? params.GifLzwEncoder : RegisteredGifLzwEncoder();
  if (encode == nullptr) {
    progress.Abort("no GIF encoder installed");
    return;
  }
  if (!encode(stream, height, width, bits, image.Indices.get(), params.GifInterlaced)) {
    out.Fail();
    return;
  }
  PutComments(out, params.GifComments);
  out.Put({kTrailer});
  if (!progress.IsAborted()) progress.Report(100);
}

}  // namespace tessaly
