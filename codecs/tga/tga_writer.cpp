// Tessaly: the Targa writer and its run-length coder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/tga/tga.h"
#include "codecs/tga/tga_format.h"
#include "codecs/tga/tga_rle.h"
#include "raster/quantizer.h"

namespace tessaly {

using namespace tga;

namespace {

// The quantizer ignores its limit; this is the value palette writers pass.
constexpr int kQuantizerLimit = 0x7FFFFFF;
// The identifier is cut to 254 bytes because its length byte also counts the zero written after
// it, so the count stays at most 255.
constexpr int kMaxIdBytes = 254;  // the length byte counts the terminating zero too
constexpr int kMaxNameChars = 40;
// Aspect ratio and gamma are stored as a numerator over this fixed denominator, so 1.5 goes out as
// 15000/10000.
constexpr double kRatioDenominator = 10000;
// Coded rows gather until about 256 KiB are pending, or one coded row's bound if that is larger,
// before going to the stream.
constexpr int64_t kGatherBytes = 256 * 1024;

// Every write of the file passes through here; once the progress is aborted, by a failed write or
// otherwise, later Puts do nothing, so the writer can keep calling and test IsAborted once per
// row.
class TTgaOutput {
 public:
  TTgaOutput(TStream& stream, TCodecProgress& progress) : stream_(stream), progress_(progress) {}
  void Put(const void* data, int64_t count) {
    if (count > 0 && !progress_.IsAborted() && !stream_.WriteExact(data, count))
      progress_.Abort("could not write the Targa file");
  }

 private:
  TStream& stream_;
  TCodecProgress& progress_;
};

int OutputDepth(const TIOParamsVals& params, bool with_mask) {
  // One-sample images of 1, 4 or 8 bits keep their depth; every other image becomes 24-bit, or
  // 32-bit when a mask supplies alpha.
  if (params.SamplesPerPixel == 1 && (params.BitsPerSample == 1 || params.BitsPerSample == 4 || params.BitsPerSample == 8))
    return params.BitsPerSample;
  return with_mask ? 32 : 24;
}

// A ratio as numerator over 10000, kept inside the 16-bit field.
uint32_t RatioNumerator(double value) {
  // The value is truncated and clamped into 16 bits: 2.2 gives 22000, 7.0 would give 70000 and
  // becomes 65535, and zero or negative values give 0.
  const double n = std::trunc(value * kRatioDenominator);
  return n > 0 && n <= 0xFFFF ? static_cast<uint32_t>(n) : n > 0xFFFF ? 0xFFFFu : 0u;
}

void PutText(uint8_t* field, const std::string& text) {
  // At most 40 characters are copied and no terminator is added; shorter text ends in the zeros
  // the field was cleared to.
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kMaxNameChars));
}

void WriteExtensionAndFooter(TTgaOutput& out, int64_t extension_offset, const TIOParamsVals& params) {
  // The extension block starts zeroed, so every field not set below is written as zero.
  uint8_t ext[kExtensionBytes] = {};
  Put16(ext + kExtSize, kExtensionBytes);
  PutText(ext + kExtAuthor, params.TgaAuthor);
  const TTgaDateTime& d = params.TgaDate;
  const int stamp[6] = {d.Month, d.Day, d.Year, d.Hour, d.Minute, d.Second};
  for (int i = 0; i < 6; ++i) Put16(ext + kExtStamp + 2 * i, static_cast<uint32_t>(stamp[i]));
  PutText(ext + kExtJobName, params.TgaJobName);
  const TRGB key = ColorToRGB(params.TgaKeyColor);
  // The key colour fills bytes 1 to 3 of its field in red, green, blue order; byte 0 stays zero.
  ext[kExtKeyColor + 1] = key.r;
  ext[kExtKeyColor + 2] = key.g;
  ext[kExtKeyColor + 3] = key.b;
  Put16(ext + kExtAspect, RatioNumerator(params.TgaAspectRatio));
  Put16(ext + kExtAspect + 2, static_cast<uint32_t>(kRatioDenominator));
  Put16(ext + kExtGamma, RatioNumerator(params.TgaGamma));
  Put16(ext + kExtGamma + 2, static_cast<uint32_t>(kRatioDenominator));
  out.Put(ext, kExtensionBytes);

  uint8_t footer[kFooterBytes] = {};
  // extension_offset is measured from the stream position where this image began, not from the
  // stream's start.
  Put32(footer + kFooterExtensionOffset, static_cast<uint32_t>(extension_offset));
  std::memcpy(footer + kFooterSignature, kSignature, sizeof kSignature);
  out.Put(footer, kFooterBytes);
}

}  // namespace

void WriteTgaStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, const TImMask* mask,
                    TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("nothing to write");
    return;
  }
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width > 0xFFFF || height > 0xFFFF) {
    progress.Abort("image too large for Targa (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return;
  }
  // A mask whose size differs from the bitmap is ignored, so the output falls back from 32 to 24
  // bits.
  if (mask != nullptr && (mask->Width() != width || mask->Height() != height)) mask = nullptr;
  const int64_t start = stream.Position();
  const int depth = OutputDepth(params, mask != nullptr);
  const bool grey = depth == 8 && params.TgaGrayscale;
  // Depths 1, 4 and 32 are always written uncompressed, and params is changed so the caller sees
  // that choice.
  if (depth == 1 || depth == 4 || depth == 32) params.TgaCompressed = false;
  const bool rle = params.TgaCompressed;

  // The rows' source: im1g for depth 1, 24-bit rows otherwise.
  const TImBitmap* source = &bitmap;
  TImBitmap converted;
  std::unique_ptr<TImBitmap> reduced;
  if (depth == 1) {
    if (bitmap.PixelFormat() != im1g) {
      TRGB dark, bright;
      // For 1-bit output a two-colour reduction is tried first; only when it returns null is the
      // bitmap converted to im1g directly.
      reduced = ReduceToTwoColors(bitmap, dark, bright);
      if (reduced != nullptr) {
        source = reduced.get();
      } else {
        converted.Assign(bitmap);
        converted.ConvertToPixelFormat(im1g);
        source = &converted;
      }
    }
  } else if (bitmap.PixelFormat() != im24RGB) {
    converted.Assign(bitmap);
    converted.ConvertToPixelFormat(im24RGB);
    source = &converted;
  }
  if (source->IsEmpty()) {
    progress.Abort("could not convert the image for Targa");
    return;
  }

  const int colours = depth == 4 ? 16 : depth == 8 ? 256 : 0;
  // Depths without a palette still get one entry, because std::max keeps the vector from being
  // empty.
  std::vector<TRGB> palette(static_cast<size_t>(std::max(colours, 1)), TRGB{});
  std::unique_ptr<TImQuantizer> quantizer;
  if (colours > 0) {
    quantizer = std::make_unique<TImQuantizer>(*source, colours, palette.data(), kQuantizerLimit);
    params.SetColorMap(palette.data(), colours);
  }
  // Grey 8-bit output quantizes to a palette but writes no colour map, since its pixels carry grey
  // levels instead of indices.
  const bool with_map = colours > 0 && !grey;

  uint8_t h[kHeaderBytes] = {};
  const std::string id = params.TgaImageId.substr(0, kMaxIdBytes);
  h[kIdLength] = static_cast<uint8_t>(id.size() + 1);
  h[kColorMapType] = with_map ? 1 : 0;
  // The 1-bit depth and grey output use the grey type; 4-bit and colour-mapped 8-bit use the
  // colour-mapped type, and RLE adds its offset to any of them.
  uint8_t type = depth == 24 || depth == 32 ? kTypeTrueColor : depth == 1 || grey ? kTypeGrey : kTypeColorMapped;
  if (rle) type += kTypeRle;
  h[kImageType] = type;
  if (colours > 0) {
    Put16(h + kMapLength, static_cast<uint32_t>(colours));
    h[kMapEntrySize] = 24;
  }
  Put16(h + kXOrigin, static_cast<uint32_t>(params.TgaXPos));
  Put16(h + kYOrigin, static_cast<uint32_t>(params.TgaYPos));
  Put16(h + kWidth, static_cast<uint32_t>(width));
  Put16(h + kHeight, static_cast<uint32_t>(height));
  h[kPixelDepth] = static_cast<uint8_t>(depth);
  // Rows are written top to bottom, and 32-bit output declares 8 attribute bits for its alpha.
  h[kDescriptor] = static_cast<uint8_t>(kDescriptorTopDown | (depth == 32 ? 8 : 0));

  TTgaOutput out(stream, progress);
  out.Put(h, kHeaderBytes);
  std::vector<uint8_t> id_field(id.begin(), id.end());
  id_field.push_back(0);
  out.Put(id_field.data(), static_cast<int64_t>(id_field.size()));
  if (with_map) {
    std::vector<uint8_t> map;
    for (const TRGB& c : palette) map.insert(map.end(), {c.b, c.g, c.r});
    out.Put(map.data(), static_cast<int64_t>(map.size()));
  }

  // Grey output stores the grey level of each palette colour.
  std::array<uint8_t, 256> level{};
  // For colour-mapped output the level is the index itself; for grey output it is the grey of that
  // palette colour.
  for (int i = 0; i < colours; ++i) level[i] = static_cast<uint8_t>(grey ? GreyOf(palette[i]) : i);

  const int pixel_bytes = depth == 32 ? 4 : depth == 24 ? 3 : 1;
  // Packed depths round up: 10 pixels at depth 1 take 2 bytes, 5 pixels at depth 4 take 3.
  const int64_t row_bytes = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : int64_t{width} * pixel_bytes;
  // 24-bit rows need no buffer, since the source scanline is used as it stands.
  std::vector<uint8_t> row(depth == 24 ? 0 : static_cast<size_t>(row_bytes), 0);
  // Coded rows gather in one buffer and go out together: one large write
  // costs the stream less than thousands of small ones.
  const int64_t row_bound = TgaEncodedBound(width, pixel_bytes);
  const int64_t flush_at = std::max<int64_t>(kGatherBytes, row_bound);
  // Before a row is coded, packed_len is below flush_at, and one row adds at most row_bound, so
  // flush_at plus row_bound never overflows.
  std::vector<uint8_t> packed(rle ? static_cast<size_t>(flush_at + row_bound) : 0);
  int64_t packed_len = 0;
  progress.PercentPerUnit = 100.0 / height;
  progress.Counter = 0;
  for (int32_t y = 0; y < height && !progress.IsAborted(); ++y) {
    const uint8_t* src = source->ScanLine(y);
    switch (depth) {
      case 1:
        std::memcpy(row.data(), src, static_cast<size_t>(row_bytes));
        break;
      case 4:
        std::fill(row.begin(), row.end(), uint8_t{0});
        for (int32_t x = 0; x < width; ++x) {
          int index = quantizer->IndexOfColor(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
          if (index < 0 || index >= colours) index = 0;
          // Even pixels take the high nibble and odd pixels the low one; an index out of range
          // becomes 0.
          row[x / 2] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) {
          const int index = quantizer->IndexOfColor(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
          row[x] = index >= 0 && index < colours ? level[index] : level[0];
        }
        break;
      case 24:
        break;  // coded or written straight from the bitmap's row
      case 32:
        for (int32_t x = 0; x < width; ++x) std::memcpy(&row[4 * static_cast<size_t>(x)], src + 3 * x, 3);
        // Depth 32 is chosen only when a mask is present, so mask is non-null here; 8-bit masks
        // are read by scanline, others pixel by pixel.
        if (mask->BitsPerPixel() == 8) {
          const uint8_t* a = mask->ScanLine(y);
          for (int32_t x = 0; x < width; ++x) row[4 * static_cast<size_t>(x) + 3] = a[x];
        } else {
          for (int32_t x = 0; x < width; ++x) row[4 * static_cast<size_t>(x) + 3] = static_cast<uint8_t>(mask->GetPixel(x, y));
        }
        break;
    }
    const uint8_t* values = depth == 24 ? src : row.data();
    if (rle) {
      EncodeTgaRow(values, width, pixel_bytes, packed.data(), packed_len,
                   depth == 24 && y + 1 < height ? source->ScanLine(y + 1) : nullptr);
      // The last row always flushes, so nothing coded is left behind in the buffer.
      if (packed_len >= flush_at || y + 1 == height) {
        out.Put(packed.data(), packed_len);
        packed_len = 0;
      }
    } else {
      out.Put(values, row_bytes);
    }
    ++progress.Counter;
    progress.Report(progress.Counter);
  }
  // An aborted write stops here, with no extension or footer after the partial data.
  if (progress.IsAborted()) return;
  WriteExtensionAndFooter(out, stream.Position() - start, params);
}

}  // namespace tessaly
