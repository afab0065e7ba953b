// Tessaly: the BMP writer and the two-colour reduction shared with GIF.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/bmp/bmp_format.h"
#include "codecs/bmp/bmp_rle.h"
#include "raster/quantizer.h"

namespace tessaly {

using namespace bmp;

namespace {

// The quantizer ignores its limit; this is the value palette writers pass.
constexpr int kQuantizerLimit = 0x7FFFFFF;

// Weights of 21, 71 and 8 percent, rounded: pure red gives 54 and pure green gives 181. The value
// only orders the two colours of a reduction.
int Luminance(TRGB c) { return static_cast<int>(std::nearbyint((21.0 * c.r + 71.0 * c.g + 8.0 * c.b) / 100.0)); }

// Pixels as colours, read straight from the row for 24-bit images.
class TColorReader {
 public:
  // Rows of im24RGB are read byte by byte, and any other layout goes through PixelAsRGB for each
  // pixel. Row must be called before At.
  explicit TColorReader(const TImBitmap& bitmap) : bitmap_(bitmap), direct_(bitmap.PixelFormat() == im24RGB) {}
  void Row(int32_t y) { row_ = bitmap_.ScanLine(y), y_ = y; }
  TRGB At(int32_t x) const {
    if (!direct_) return bitmap_.PixelAsRGB(x, y_);
    const uint8_t* p = row_ + 3 * static_cast<ptrdiff_t>(x);
    return TRGB{p[0], p[1], p[2]};
  }

 private:
  const TImBitmap& bitmap_;
  bool direct_;
  const uint8_t* row_ = nullptr;
  int32_t y_ = 0;
};

// Every write goes through here: a short one sets Aborted, after which the
// row loop stops and the headers are left as placeholders.
class TBmpOutput {
 public:
  TBmpOutput(TStream& stream, TCodecProgress& progress) : stream_(stream), progress_(progress) {}
  void Put(const void* data, size_t count) {
    // A count of 0 writes nothing. A short write aborts, but later Puts still try to write.
    if (count > 0 && !stream_.WriteExact(data, static_cast<int64_t>(count))) {
      progress_.Abort("could not write the whole BMP file");
    }
  }
  void Put(const std::vector<uint8_t>& bytes) { Put(bytes.data(), bytes.size()); }

 private:
  TStream& stream_;
  TCodecProgress& progress_;
};

class TRowReporter {
 public:
  TRowReporter(TCodecProgress& progress, int32_t height, bool every_row)
      : progress_(progress), every_row_(every_row) {
    // Progress is counted in rows, so each row is worth 100 / height percent.
    progress_.PercentPerUnit = 100.0 / height;
  }
  /// Reports before a row; false when the loop is to stop.
  bool Before(int32_t rows_written) {
    // With height 200, 50 written rows give 25 percent. Without every_row a report is sent only
    // when the percent changes. A false return after an abort ends the caller's row loop.
    const int percent = static_cast<int>(std::trunc(rows_written * progress_.PercentPerUnit));
    if ((every_row_ || percent != last_) && progress_.OnProgress) progress_.OnProgress(progress_.Sender, percent);
    last_ = percent;
    return !progress_.IsAborted();
  }

 private:
  TCodecProgress& progress_;
  bool every_row_;
  int last_ = -1;
};

// A BitsPerSample of 1 or 4 is kept as it is. Otherwise one sample gives 8 bits, and several
// samples give 32 bits with an alpha channel or 24 bits without one.
int OutputDepth(const TImBitmap& bitmap, const TIOParamsVals& params) {
  if (params.BitsPerSample == 1 || params.BitsPerSample == 4) return params.BitsPerSample;
  if (params.SamplesPerPixel == 1) return 8;
  return bitmap.HasAlphaChannel() ? 32 : 24;
}

// Each entry is written as blue, green, red, plus a zero byte unless three_bytes is set for the
// 12-byte header.
void PutPalette(TBmpOutput& out, const std::vector<TRGB>& palette, bool three_bytes) {
  std::vector<uint8_t> raw;
  for (const TRGB& c : palette) {
    raw.insert(raw.end(), {c.b, c.g, c.r});
    if (!three_bytes) raw.push_back(0);
  }
  out.Put(raw);
}

// The pixels of a 4- or 8-bit file as one index per pixel and the palette.
struct TIndexSource {
  const TImBitmap* bitmap = nullptr;  // what the indices are taken from
  TImBitmap converted;                // a 24-bit copy when one is needed
  std::unique_ptr<TImQuantizer> quantizer;
  std::vector<TRGB> palette;
  bool own_indices = false;

  // Sizes the palette to colors entries. A palette bitmap whose indices all fit keeps both its
  // indices and its palette. Any other bitmap gets a quantizer over a 24-bit or grey copy. Prepare
  // must run before Row.
  void Prepare(const TImBitmap& source, int colors) {
    palette.assign(static_cast<size_t>(colors), TRGB{});
    bitmap = &source;
    if (source.PixelFormat() == im8p && FitsIndices(source, colors)) {
      // The bitmap's own palette, as it is: a grey palette that is not the
      // plain ramp would otherwise be replaced by the ramp under the indices.
      for (int i = 0; i < colors && i < source.PaletteLength(); ++i) palette[i] = source.PaletteColor(i);
      own_indices = true;
      return;
    }
    const TImPixelLayout f = source.PixelFormat();
    if (f != im24RGB && f != im8g) {
      // The quantizer knows colour images only as 24-bit rows.
      converted.Assign(source);
      converted.ConvertToPixelFormat(im24RGB);
      bitmap = &converted;
    }
    quantizer = std::make_unique<TImQuantizer>(*bitmap, colors, palette.data(), kQuantizerLimit);
  }

  // Scans every pixel byte, and any index of colors or more rejects the bitmap; for example, index
  // 16 does not fit a 16-colour write.
  static bool FitsIndices(const TImBitmap& b, int colors) {
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* row = b.ScanLine(y);
      for (int32_t x = 0; x < b.Width(); ++x) {
        if (row[x] >= colors) return false;
      }
    }
    return true;
  }

  void Row(int32_t y, std::vector<uint8_t>& indices) const {
    const int32_t width = bitmap->Width();
    if (own_indices) {
      std::memcpy(indices.data(), bitmap->ScanLine(y), static_cast<size_t>(width));
      return;
    }
    TColorReader reader(*bitmap);
    reader.Row(y);
    const int limit = static_cast<int>(palette.size());
    for (int32_t x = 0; x < width; ++x) {
      const int index = quantizer->IndexOfColor(reader.At(x));
      // An index from the quantizer outside the palette is written as 0.
      indices[x] = static_cast<uint8_t>(index >= 0 && index < limit ? index : 0);
    }
  }
};

}  // namespace

// Gives a 1-bit bitmap only when the image holds exactly two distinct colours. It returns nullptr
// for an empty image, one colour, three or more colours, or a failed allocation. first and second
// change only on success.
std::unique_ptr<TImBitmap> ReduceToTwoColors(const TImBitmap& bitmap, TRGB& first, TRGB& second) {
  if (bitmap.IsEmpty()) return nullptr;
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  TColorReader reader(bitmap);
  TRGB colors[2];
  int found = 0;
  bool more = false;
  // The scan stops after the row in which a third colour appears, because only the outer loop
  // checks more.
  for (int32_t y = 0; y < height && !more; ++y) {
    reader.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const TRGB c = reader.At(x);
      if (found == 0) {
        colors[found++] = c;
      } else if (!(c == colors[0]) && !(found == 2 && c == colors[1])) {
        if (found == 2) {
          more = true;
        } else {
          colors[found++] = c;
        }
      }
    }
  }
  if (more || found != 2) return nullptr;
  auto result = std::make_unique<TImBitmap>();
  if (!result->Allocate(width, height, im1g)) return nullptr;
  // Bit 0 is always the darker colour.
  const bool swap = Luminance(colors[1]) < Luminance(colors[0]);
  for (int32_t y = 0; y < height; ++y) {
    reader.Row(y);
    uint8_t* row = result->ScanLine(y);
    std::memset(row, 0, static_cast<size_t>(result->RowLen()));
    for (int32_t x = 0; x < width; ++x) {
      // A bit is 1 where the pixel is the brighter colour: a mismatch with colors[0], flipped by
      // swap. Bits fill from the high end, so x 9 sets 0x40 in byte 1.
      if (!(reader.At(x) == colors[0]) != swap) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  // Palette index 0 is the darker colour and index 1 the brighter.
  first = colors[swap ? 1 : 0];
  second = colors[swap ? 0 : 1];
  return result;
}

// Writes the file header and info header with sizes left open, then the palette and the rows from
// the bottom up. It then seeks back to rewrite both headers with the final sizes, so the stream
// must allow SetPosition.
void WriteBmpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool write_alpha,
                    TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("no image to write");
    return;
  }
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  const int64_t start = stream.Position();
  const int bits = OutputDepth(bitmap, params);
  // The 12-byte header holds 16-bit sizes; a larger image takes the 40-byte one.
  const bool core = params.BmpVersion == 2 && width <= 0xFFFF && height <= 0xFFFF;
  const int header_bytes = core ? kCoreHeaderBytes : params.BmpVersion == 3 ? kOs2InfoHeaderBytes : kInfoHeaderBytes;
  // Run-length coding is used only with the 40-byte headers and only for 4 or 8 bits.
  const bool run_length = params.BmpVersion != 2 && params.BmpCompression == 1 && (bits == 4 || bits == 8);
  const uint32_t compression = run_length ? (bits == 4 ? kCompressRle4 : kCompressRle8) : kCompressNone;

  TBmpOutput out(stream, progress);
  uint8_t file_header[kFileHeaderBytes] = {};
  Put16(file_header + kFileType, kTypeBM);
  // Only the type is filled in now; the file size and pixel offset are set once the pixels are
  // written.
  out.Put(file_header, sizeof file_header);

  // The array is sized to kOs2InfoHeaderBytes, and only the first header_bytes bytes are written.
  uint8_t info[kOs2InfoHeaderBytes] = {};
  Put32(info + kInfoSize, static_cast<uint32_t>(header_bytes));
  if (core) {
    Put16(info + kCoreWidth, static_cast<uint32_t>(width));
    Put16(info + kCoreHeight, static_cast<uint32_t>(height));
    Put16(info + kCorePlanes, 1);
  } else {
    Put32(info + kInfoWidth, static_cast<uint32_t>(width));
    Put32(info + kInfoHeight, static_cast<uint32_t>(height));
    Put16(info + kInfoPlanes, 1);
    Put32(info + kInfoCompression, compression);
    // Dots per inch become pixels per metre: 72 dpi gives 72 / 2.54 * 100 = 2834.6, rounded to
    // 2835.
    Put32(info + kInfoXPelsPerMeter, static_cast<uint32_t>(std::nearbyint(params.DpiX / 2.54 * 100)));
    Put32(info + kInfoYPelsPerMeter, static_cast<uint32_t>(std::nearbyint(params.DpiY / 2.54 * 100)));
    // Palette depths record 2^bits colours used, and 24 and 32 bits record 0.
    Put32(info + kInfoClrUsed, bits <= 8 ? 1u << bits : 0u);
    Put32(info + kInfoClrImportant, bits == 32 ? 1u : 1u << bits);
  }
  out.Put(info, static_cast<size_t>(header_bytes));

  const int64_t stride = Stride(width, bits);
  // The row is zeroed once. Each later fill writes only pixel bytes, so the stride padding stays
  // 0.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  // Reports go out for every row at 4 and 8 bits, and only on a change of percent otherwise.
  TRowReporter rows(progress, height, bits <= 8 && bits != 1);
  int64_t pixel_start = 0;

  if (bits == 4 || bits == 8) {
    TImBitmap as_colour;
    const TImBitmap* source = &bitmap;
    if (bitmap.PixelFormat() == im1g) {
      as_colour.Assign(bitmap);
      as_colour.ConvertToPixelFormat(im24RGB);
      source = &as_colour;
    }
    TIndexSource indices_of;
    indices_of.Prepare(*source, 1 << bits);
    // The palette written is also stored as the parameters' colour map.
    params.SetColorMap(indices_of.palette.data(), static_cast<int>(indices_of.palette.size()));
    PutPalette(out, indices_of.palette, core);
    // The pixel data starts after the palette; the file header's offset is taken from this
    // position.
    pixel_start = stream.Position();
    std::vector<uint8_t> indices(static_cast<size_t>(width));
    std::vector<uint8_t> encoded;
    for (int32_t i = 0; i < height && rows.Before(i); ++i) {
      // Rows go out from the bottom: i 0 writes row height - 1.
      indices_of.Row(height - 1 - i, indices);
      if (run_length) {
        encoded.clear();
        EncodeRleRow(indices.data(), width, bits == 4, encoded);
        // The last row's end-of-line pair is followed by the end-of-bitmap pair.
        if (i == height - 1) encoded.insert(encoded.end(), {0, kRleEndOfBitmap});
        out.Put(encoded);
      } else {
        if (bits == 8) {
          std::memcpy(row.data(), indices.data(), indices.size());
        } else {
          std::fill(row.begin(), row.end(), uint8_t{0});
          for (int32_t x = 0; x < width; ++x) {
            // Even x fills the high nibble and odd x the low one, so x 3 goes to the low nibble of
            // row[1].
            row[x / 2] |= static_cast<uint8_t>((x & 1) ? indices[x] & 15 : indices[x] << 4);
          }
        }
        out.Put(row);
      }
    }
  } else if (bits == 1) {
    const TImBitmap* source = &bitmap;
    std::unique_ptr<TImBitmap> reduced;
    TImBitmap grey;
    std::vector<TRGB> palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (bitmap.PixelFormat() != im1g) {
      // An image of exactly two colours keeps them as its palette, darker first. Any other image
      // is converted to im1g under a black and white palette.
      reduced = ReduceToTwoColors(bitmap, palette[0], palette[1]);
      if (reduced != nullptr) {
        source = reduced.get();
      } else {
        grey.Assign(bitmap);
        grey.ConvertToPixelFormat(im1g);
        source = &grey;
      }
    }
    params.SetColorMap(palette.data(), 2);
    PutPalette(out, palette, core);
    pixel_start = stream.Position();
    // At most stride bytes are copied from each source row, and the rest of the row stays 0.
    const size_t copied = static_cast<size_t>(std::min<int64_t>(stride, source->RowLen()));
    for (int32_t i = 0; i < height && rows.Before(i); ++i) {
      std::memcpy(row.data(), source->ScanLine(height - 1 - i), copied);
      out.Put(row);
    }
  } else {
    TImBitmap as_colour;
    const TImBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != im24RGB) {
      // Rows are written as blue, green, red: any other layout goes through a copy.
      as_colour.Assign(bitmap);
      as_colour.ConvertToPixelFormat(im24RGB);
      source = &as_colour;
    }
    const TImBitmap* alpha = write_alpha ? bitmap.ExistingAlphaChannel() : nullptr;
    // An alpha plane of another size is ignored, and every pixel is then written with alpha 255.
    if (alpha != nullptr && (alpha->Width() != width || alpha->Height() != height)) alpha = nullptr;
    pixel_start = stream.Position();
    for (int32_t i = 0; i < height && rows.Before(i); ++i) {
      const int32_t y = height - 1 - i;
      const uint8_t* src = source->ScanLine(y);
      if (bits == 24) {
        std::memcpy(row.data(), src, static_cast<size_t>(width) * 3);
      } else {
        const uint8_t* a = alpha != nullptr ? alpha->ScanLine(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
          // Each pixel's three colour bytes are copied and followed by its alpha byte: x 2 fills
          // bytes 8 to 10 and puts alpha at byte 11.
          std::memcpy(row.data() + 4 * static_cast<ptrdiff_t>(x), src + 3 * static_cast<ptrdiff_t>(x), 3);
          row[4 * static_cast<size_t>(x) + 3] = a != nullptr ? a[x] : 255;
        }
      }
      out.Put(row);
    }
  }

  // After an abort the headers keep their placeholder sizes.
  if (progress.IsAborted()) return;
  const int64_t end = stream.Position();
  // Sizes and offsets are measured from start, so a file written at a nonzero stream position is
  // still self-consistent.
  Put32(file_header + kFileSize, static_cast<uint32_t>(end - start));
  Put32(file_header + kFilePixelOffset, static_cast<uint32_t>(pixel_start - start));
  if (core) {
    Put16(info + kCoreBitCount, static_cast<uint32_t>(bits));
  } else {
    Put16(info + kInfoBitCount, static_cast<uint32_t>(bits));
    Put32(info + kInfoImageSize, static_cast<uint32_t>(end - pixel_start));
  }
  // Rewrites both headers in place, then returns to the end so that the stream is left after the
  // pixel data.
  stream.SetPosition(start);
  out.Put(file_header, sizeof file_header);
  out.Put(info, static_cast<size_t>(header_bytes));
  stream.SetPosition(end);
}

}  // namespace tessaly
