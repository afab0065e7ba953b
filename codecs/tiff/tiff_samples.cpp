// Tessaly: turning TIFF sample rows into bitmap pixels, one loop per sample
// layout chosen once per image.
#include <cstring>
#include <vector>

#include "codecs/tiff/tiff_image.h"
#include "codecs/tiff/tiff_rows.h"
#include "raster/color_space.h"

namespace tessaly::tiff {

// MakeSampleConverter fills one of these per image, and ConvertSamples reads its flags to prepare
// each row before calling fn. The mutable vectors are reused between rows, so one converter serves
// one conversion at a time.
struct TSampleConverter {
  using Fn = void (*)(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count);
  Fn fn = nullptr;
  int samples = 1;
  int bits = 8;
  bool unpack = false;     // samples of 1..7 bits are widened to bytes first
  int widen_bits = 0;      // samples of other sizes up to 16 bits, scaled to bytes first
  bool bilevel = false;    // im1g target: bits copied
  bool invert_bits = false;
  // hi is 0 for big-endian files and 1 for little-endian ones.
  int hi = 0;              // byte of a 16-bit sample that holds its high half
  int alpha_sample = -1;
  bool invert_alpha = false;
  // grey_shift is the right shift from a 16-bit grey sample to a byte: 8 normally, 4 for 12-bit
  // data.
  int grey_shift = 8;
  bool white_is_zero = false;
  int ycbcr_h = 1;
  int out_bytes = 3;       // bytes per target pixel
  // lut maps grey samples of up to 8 bits to bytes, already scaled and inverted for WhiteIsZero;
  // palette holds at most the first 256 colour map entries.
  uint8_t lut[256] = {};
  TRGB palette[256] = {};
  mutable std::vector<uint8_t> scratch;
  mutable std::vector<TCMYK> cmyk;
  mutable std::vector<uint8_t> bits_row;
};

// The deleter is defined here, where TSampleConverter is a complete type.
void TSampleConverterDeleter::operator()(TSampleConverter* c) const { delete c; }

namespace {

// No alpha is written without a mask row or an alpha sample. For 16-bit data (step 2), at selects
// the high byte, so alpha keeps the top 8 bits. For example 4 little-endian samples with alpha as
// sample 3 give at = 7, read at x * 8 + 7.
inline void PutAlpha(const TSampleConverter& c, const uint8_t* in, uint8_t* alpha, int32_t count, int step) {
  if (alpha == nullptr || c.alpha_sample < 0) return;
  const int64_t s = c.samples;
  const int at = c.alpha_sample * step + (step == 2 ? c.hi : 0);
  if (c.invert_alpha) {
    for (int32_t x = 0; x < count; ++x) alpha[x] = static_cast<uint8_t>(255 - in[x * s * step + at]);
  } else {
    for (int32_t x = 0; x < count; ++x) alpha[x] = in[x * s * step + at];
  }
}

// Pixels are written in B, G, R order. Samples past the third are skipped by the stride.
void Rgb8(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  // The three-sample path returns without writing any alpha.
  if (s == 3) {
    for (int32_t x = 0; x < count; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  const uint8_t* p = in;
  for (int32_t x = 0; x < count; ++x, p += s, out += 3) {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  }
  PutAlpha(c, in, alpha, count, 1);
}

void Rgb16To24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples * 2;
  // Starting at hi makes p[0], p[2] and p[4] the high bytes of R, G and B, so only the top 8 bits
  // survive.
  const uint8_t* p = in + c.hi;
  for (int32_t x = 0; x < count; ++x, p += s, out += 3) {
    out[0] = p[4];
    out[1] = p[2];
    out[2] = p[0];
  }
  PutAlpha(c, in, alpha, count, 2);
}

void Rgb16To48(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples * 2;
  // Each output sample is written low byte first, in R, G, B order; no alpha is produced.
  const int lo = 1 - c.hi;
  for (int32_t x = 0; x < count; ++x, in += s, out += 6) {
    for (int k = 0; k < 3; ++k) {
      out[2 * k] = in[2 * k + lo];
      out[2 * k + 1] = in[2 * k + c.hi];
    }
  }
  (void)alpha;
}

// Grey and palette samples of one byte each (after unpacking).
void GreyTo24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  const uint8_t* p = in;
  // Samples arrive one per byte after unpacking, and the lut value is repeated in all three
  // channels.
  for (int32_t x = 0; x < count; ++x, p += s, out += 3) out[0] = out[1] = out[2] = c.lut[*p];
  PutAlpha(c, in, alpha, count, 1);
}

void GreyTo8(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  const uint8_t* p = in;
  for (int32_t x = 0; x < count; ++x, p += s) out[x] = c.lut[*p];
  PutAlpha(c, in, alpha, count, 1);
}

void Grey16To24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples * 2;
  const int lo = 1 - c.hi;
  for (int32_t x = 0; x < count; ++x, in += s, out += 3) {
    // The value is inverted for WhiteIsZero, then shifted and clamped. With 12-bit data (shift 4),
    // 0x0FFF gives 255, and anything above 4095 clamps to 255.
    int v = in[c.hi] << 8 | in[lo];
    if (c.white_is_zero) v = 65535 - v;
    v >>= c.grey_shift;
    out[0] = out[1] = out[2] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  (void)alpha;
}

void Grey16To16(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples * 2;
  const int lo = 1 - c.hi;
  // XOR with 0xFF on both bytes equals 65535 - v.
  const uint8_t flip = c.white_is_zero ? 0xFF : 0x00;
  for (int32_t x = 0; x < count; ++x, in += s, out += 2) {
    // The output is little-endian whatever the file's byte order.
    out[0] = in[lo] ^ flip;
    out[1] = in[c.hi] ^ flip;
  }
  (void)alpha;
}

void PaletteTo24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  const uint8_t* p = in;
  for (int32_t x = 0; x < count; ++x, p += s, out += 3) {
    // Indexes beyond the copied colour map hit zero-initialised entries, so they come out black.
    const TRGB& e = c.palette[*p];
    out[0] = e.b;
    out[1] = e.g;
    out[2] = e.r;
  }
  PutAlpha(c, in, alpha, count, 1);
}

void PaletteTo8(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  const uint8_t* p = in;
  // Indexes are copied unchanged; the colour map is not applied on this path.
  for (int32_t x = 0; x < count; ++x, p += s) out[x] = *p;
  PutAlpha(c, in, alpha, count, 1);
}

void CmykTo24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  // The CMYK buffer is resized to the row on every call before CMYKToRGBRow converts it into out.
  c.cmyk.resize(static_cast<size_t>(count));
  const int s = c.samples * (c.bits == 16 ? 2 : 1);
  const uint8_t* p = in + (c.bits == 16 ? c.hi : 0);
  const int step = c.bits == 16 ? 2 : 1;
  // For 16-bit data p starts at hi and moves in steps of 2, so only each sample's high byte is
  // used.
  for (int32_t x = 0; x < count; ++x, p += s) {
    // The file holds ink amounts; the stored form holds their complements.
    c.cmyk[x] = TCMYK{static_cast<uint8_t>(255 - p[0]), static_cast<uint8_t>(255 - p[step]),
                      static_cast<uint8_t>(255 - p[2 * step]), static_cast<uint8_t>(255 - p[3 * step])};
  }
  CMYKToRGBRow(c.cmyk.data(), reinterpret_cast<TRGB*>(out), count);
  PutAlpha(c, in, alpha, count, step);
}

void CmykToCmyk(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples * (c.bits == 16 ? 2 : 1);
  const uint8_t* p = in + (c.bits == 16 ? c.hi : 0);
  const int step = c.bits == 16 ? 2 : 1;
  for (int32_t x = 0; x < count; ++x, p += s, out += 4) {
    out[0] = static_cast<uint8_t>(255 - p[0]);
    out[1] = static_cast<uint8_t>(255 - p[step]);
    out[2] = static_cast<uint8_t>(255 - p[2 * step]);
    out[3] = static_cast<uint8_t>(255 - p[3 * step]);
  }
  PutAlpha(c, in, alpha, count, step);
}

void LabTo24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t* alpha, int32_t count) {
  const int s = c.samples;
  const uint8_t* p = in;
  for (int32_t x = 0; x < count; ++x, p += s, out += 3) {
    // The a* and b* bytes are read as signed, so 0x80 becomes -128.
    const TRGB rgb = CIELabToRGB(TCIELab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])});
    out[0] = rgb.b;
    out[1] = rgb.g;
    out[2] = rgb.r;
  }
  PutAlpha(c, in, alpha, count, 1);
}

// Truncation comes before clamping, so 255.9 gives 255, -0.5 gives 0 and 300 gives 255.
inline uint8_t Clamp255(double v) {
  const int i = static_cast<int>(v);  // toward zero
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Blocks of h luma samples followed by Cb and Cr, for one row of blocks.
void YCbCrTo24(const TSampleConverter& c, const uint8_t* in, uint8_t* out, uint8_t*, int32_t count) {
  const int h = c.ycbcr_h;
  for (int32_t x = 0; x < count; x += h, in += h + 2) {
    const double cb = in[h] - 128.0;
    const double cr = in[h + 1] - 128.0;
    for (int k = 0; k < h && x + k < count; ++k, out += 3) {
      const double y = in[k];
      out[2] = Clamp255(y + 1.402 * cr);
      out[1] = Clamp255(y - 0.34414 * cb - 0.71414 * cr);
      out[0] = Clamp255(y + 1.772 * cb);
    }
  }
}

}  // namespace

void ConvertYCbCrBlocks(const uint8_t* blocks, int h, int v, TImBitmap& bitmap, int32_t y, int32_t rows) {
  const int32_t width = bitmap.Width();
  // A block holds h x v luma values then Cb and Cr. With h = v = 2 it is Y00 Y01 Y10 Y11 Cb Cr,
  // and scanline y + 1 uses bytes 2 and 3.
  const int block = h * v + 2;
  // At most v scanlines are written, fewer when rows is smaller.
  for (int j = 0; j < rows && j < v; ++j) {
    uint8_t* out = bitmap.ScanLine(y + j);
    const uint8_t* in = blocks;
    for (int32_t x = 0; x < width; x += h, in += block) {
      const double cb = in[h * v] - 128.0;
      const double cr = in[h * v + 1] - 128.0;
      for (int k = 0; k < h && x + k < width; ++k, out += 3) {
        const double luma = in[j * h + k];
        out[2] = Clamp255(luma + 1.402 * cr);
        out[1] = Clamp255(luma - 0.34414 * cb - 0.71414 * cr);
        out[0] = Clamp255(luma + 1.772 * cb);
      }
    }
  }
}

// Samples of any size up to 16 bits, most significant bits first, each
// scaled to a byte.
void WidenSamples(const uint8_t* packed, uint8_t* out, int64_t count, int bits) {
  const uint32_t max = (1u << bits) - 1;
  int64_t bit = 0;
  for (int64_t i = 0; i < count; ++i, bit += bits) {
    const int64_t byte = bit >> 3;
    const int skip = static_cast<int>(bit & 7);
    const int need = skip + bits;  // at most 23 bits: three bytes
    uint32_t v = packed[byte];
    // Further bytes are read only when the sample reaches into them.
    if (need > 8) v = (v << 8) | packed[byte + 1];
    if (need > 16) v = (v << 8) | packed[byte + 2];
    const int have = need > 16 ? 24 : need > 8 ? 16 : 8;
    v = (v >> (have - need)) & max;
    // Scaling rounds to nearest: with 12 bits, 4095 gives 255 and 2048 gives (522240 + 2047) /
    // 4095 = 128.
    out[i] = static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
}

// Unsupported combinations of photometric, bits, samples and target return nullptr.
TSampleConverterPtr MakeSampleConverter(const TImageLayout& layout, bool big_endian, bool ccitt) {
  TSampleConverterPtr c(new TSampleConverter);
  c->samples = layout.samples;
  c->bits = layout.bits;
  c->hi = big_endian ? 0 : 1;
  c->alpha_sample = layout.alpha_sample;
  c->invert_alpha = layout.invert_palette_alpha;
  c->out_bytes = kBitsPerPixel[layout.target] / 8;
  const int ph = layout.photometric;
  const int bits = layout.bits;
  const int spp = layout.samples;
  const TImPixelLayout t = layout.target;
  c->white_is_zero = ph == kWhiteIsZero;

  if (t == im1g) {
    if (spp != 1 || bits != 1) return nullptr;
    c->bilevel = true;
    // For CCITT data BlackIsZero bits are inverted; for other data WhiteIsZero bits are.
    c->invert_bits = ccitt ? ph == kBlackIsZero : ph == kWhiteIsZero;
    return c;
  }
  c->unpack = bits < 8;
  // Colour and grey samples of sizes other than 8 and 16 bits (and small
  // grey ones, which keep their own scaling table) are scaled to bytes first.
  const bool grey_layout = ph == kWhiteIsZero || ph == kBlackIsZero;
  // Colour and grey samples of sizes other than 8 or 16 bits, up to 16 and aimed at im24RGB or
  // im8g, take this path. The recursion builds an 8-bit converter and marks it to widen first, so
  // 12-bit RGB ends as Rgb8 with widen_bits 12. The recursion stops because the inner layout has 8
  // bits.
  if (bits != 8 && bits != 16 && bits <= 16 && ph != kPalette && !(grey_layout && bits < 8) &&
      (t == im24RGB || t == im8g)) {
    c->widen_bits = bits;
    c->unpack = false;
    c->bits = 8;
    TImageLayout wide = layout;
    wide.bits = 8;
    TSampleConverterPtr inner = MakeSampleConverter(wide, big_endian, ccitt);
    if (inner == nullptr) return nullptr;
    inner->widen_bits = bits;
    return inner;
  }
  if (ph == kRgb && spp >= 3 && bits == 8) {
    c->fn = Rgb8;
  } else if (ph == kRgb && spp >= 3 && bits == 16) {
    c->fn = t == imRGB48 ? Rgb16To48 : Rgb16To24;
  } else if (ph == kPalette && bits <= 8 && spp <= 2) {
    const int n = static_cast<int>(layout.color_map.size());
    for (int i = 0; i < 256 && i < n; ++i) c->palette[i] = layout.color_map[static_cast<size_t>(i)];
    c->fn = t == im8p ? PaletteTo8 : PaletteTo24;
  } else if ((ph == kWhiteIsZero || ph == kBlackIsZero) && bits <= 8) {
    // For example with 2 bits, max is 3 and values 0 to 3 scale to 0, 85, 170 and 255.
    const int max = (1 << bits) - 1;
    for (int v = 0; v <= max; ++v) {
      const int scaled = (v * 255 + max / 2) / max;
      c->lut[v] = static_cast<uint8_t>(c->white_is_zero ? 255 - scaled : scaled);
    }
    c->fn = t == im8g ? GreyTo8 : GreyTo24;
  } else if ((ph == kWhiteIsZero || ph == kBlackIsZero) && bits == 16) {
    // grey_12bit lowers the shift to 4, so 12-bit data stored in 16 bits fills the byte range.
    c->grey_shift = layout.grey_12bit ? 4 : 8;
    c->fn = t == imGray16 ? Grey16To16 : Grey16To24;
  } else if (ph == kSeparated && spp >= 4 && (bits == 8 || bits == 16)) {
    c->fn = t == imCMYK ? CmykToCmyk : CmykTo24;
  } else if (ph == kCieLab && spp >= 3 && bits == 8) {
    c->fn = LabTo24;
  } else if (ph == kYCbCr && spp == 3 && bits == 8 && (layout.ycbcr_v == 1 || layout.ycbcr_v == 2 || layout.ycbcr_v == 4) &&
             (layout.ycbcr_h == 1 || layout.ycbcr_h == 2 || layout.ycbcr_h == 4)) {
    c->ycbcr_h = layout.ycbcr_h;
    c->fn = YCbCrTo24;
  } else {
    return nullptr;
  }
  return c;
}

// Writes count pixels starting at column x of scanline y, and alpha into the same span of the mask
// row.
void ConvertSamples(TSampleConverter& c, const uint8_t* samples, TImBitmap& bitmap, int32_t y, int32_t x,
                    int32_t count, TImMask* mask) {
  uint8_t* row = bitmap.ScanLine(y);
  if (c.bilevel) {
    const int32_t bytes = (count + 7) / 8;
    const uint8_t flip = c.invert_bits ? 0xFF : 0x00;
    // When x starts a byte, whole bytes are copied; otherwise bits are placed one at a time, most
    // significant first.
    if ((x & 7) == 0) {
      uint8_t* out = row + x / 8;
      for (int32_t i = 0; i < bytes - 1; ++i) out[i] = samples[i] ^ flip;
      // The last byte keeps the bits beyond count (another tile's or padding).
      const int tail = count - (bytes - 1) * 8;
      // For example count 10 gives 2 bytes with a tail of 2; keep is 0x3F, so the top two bits
      // come from the samples and the low six stay.
      const uint8_t keep = static_cast<uint8_t>(0xFF >> tail);
      out[bytes - 1] = static_cast<uint8_t>((out[bytes - 1] & keep) | ((samples[bytes - 1] ^ flip) & ~keep));
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const bool bit = ((samples[i >> 3] ^ flip) >> (7 - (i & 7))) & 1;
        const int32_t px = x + i;
        uint8_t& b = row[px >> 3];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (px & 7));
        b = bit ? (b | m) : (b & ~m);
      }
    }
    return;
  }
  if (c.unpack || c.widen_bits != 0) {
    const int64_t n = static_cast<int64_t>(count) * c.samples;
    // Scratch only grows, so later rows reuse its storage.
    if (c.scratch.size() < static_cast<size_t>(n)) c.scratch.resize(static_cast<size_t>(n));
    if (c.widen_bits != 0)
      WidenSamples(samples, c.scratch.data(), n, c.widen_bits);
    else
      UnpackSamples(samples, c.scratch.data(), n, c.bits);
    samples = c.scratch.data();
  }
  // alpha is null when there is no mask or no alpha sample, and the converters then skip it.
  uint8_t* alpha = mask != nullptr && c.alpha_sample >= 0 ? mask->ScanLine(y) + x : nullptr;
  c.fn(c, samples, row + static_cast<int64_t>(x) * c.out_bytes, alpha, count);
}

}  // namespace tessaly::tiff
