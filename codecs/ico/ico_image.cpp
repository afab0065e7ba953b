// Tessaly: one image of an icon or cursor. Bitmaps hand their colour rows
// to the BMP reader under a header that states the image's own height; the
// mask rows that follow them are ours.
#include "codecs/ico/ico_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/ico/ico_format.h"
#include "codecs/png/png_codec.h"
#include "io/image_limits.h"

namespace tessaly::ico {

namespace {

// What the info header says and where the parts of the image lie, counted
// from the start of the header.
struct TDibLayout {
  uint32_t HeaderSize = 0;
  bool Core = false;
  int BitCount = 0;
  uint32_t Compression = kCompressNone;
  int32_t PelsX = 0, PelsY = 0;
  int32_t Width = 0, Height = 0;  // the image, not the header's doubled height
  int64_t PaletteOffset = 0;
  int64_t PaletteEntries = 0;
  int PaletteEntryBytes = 4;
  int64_t ColorOffset = 0;        // first colour (XOR) row
  int64_t ColorStride = 0;
  int64_t MaskOffset = 0;         // first mask (AND) row
  int64_t MaskStride = 0;

  int64_t ColorEnd() const { return MaskOffset; }
  int64_t MaskEnd() const { return MaskOffset + MaskStride * Height; }
};

// The mask rows: stored bottom-up, one bit per pixel, a set bit transparent.
struct TMaskRows {
  const uint8_t* Data = nullptr;
  int64_t Stride = 0;
  int32_t Width = 0, Height = 0;

  const uint8_t* Row(int32_t image_row) const { return Data + Stride * (Height - 1 - image_row); }
  static bool Bit(const uint8_t* row, int32_t x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0; }
};

bool Fail(TCodecProgress& progress, const std::string& why) {
  progress.Abort(why);
  return false;
}

int DpiOf(int32_t pels_per_meter) {
  if (pels_per_meter < 1) return TIOParamsVals::kDefaultDpi;
  return static_cast<int>(std::nearbyint(pels_per_meter / 100.0 * 2.54));
}

void SetSampleLayout(int bits, TIOParamsVals& params) {
  if (bits <= 8) {
    params.BitsPerSample = bits;
    params.SamplesPerPixel = 1;
  } else {
    params.BitsPerSample = 8;
    params.SamplesPerPixel = bits == 32 ? 4 : 3;
  }
}

bool SupportedDepth(int bits, uint32_t compression) {
  switch (bits) {
    case 1: case 4: case 8: case 24: return compression == kCompressNone;
    case 16: case 32: return compression == kCompressNone || compression == kCompressBitFields;
    default: return false;
  }
}

// Reads the info header (its size already in `head`) and works out the
// image's size, depth and layout, with the directory entry's say where the
// header is silent or implausible.
bool ParseDibHeader(TStream& stream, int64_t available, const TImageRequest& request, std::array<uint8_t, kDibLongestHeader>& head,
                    TDibLayout& d, TCodecProgress& progress) {
  const std::string& name = request.Name;
  d.HeaderSize = Get32(head.data());
  d.Core = d.HeaderSize == kDibCoreHeaderBytes;
  if (!d.Core && (d.HeaderSize < kDibHeaderBytes || d.HeaderSize > kDibLongestHeader)) {
    return Fail(progress, name + " is neither a bitmap nor a PNG image");
  }
  if (d.HeaderSize > available || !stream.ReadExact(head.data() + 4, d.HeaderSize - 4)) {
    return Fail(progress, name + " is truncated");
  }
  int64_t header_width = 0, header_height = 0;  // the stored height counts the mask rows too
  uint32_t colors_used = 0;
  int header_bits = 0;
  if (d.Core) {
    header_width = Get16(head.data() + kDibCoreWidth);
    header_height = Get16(head.data() + kDibCoreHeight);
    header_bits = Get16(head.data() + kDibCoreBitCount);
  } else {
    header_width = static_cast<int32_t>(Get32(head.data() + kDibWidth));
    header_height = std::llabs(static_cast<int32_t>(Get32(head.data() + kDibHeight)));
    header_bits = Get16(head.data() + kDibBitCount);
    d.Compression = Get32(head.data() + kDibCompression);
    d.PelsX = static_cast<int32_t>(Get32(head.data() + kDibXPelsPerMeter));
    d.PelsY = static_cast<int32_t>(Get32(head.data() + kDibYPelsPerMeter));
    colors_used = Get32(head.data() + kDibClrUsed);
  }

  const TEntry* e = request.Entry;
  const int entry_colors = e == nullptr ? 0 : (!request.Icon && e->Colors == 255) ? 256 : e->Colors;
  const int entry_bits = e != nullptr && request.EntryHasBitCount ? e->BitCount : 0;
  d.BitCount = header_bits != 0 ? header_bits : entry_bits != 0 ? entry_bits : BitsForColors(entry_colors);
  if (d.BitCount == 0) return Fail(progress, name + " has no bit count");
  if (!SupportedDepth(d.BitCount, d.Compression)) {
    return Fail(progress, name + " has an unsupported depth (" + std::to_string(d.BitCount) + " bits, compression " +
                              std::to_string(d.Compression) + ")");
  }

  // Icon entries of 0 leave the size to the header; a cursor's 0 is 256.
  const int64_t entry_width = e == nullptr ? 0 : e->Width != 0 ? e->Width : request.Icon ? 0 : 256;
  const int64_t entry_height = e == nullptr ? 0 : e->Height != 0 ? e->Height : request.Icon ? 0 : 256;
  int64_t width = entry_width != 0 ? entry_width : header_width;
  int64_t height = entry_height != 0 ? entry_height : header_height / 2;
  if (entry_width != 0 && header_width != entry_width) {
    // The header describes the rows as they are stored; a directory that
    // says otherwise is believed only against a header no icon could have.
    if (header_width <= 0 || header_width >= kLargestPlausibleSide || header_height >= kLargestPlausibleSide) {
      return Fail(progress, name + " is " + std::to_string(header_width) + " pixels wide, the directory says " +
                                std::to_string(entry_width));
    }
    width = header_width;
    height = header_height / 2;
  }
  if (width < 1 || height < 1) return Fail(progress, name + " has no size");
  if (width > kLargestDibSide || height > kLargestDibSide) {
    return Fail(progress, "image too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (!CheckImageSize(width, height, 32, progress)) return false;
  d.Width = static_cast<int32_t>(width);
  d.Height = static_cast<int32_t>(height);

  // The same layout the BMP reader walks: masks after a short header, then
  // the palette (colours used, else every colour of the depth), then rows.
  int64_t colors = 0;
  int entry_bytes = 4;
  if (d.Core) {
    entry_bytes = 3;
    if (d.BitCount <= 8) colors = int64_t{1} << d.BitCount;
  } else {
    colors = colors_used > 256 ? 0 : colors_used;
    if (colors == 0 && d.BitCount <= 8) colors = int64_t{1} << d.BitCount;
  }
  const bool masks_after = d.Compression == kCompressBitFields &&
                           (d.HeaderSize < static_cast<uint32_t>(kMasksInHeaderBytes) || d.HeaderSize == kOs2InfoHeaderBytes);
  d.PaletteOffset = d.HeaderSize + (masks_after ? kBitFieldMaskBytes : 0);
  d.PaletteEntries = colors;
  d.PaletteEntryBytes = entry_bytes;
  d.ColorOffset = d.PaletteOffset + colors * entry_bytes;
  d.ColorStride = Stride(d.Width, d.BitCount);
  d.MaskStride = Stride(d.Width, 1);
  d.MaskOffset = d.ColorOffset + d.ColorStride * d.Height;
  return true;
}

// The header as the BMP reader is to see it: the image's own size and depth.
void PatchHeader(uint8_t* head, const TDibLayout& d) {
  if (d.Core) {
    Put16(head + kDibCoreWidth, static_cast<uint32_t>(d.Width));
    Put16(head + kDibCoreHeight, static_cast<uint32_t>(d.Height));
    Put16(head + kDibCoreBitCount, static_cast<uint32_t>(d.BitCount));
  } else {
    Put32(head + kDibWidth, static_cast<uint32_t>(d.Width));
    Put32(head + kDibHeight, static_cast<uint32_t>(d.Height));
    Put16(head + kDibBitCount, static_cast<uint32_t>(d.BitCount));
  }
}

// ---- the mask rows, one loop per effect

void ClearMaskedAlpha(const TMaskRows& mask, TImMask& alpha) {
  for (int32_t y = 0; y < mask.Height; ++y) {
    const uint8_t* m = mask.Row(y);
    uint8_t* a = alpha.ScanLine(y);
    for (int32_t x = 0; x < mask.Width; ++x) {
      if (TMaskRows::Bit(m, x)) a[x] = 0;
    }
  }
}

void PaintMaskedColour(const TMaskRows& mask, TImBitmap& bitmap, TRGB colour) {
  for (int32_t y = 0; y < mask.Height; ++y) {
    const uint8_t* m = mask.Row(y);
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < mask.Width; ++x) {
      if (TMaskRows::Bit(m, x)) std::memcpy(p + 3 * static_cast<ptrdiff_t>(x), &colour, 3);
    }
  }
}

// A masked pixel shows the background where its colour bit is clear and
// the opposite where it is set (the screen is inverted there).
void SetMaskedBits(const TMaskRows& mask, const uint8_t* colour_rows, int64_t colour_stride, TImBitmap& bitmap,
                   bool background_white) {
  const int flip = background_white ? 1 : 0;
  for (int32_t y = 0; y < mask.Height; ++y) {
    const uint8_t* m = mask.Row(y);
    const uint8_t* stored = colour_rows + colour_stride * (mask.Height - 1 - y);
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < mask.Width; ++x) {
      if (!TMaskRows::Bit(m, x)) continue;
      const uint8_t bit = static_cast<uint8_t>(1u << (7 - (x & 7)));
      const bool white = (TMaskRows::Bit(stored, x) ? 1 : 0) != flip;
      p[x >> 3] = static_cast<uint8_t>(white ? (p[x >> 3] | bit) : (p[x >> 3] & ~bit));
    }
  }
}

// The same for 1-bit images kept in colour: the background or its inverse.
void PaintMaskedOneBit(const TMaskRows& mask, const uint8_t* colour_rows, int64_t colour_stride, TImBitmap& bitmap,
                       TRGB background) {
  const TRGB inverse{static_cast<uint8_t>(255 - background.b), static_cast<uint8_t>(255 - background.g),
                     static_cast<uint8_t>(255 - background.r)};
  for (int32_t y = 0; y < mask.Height; ++y) {
    const uint8_t* m = mask.Row(y);
    const uint8_t* stored = colour_rows + colour_stride * (mask.Height - 1 - y);
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < mask.Width; ++x) {
      if (TMaskRows::Bit(m, x)) std::memcpy(p + 3 * static_cast<ptrdiff_t>(x), TMaskRows::Bit(stored, x) ? &inverse : &background, 3);
    }
  }
}

// The two palette colours of a 1-bit image (black for entries the file lacks).
std::array<TRGB, 2> TwoColours(const std::vector<uint8_t>& data, const TDibLayout& d) {
  std::array<TRGB, 2> colours{};
  for (int64_t i = 0; i < std::min<int64_t>(d.PaletteEntries, 2); ++i) {
    const uint8_t* e = data.data() + d.PaletteOffset + i * d.PaletteEntryBytes;
    colours[static_cast<size_t>(i)] = TRGB{e[0], e[1], e[2]};
  }
  return colours;
}

// A 1-bit image whose palette is not black then white: set bits name the
// second colour. Black and white stay 1-bit (white set); other colours are
// kept, as palette indices or as colour.
bool RebuildOneBit(const uint8_t* colour_rows, const TDibLayout& d, const std::array<TRGB, 2>& colours, bool native,
                   TImBitmap& bitmap) {
  const TRGB black{}, white{255, 255, 255};
  const bool bilevel = (colours[0] == black || colours[0] == white) && (colours[1] == black || colours[1] == white);
  const TImPixelLayout format = bilevel ? im1g : native ? im8p : im24RGB;
  if (!bitmap.Allocate(d.Width, d.Height, format)) return false;
  if (format == im8p) {
    bitmap.SetPalette(colours.data(), 2);
    bitmap.SetPaletteUsed(2);
  }
  for (int32_t y = 0; y < d.Height; ++y) {
    const uint8_t* stored = colour_rows + d.ColorStride * (d.Height - 1 - y);
    uint8_t* p = bitmap.ScanLine(y);
    std::memset(p, 0, static_cast<size_t>(bitmap.RowLen()));
    if (format == im1g) {
      for (int32_t x = 0; x < d.Width; ++x) {
        if (colours[TMaskRows::Bit(stored, x) ? 1 : 0] == white) p[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else if (format == im8p) {
      for (int32_t x = 0; x < d.Width; ++x) p[x] = TMaskRows::Bit(stored, x) ? 1 : 0;
    } else {
      for (int32_t x = 0; x < d.Width; ++x) {
        std::memcpy(p + 3 * static_cast<ptrdiff_t>(x), &colours[TMaskRows::Bit(stored, x) ? 1 : 0], 3);
      }
    }
  }
  return true;
}

bool FourthBytesAllZero(const uint8_t* colour_rows, int64_t stride, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = colour_rows + stride * y;
    for (int32_t x = 0; x < width; ++x) {
      if (p[4 * static_cast<ptrdiff_t>(x) + 3] != 0) return false;
    }
  }
  return true;
}

bool AllOpaque(const TImMask& alpha) {
  for (int32_t y = 0; y < alpha.Height(); ++y) {
    const uint8_t* a = alpha.ScanLine(y);
    for (int32_t x = 0; x < alpha.Width(); ++x) {
      if (a[x] != 255) return false;
    }
  }
  return true;
}

std::unique_ptr<TImMask> OpaquePlane(int32_t width, int32_t height) {
  auto plane = std::make_unique<TImMask>();
  if (!plane->Allocate(width, height, 8)) return nullptr;
  plane->Fill(255);
  return plane;
}

void ReadBitmapImage(TStream& stream, int64_t available, const TImageRequest& request, TImBitmap& bitmap,
                     TIOParamsVals& params, std::unique_ptr<TImMask>& alpha, TCodecProgress& progress) {
  std::array<uint8_t, kDibLongestHeader> head{};
  if (available < 4 || !stream.ReadExact(head.data(), 4)) {
    progress.Abort(request.Name + " is truncated");
    return;
  }
  TDibLayout d;
  if (!ParseDibHeader(stream, available, request, head, d, progress)) return;

  // Header, palette, colour rows and mask rows are read at once, as far as
  // the file holds them; a parameters-only read stops at the palette.
  const int64_t wanted = request.ParamsOnly ? d.ColorOffset : d.MaskEnd();
  const int64_t have = std::min(wanted, available);
  if (have < (request.ParamsOnly ? d.ColorOffset : d.ColorEnd())) {
    progress.Abort(request.Name + " is truncated");
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(have));
  std::memcpy(data.data(), head.data(), d.HeaderSize);
  const int64_t rest = have - d.HeaderSize;
  if (rest > 0 && !stream.ReadExact(data.data() + d.HeaderSize, rest)) {
    progress.Abort(request.Name + " is truncated");
    return;
  }
  PatchHeader(data.data(), d);

  // The BMP reader fills a copy of the record, so that what it records of
  // bitmap files (their header form, their compression) stays as it was.
  TIOParamsVals inner(params);
  inner.ResourceData = false;
  inner.NativePixelFormat = request.Icon && params.NativePixelFormat;
  const bool unsupported_native = inner.NativePixelFormat && d.BitCount == 16;
  const bool fourth_bytes = d.BitCount == 32 && !request.IgnoreAlpha;
  std::unique_ptr<TImMask> colour_alpha;
  TBufferStream colour_part(data.data(), std::min(have, d.ColorEnd()));
  ReadBmpStream(colour_part, bitmap, 0, !fourth_bytes, colour_alpha, /*no_file_header=*/true,
                request.ParamsOnly || unsupported_native, progress, inner);

  params.Width = params.OriginalWidth = d.Width;
  params.Height = params.OriginalHeight = d.Height;
  params.SetDpiX(DpiOf(d.PelsX));
  params.SetDpiY(DpiOf(d.PelsY));
  params.SetColorMap(inner.ColorMap.data(), inner.ColorMapCount);
  SetSampleLayout(d.BitCount, params);
  if (progress.IsAborted()) {
    progress.Abort(request.Name + " could not be decoded");
    return;
  }
  if (request.ParamsOnly) return;
  if (unsupported_native) {
    progress.Abort("Unsupported pixel format");
    return;
  }
  // The mask rows below are laid over the image: it must be the size the
  // header was given.
  if (bitmap.Width() != d.Width || bitmap.Height() != d.Height ||
      (colour_alpha != nullptr && (colour_alpha->Width() != d.Width || colour_alpha->Height() != d.Height))) {
    progress.Abort(request.Name + " could not be decoded");
    return;
  }

  const bool mask_present = have >= d.MaskEnd();
  const TMaskRows mask{data.data() + d.MaskOffset, d.MaskStride, d.Width, d.Height};
  const uint8_t* colour_rows = data.data() + d.ColorOffset;
  if (d.BitCount == 1) {
    const std::array<TRGB, 2> colours = TwoColours(data, d);
    if (!(colours[0] == TRGB{} && colours[1] == TRGB{255, 255, 255}) &&
        !RebuildOneBit(colour_rows, d, colours, inner.NativePixelFormat, bitmap)) {
      progress.Abort("out of memory");
      return;
    }
  }
  bool mask_to_alpha = mask_present;
  if (d.BitCount == 32) {
    // The fourth bytes are the transparency unless every one is 0: then the
    // image was made for the mask alone.
    mask_to_alpha = mask_present && colour_alpha == nullptr &&
                    FourthBytesAllZero(colour_rows, d.ColorStride, d.Width, d.Height);
  } else if (d.BitCount <= 8 && mask_present) {
    // Masked pixels show the background where a colour shows them; a cursor
    // read with alpha keeps the palette colour there.
    const TRGB background = ColorToRGB(request.Background);
    const bool paint = request.Icon || request.IgnoreAlpha;
    if (bitmap.PixelFormat() == im1g) {
      SetMaskedBits(mask, colour_rows, d.ColorStride, bitmap, ResolveColor(request.Background) == clWhite);
    } else if (bitmap.PixelFormat() == im24RGB && d.BitCount == 1 && paint) {
      PaintMaskedOneBit(mask, colour_rows, d.ColorStride, bitmap, background);
    } else if (bitmap.PixelFormat() == im24RGB && paint) {
      PaintMaskedColour(mask, bitmap, background);
    }
  }
  if (request.IgnoreAlpha) return;
  if (colour_alpha != nullptr) {
    alpha = std::move(colour_alpha);
  } else if (mask_to_alpha) {
    alpha = OpaquePlane(d.Width, d.Height);
    if (alpha == nullptr) {
      progress.Abort("out of memory");
      return;
    }
    ClearMaskedAlpha(mask, *alpha);
  }
  if (alpha != nullptr && AllOpaque(*alpha)) alpha.reset();
  if (alpha != nullptr) {
    alpha->SetBoxToAll();
    alpha->SetFull(false);
  }
}

}  // namespace

void ReadIconImage(TStream& stream, int64_t available, const TImageRequest& request, TImBitmap& bitmap,
                   TIOParamsVals& params, std::unique_ptr<TImMask>& alpha, TCodecProgress& progress) {
  alpha.reset();
  const int64_t start = stream.Position();
  uint8_t signature[sizeof kPngSignature] = {};
  const bool png = available >= static_cast<int64_t>(sizeof signature) &&
                   stream.ReadExact(signature, sizeof signature) &&
                   std::memcmp(signature, kPngSignature, sizeof signature) == 0;
  stream.SetPosition(start);
  if (!png) {
    ReadBitmapImage(stream, available, request, bitmap, params, alpha, progress);
    return;
  }
  // The PNG reader sees only this image's window of the file.
  TSubStream window(stream, start, available);
  params.PngBackground = ColorToRGB(request.Background);
  ReadPngStream(window, bitmap, params, request.ParamsOnly, progress, request.IgnoreAlpha ? nullptr : &alpha,
                available);
  if (progress.IsAborted()) progress.Abort(request.Name + ": damaged PNG data");
}

}  // namespace tessaly::ico
