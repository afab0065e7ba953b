// Tessaly: WriteTiffStream: normalising the parameters, the strips and their
// compression, the sorted directory, and linking a page into a file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/tiff/exif_io.h"
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiff_ccitt.h"
#include "codecs/tiff/tiff_format.h"
#include "codecs/tiff/tiff_rows.h"
#include "raster/color_space.h"
#include "raster/quantizer.h"

namespace tessaly {

using namespace tiff;

namespace {

// Strips are sized so that each holds about this many uncompressed bytes.
constexpr int64_t kStripTarget = 524288;  // about 512 KB of rows per strip

enum class TOutputKind { kBilevel, kGrey, kPalette, kRgb, kRgb48, kCmyk, kLab, kGrey16 };

// Both deflate variants share one tag value. Every other value, including none and unknown, maps
// to no compression.
uint16_t CompressionTag(TTiffCompression c) {
  switch (c) {
    case tcCcitt1D: return kCompCcittRle;
    case tcG3Fax1D: case tcG3Fax2D: return kCompCcittG3;
    case tcG4Fax: return kCompCcittG4;
    case tcLzw: return kCompLzw;
    case tcOldJpeg: return kCompOldJpeg;
    case tcJpeg: return kCompJpeg;
    case tcPackBits: return kCompPackBits;
    case tcDeflate: case tcAdobeDeflate: return kCompDeflate;
    default: return kCompNone;
  }
}

// Depends on the CCITT members lying contiguously in the enum, from tcCcitt1D to tcG4Fax.
bool IsCcitt(TTiffCompression c) { return c >= tcCcitt1D && c <= tcG4Fax; }

// Only called for CCITT values, so the default case stands for tcG4Fax.
TCcittScheme SchemeOf(TTiffCompression c) {
  switch (c) {
    case tcCcitt1D: return TCcittScheme::kModifiedHuffman;
    case tcG3Fax1D: return TCcittScheme::kGroup3OneD;
    case tcG3Fax2D: return TCcittScheme::kGroup3TwoD;
    default: return TCcittScheme::kGroup4;
  }
}

// Reads the chain of a little-endian TIFF and finds where a new page at
// `index` is linked in: the pointer's position and its old value.
bool FindLinkPoint(TStream& stream, int64_t base, int index, int64_t& link_at, uint32_t& old_target, int& pages) {
  // Sizes and offsets are relative to base, because the TIFF may start partway into the stream.
  const int64_t size = stream.Size() - base;
  uint8_t header[8];
  stream.SetPosition(base);
  // Only an "II" (little-endian) header is accepted; anything else makes the caller abort.
  if (!stream.ReadExact(header, 8) || header[0] != 'I' || header[1] != 'I') return false;
  auto u32 = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; };
  // Starts at the header's first-directory pointer, which is at offset 4.
  int64_t pointer = 4;
  uint32_t target = u32(header + 4);
  link_at = -1;
  pages = 0;
  std::set<uint32_t> seen;
  for (;;) {
    if (pages == index && link_at < 0) {
      link_at = pointer;
      old_target = target;
    }
    // A target below 8 covers the 0 that ends the chain. The seen set stops a chain that loops
    // back on itself.
    if (target < 8 || target >= size || !seen.insert(target).second) break;
    uint8_t count_bytes[2];
    stream.SetPosition(base + target);
    if (!stream.ReadExact(count_bytes, 2)) break;
    const int64_t count = count_bytes[0] | (count_bytes[1] << 8);
    // The next-directory pointer follows the 2-byte count and the count fixed-size entries.
    const int64_t next_at = static_cast<int64_t>(target) + 2 + count * kEntrySize;
    uint8_t next[4];
    stream.SetPosition(base + next_at);
    // A directory with no entries, or whose next pointer cannot be read, still counts as a page.
    // It leaves no pointer to link through, so an index past it fails below.
    if (count == 0 || !stream.ReadExact(next, 4)) {
      ++pages;
      pointer = -1;
      break;
    }
    ++pages;
    pointer = next_at;
    target = u32(next);
  }
  if (link_at < 0) {
    // A shorter chain: the new page goes at its end (the final 0 pointer).
    if (pointer < 0) return false;
    link_at = pointer;
    old_target = 0;
  }
  return true;
}

// Writes v little-endian at the absolute stream position `at`, and leaves the position just after
// it.
void PutLe32(TStream& stream, int64_t at, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  stream.SetPosition(at);
  stream.WriteExact(b, 4);
}

// Builds the file rows of one output kind.
class TRowMaker {
 public:
  // Holds a reference to the image, which must outlive the maker. Both scratch rows are sized to
  // the width: indices_ serves grey and palette rows, and cmyk_ serves rows converted from RGB.
  TRowMaker(const TImBitmap& image, TOutputKind kind, int bits, const TImQuantizer* quantizer, const TImMask* alpha,
            bool invert_bits)
      : image_(image), kind_(kind), bits_(bits), quantizer_(quantizer), alpha_(alpha), invert_bits_(invert_bits) {
    indices_.resize(static_cast<size_t>(image.Width()));
    cmyk_.resize(static_cast<size_t>(image.Width()));
  }

  // Gives the bytes in one file row. For example, width 10 at 4 bits gives (40+7)/8 = 5, and a
  // bilevel width of 10 gives 2.
  int64_t RowBytes() const {
    const int64_t w = image_.Width();
    switch (kind_) {
      case TOutputKind::kBilevel: return (w + 7) / 8;
      case TOutputKind::kGrey: case TOutputKind::kPalette: return (w * bits_ + 7) / 8;
      case TOutputKind::kGrey16: return w * 2;
      case TOutputKind::kRgb: return w * (alpha_ != nullptr ? 4 : 3);
      case TOutputKind::kRgb48: return w * 6;
      case TOutputKind::kCmyk: return w * 4;
      case TOutputKind::kLab: return w * 3;
    }
    return 0;
  }

  // Writes row y in file layout into out, which must hold at least RowBytes bytes.
  void Make(int32_t y, uint8_t* out) {
    const uint8_t* row = image_.ScanLine(y);
    const int32_t w = image_.Width();
    switch (kind_) {
      case TOutputKind::kBilevel: {
        const int64_t n = RowBytes();
        const uint8_t flip = invert_bits_ ? 0xFF : 0;
        // The packed bits are copied as they are, or inverted when invert_bits_ is set; the caller
        // sets it for CCITT, whose photometric is WhiteIsZero.
        for (int64_t i = 0; i < n; ++i) out[i] = row[i] ^ flip;
        // Clears the padding bits past the width in the last byte. Width 10 leaves 2 bits, so the
        // mask is 0xFF << 6 = 0xC0.
        if (w & 7) out[n - 1] &= static_cast<uint8_t>(0xFF << (8 - (w & 7)));
        break;
      }
      case TOutputKind::kGrey:
      case TOutputKind::kPalette: {
        const TRGB* p = reinterpret_cast<const TRGB*>(row);
        for (int32_t x = 0; x < w; ++x) {
          const int index = quantizer_->IndexOfColor(p[x]);
          // A negative index from the quantizer falls back to entry 0.
          indices_[x] = static_cast<uint8_t>(index < 0 ? 0 : index);
        }
        if (bits_ == 8) {
          std::memcpy(out, indices_.data(), static_cast<size_t>(w));
        } else if (bits_ == 16) {
          // A 16-bit palette is cut to 8 bits before it gets here, so this is grey. Duplicating
          // the byte spreads the index over the 16-bit range: 255 becomes 65535.
          for (int32_t x = 0; x < w; ++x) out[2 * x] = out[2 * x + 1] = indices_[x];  // index x 257
        } else {
          // Depths of 2 to 7 bits are packed several samples per byte.
          PackSamples(indices_.data(), out, w, bits_);
        }
        break;
      }
      case TOutputKind::kGrey16:
        std::memcpy(out, row, static_cast<size_t>(w) * 2);
        break;
      case TOutputKind::kRgb: {
        if (alpha_ == nullptr) {
          for (int32_t x = 0; x < w; ++x, row += 3, out += 3) {
            // The bitmap stores each pixel as B, G, R, and the file wants R, G, B.
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
          }
        } else {
          const uint8_t* a = alpha_->ScanLine(y);
          for (int32_t x = 0; x < w; ++x, row += 3, out += 4) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
            out[3] = a[x];
          }
        }
        break;
      }
      case TOutputKind::kRgb48:
        std::memcpy(out, row, static_cast<size_t>(w) * 6);
        break;
      case TOutputKind::kCmyk: {
        const TCMYK* stored = reinterpret_cast<const TCMYK*>(row);
        // A 24-bit RGB source is converted row by row into cmyk_ first. An imCMYK source is read
        // as it is.
        if (image_.PixelFormat() == im24RGB) {
          RGBToCMYKRow(reinterpret_cast<const TRGB*>(row), cmyk_.data(), w);
          stored = cmyk_.data();
        }
        // The file holds ink amounts, the bitmap their complements.
        for (int32_t x = 0; x < w; ++x, out += 4) {
          out[0] = static_cast<uint8_t>(255 - stored[x].c);
          out[1] = static_cast<uint8_t>(255 - stored[x].m);
          out[2] = static_cast<uint8_t>(255 - stored[x].y);
          out[3] = static_cast<uint8_t>(255 - stored[x].k);
        }
        break;
      }
      case TOutputKind::kLab: {
        const TRGB* p = reinterpret_cast<const TRGB*>(row);
        for (int32_t x = 0; x < w; ++x, out += 3) {
          const TCIELab lab = RGBToCIELab(p[x]);
          out[0] = lab.l;
          // The signed a and b values are stored as their two's-complement bytes.
          out[1] = static_cast<uint8_t>(lab.a);
          out[2] = static_cast<uint8_t>(lab.b);
        }
        break;
      }
    }
  }

 private:
  const TImBitmap& image_;
  TOutputKind kind_;
  int bits_;
  const TImQuantizer* quantizer_;
  const TImMask* alpha_;
  bool invert_bits_;
  std::vector<uint8_t> indices_;
  std::vector<TCMYK> cmyk_;
};

bool WriteAll(TStream& stream, const std::vector<uint8_t>& bytes) {
  // An empty block, which an encoder may produce for a row, counts as written.
  return bytes.empty() || stream.WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

// Writes one TIFF page, either as a new file at the stream position or appended to an existing
// file and linked in at page params.TiffImageIndex. Image data and out-of-line tag data are
// written first; the directory comes last, and then the header or the old pointer is patched to
// it. Returns 1 for a new file, or the page count up to and including the inserted page; returns 0
// after progress.Abort on failure. params is updated to the values actually written. A null bitmap
// writes only EXIF fields.
int WriteTiffStream(TStream& stream, bool insert_mode, TImBitmap* bitmap, TCodecProgress& progress,
                    TIOParamsVals& params, const TImMask* alpha) {
  if (bitmap != nullptr && bitmap->IsEmpty()) {
    progress.Abort("there is no image to write");
    return 0;
  }
  const int64_t base = stream.Position();
  // For a new file, the link is the header's first-directory pointer.
  int64_t link_at = 4;
  uint32_t old_target = 0;
  int pages_before = 0;
  if (insert_mode) {
    if (!FindLinkPoint(stream, base, params.TiffImageIndex, link_at, old_target, pages_before)) {
      progress.Abort("pages can be inserted only into a little-endian TIFF file");
      return 0;
    }
    // The new page's data is appended at the end, and the earlier pages stay untouched except for
    // the one pointer patched at the end.
    stream.Seek(0, TSeekOrigin::soEnd);
  } else {
    // Holds the header's place; the real header is written once the directory's offset is known.
    const uint8_t placeholder[kHeaderSize] = {};
    if (!stream.WriteExact(placeholder, kHeaderSize)) {
      progress.Abort("the TIFF header cannot be written");
      return 0;
    }
  }
  TTagWriter tags(stream, base);
  // The appended data may start at an odd offset.
  if (insert_mode) tags.Align();

  TTiffCompression compression = params.TiffCompression;
  if (bitmap != nullptr && !bitmap->IsEmpty()) {
    // Step 1: the working bitmap.
    std::unique_ptr<TImBitmap> owned;
    TImBitmap* work = bitmap;
    // If bilevel output is asked for, the image is reduced to two colours first. If that returns
    // null, it falls back to a plain conversion to im1g.
    const bool bilevel_wanted = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
    if (bilevel_wanted && bitmap->PixelFormat() != im1g) {
      TRGB first, second;
      owned = ReduceToTwoColors(*bitmap, first, second);
      if (owned == nullptr) {
        owned = std::make_unique<TImBitmap>();
        owned->Allocate(bitmap->Width(), bitmap->Height(), im1g);
        owned->CopyAndConvertFormat(*bitmap);
      }
      work = owned.get();
    } else if (!bilevel_wanted && bitmap->PixelFormat() == im1g) {
      owned = std::make_unique<TImBitmap>();
      owned->Allocate(bitmap->Width(), bitmap->Height(), im24RGB);
      owned->CopyAndConvertFormat(*bitmap);
      work = owned.get();
    }
    if (work->IsEmpty()) {
      progress.Abort("the image cannot be converted for TIFF");
      return 0;
    }

    // Step 2: palette and grey output through the quantizer.
    std::unique_ptr<TImBitmap> rgb_copy;
    std::unique_ptr<TImQuantizer> quantizer;
    std::vector<TRGB> palette;
    int palette_count = 0;
    TOutputKind kind = TOutputKind::kRgb;
    const int spp = params.SamplesPerPixel;
    const int bps = params.BitsPerSample;
    bool indexed = false;
    if (work->PixelFormat() == im1g) {
      kind = TOutputKind::kBilevel;
    } else if (spp == 1 && bps == 16 && work->PixelFormat() == imGray16) {
      kind = TOutputKind::kGrey16;
      params.TiffPhotometric = 1;
    } else if (spp == 1 && ((bps >= 2 && bps <= 8) || bps == 16)) {
      indexed = true;
      if (work->PixelFormat() != im24RGB) {
        rgb_copy = std::make_unique<TImBitmap>();
        rgb_copy->Allocate(work->Width(), work->Height(), im24RGB);
        rgb_copy->CopyAndConvertFormat(*work);
        work = rgb_copy.get();
      }
      // The palette size is 2^bps, capped at 256: bps 4 gives 16 and bps 16 gives 256.
      palette_count = std::min(1 << bps, 256);
      palette.assign(static_cast<size_t>(palette_count), TRGB{});
      quantizer = std::make_unique<TImQuantizer>(*work, palette_count, palette.data());
      // Indexed output supports only no compression, LZW, PackBits or Deflate.
      if (compression != tcLzw && compression != tcPackBits && compression != tcDeflate) compression = tcNone;
      if (work->IsGrayScale()) {
        params.TiffPhotometric = 1;
        kind = TOutputKind::kGrey;
      } else {
        params.TiffPhotometric = 3;
        // A 16-bit palette is cut to 8 bits, so the ColorMap below stays at 256 entries per
        // colour.
        if (params.BitsPerSample == 16) params.BitsPerSample = 8;
        kind = TOutputKind::kPalette;
      }
    }

    // Step 3: normalisation of the sample layout.
    if (!indexed && kind != TOutputKind::kBilevel && kind != TOutputKind::kGrey16) {
      uint8_t& ph = params.TiffPhotometric;
      // Photometric 3 (palette) makes no sense with several samples, so it falls back to 2 (RGB).
      if (ph == 3 && params.SamplesPerPixel > 1) ph = 2;
      // Deep multi-sample output falls back to 8-bit RGB here, unless the source is RGB48, which
      // restores 16 bits just below.
      if (params.BitsPerSample > 8 && params.SamplesPerPixel > 1) {
        params.SamplesPerPixel = 3;
        params.BitsPerSample = 8;
        ph = 2;
      }
      if ((ph == 0 || ph == 1) && params.BitsPerSample == 8 && params.SamplesPerPixel == 3) ph = 2;
      // Photometric 6 (YCbCr) is kept only with JPEG.
      if (ph == 6 && compression != tcJpeg) ph = 2;
      if (ph == 2 && params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
      if (work->PixelFormat() == imRGB48) {
        params.SamplesPerPixel = 3;
        params.BitsPerSample = 16;
        ph = 2;
      }
      if (work->PixelFormat() == imCMYK) {
        params.SamplesPerPixel = 4;
        params.BitsPerSample = 8;
        ph = 5;
      }
      // Step 4: the output kind (grey and palette need the quantizer, so
      // anything else left over is colour).
      if (work->PixelFormat() == imRGB48) kind = TOutputKind::kRgb48;
      else if (ph == 5) kind = TOutputKind::kCmyk;
      else if (ph == 7) kind = TOutputKind::kLab;
      else kind = TOutputKind::kRgb;
      if (kind == TOutputKind::kRgb && ph != 6) ph = 2;
      // CMYK output from a non-CMYK source stays 24-bit RGB; TRowMaker converts it row by row.
      const TImPixelLayout wanted = kind == TOutputKind::kRgb48 ? imRGB48
                                    : kind == TOutputKind::kCmyk && work->PixelFormat() == imCMYK ? imCMYK
                                                                                                 : im24RGB;
      if (work->PixelFormat() != wanted) {
        rgb_copy = std::make_unique<TImBitmap>();
        rgb_copy->Allocate(work->Width(), work->Height(), wanted);
        rgb_copy->CopyAndConvertFormat(*work);
        work = rgb_copy.get();
      }
    } else if (kind == TOutputKind::kBilevel && params.TiffPhotometric == 2) {
      params.TiffPhotometric = 1;
    }

    // Step 5: the compression.
    if (IsCcitt(compression) && kind != TOutputKind::kBilevel) compression = tcNone;
    if ((compression == tcJpeg || compression == tcOldJpeg) &&
        !(kind == TOutputKind::kRgb || kind == TOutputKind::kCmyk))
      compression = tcNone;
    if (compression == tcUnknown) compression = tcNone;
    if (compression == tcAdobeDeflate) compression = tcDeflate;
    const TTiffLzwCompress lzw = params.TiffLzwCompress != nullptr ? params.TiffLzwCompress : TiffLzwCompressRow;
    // The alpha mask is used only when it is not full, matches the image size, the output is RGB,
    // and the compression keeps rows byte-exact in order.
    const bool with_alpha = alpha != nullptr && !alpha->Full() && alpha->Width() == work->Width() &&
                            alpha->Height() == work->Height() && kind == TOutputKind::kRgb &&
                            (compression == tcNone || compression == tcLzw || compression == tcPackBits);
    // The horizontal predictor is used only for three-sample 8-bit RGB under LZW, which is the
    // layout ApplyPredictor8 is called with.
    const bool predictor = compression == tcLzw && kind == TOutputKind::kRgb && !with_alpha;
    const bool ccitt = IsCcitt(compression);
    const bool jpeg = compression == tcJpeg || compression == tcOldJpeg;
    const uint16_t compression_tag = CompressionTag(compression);
    params.TiffCompression = compression;

    const int32_t width = work->Width();
    const int32_t height = work->Height();

    // Step 8: the tags, their data written as they come.
    if (params.HasExif) {
      // With EXIF, WriteExifFields is called in place of the description and resolution tags
      // written in the other branch.
      WriteExifFields(tags, params);
    } else {
      if (!params.TiffImageDescription.empty()) tags.Ascii(kImageDescription, params.TiffImageDescription);
      tags.Rational(kXResolution, params.DpiX);
      tags.Rational(kYResolution, params.DpiY);
      tags.Short(kResolutionUnit, 2);
    }
    tags.Long(kImageWidth, static_cast<uint32_t>(width));
    tags.Long(kImageLength, static_cast<uint32_t>(height));
    // Indexed output uses params.BitsPerSample, which is already 8 for palettes at this point.
    const int out_bits = kind == TOutputKind::kBilevel ? 1
                         : kind == TOutputKind::kGrey16 || kind == TOutputKind::kRgb48 ? 16
                         : indexed ? params.BitsPerSample : 8;
    int out_samples = 3;
    uint16_t photometric = kRgb;
    switch (kind) {
      // CCITT rows are inverted by TRowMaker, so a set bit means white and the photometric is
      // WhiteIsZero.
      case TOutputKind::kBilevel: out_samples = 1; photometric = ccitt ? kWhiteIsZero : kBlackIsZero; break;
      case TOutputKind::kGrey: case TOutputKind::kGrey16: out_samples = 1; photometric = kBlackIsZero; break;
      case TOutputKind::kPalette: out_samples = 1; photometric = kPalette; break;
      case TOutputKind::kCmyk: out_samples = 4; photometric = kSeparated; break;
      case TOutputKind::kLab: photometric = kCieLab; break;
      default: out_samples = with_alpha ? 4 : 3; photometric = kRgb; break;
    }
    // JPEG data carries its own colour space.
    TIOParamsVals jpeg_params;
    if (jpeg) {
      jpeg_params.JpegQuality = params.TiffJpegQuality;
      // Values above 4 are replaced by 2. Any colour space not matched below is written as RGB.
      jpeg_params.JpegColorSpace = static_cast<TJpegColorSpace>(params.TiffJpegColorSpace <= 4 ? params.TiffJpegColorSpace : 2);
      switch (jpeg_params.JpegColorSpace) {
        case jcGray: photometric = kBlackIsZero; out_samples = 1; break;
        case jcYCbCr: photometric = kYCbCr; out_samples = 3; break;
        case jcCMYK: photometric = kSeparated; out_samples = 4; break;
        default: jpeg_params.JpegColorSpace = jcRGB; photometric = kRgb; out_samples = 3; break;
      }
    }
    // One BitsPerSample value per sample; for example, RGB with alpha gives four 8s, which go out
    // of line.
    std::vector<uint16_t> bits_values(static_cast<size_t>(out_samples), static_cast<uint16_t>(out_bits));
    tags.Shorts(kBitsPerSample, bits_values);
    tags.Short(kCompression, compression_tag);
    tags.Short(kPhotometric, photometric);
    if (!params.TiffDocumentName.empty()) tags.Ascii(kDocumentName, params.TiffDocumentName);
    if (ccitt) {
      tags.Short(kFillOrder, static_cast<uint16_t>(params.TiffFillOrder == 2 ? 2 : 1));
      tags.Short(kPlanarConfig, 1);
      tags.Short(kCleanFaxData, 0);
    }

    // Steps 9 and 10: the image data.
    std::vector<uint32_t> offsets, counts;
    uint32_t rows_per_strip = static_cast<uint32_t>(height);
    // Height is not zero here, because empty bitmaps were rejected above.
    progress.PercentPerUnit = 100.0 / height;
    if (jpeg) {
      TMemoryStream coded;
      TCodecProgress quiet;
      quiet.Aborted = progress.Aborted;
      quiet.Reason = progress.Reason;
      // The whole image is encoded into memory first, with its own progress object that starts
      // from the caller's abort state.
      WriteJpegStream(coded, *work, jpeg_params, quiet);
      if (progress.IsAborted()) return 0;
      tags.Align();
      const uint32_t at = tags.RelativePosition();
      if (!stream.WriteExact(coded.Memory(), coded.Size())) {
        progress.Abort("the image data cannot be written");
        return 0;
      }
      // New-style JPEG: the whole stream is one strip.
      if (compression == tcJpeg) {
        offsets.push_back(at);
        counts.push_back(static_cast<uint32_t>(coded.Size()));
        if (jpeg_params.JpegColorSpace == jcYCbCr) {
          // JpegSubsampling 2 gives 1×1, 1 gives 2×2, and any other value gives 2×1.
          const uint16_t h = jpeg_params.JpegSubsampling == 2 ? 1 : 2;
          const uint16_t v = jpeg_params.JpegSubsampling == 1 ? 2 : 1;
          tags.Shorts(kYCbCrSubSampling, {h, v});
        }
      } else {
        // Old style: the stream as a whole, and its scan data as the strip.
        const uint8_t* data = coded.Memory();
        int64_t sos = 0;
        // Finds the first 0xFF 0xDA (start of scan). Without one, sos stays 0 and the strip is the
        // whole stream.
        for (int64_t i = 0; i + 1 < coded.Size(); ++i)
          if (data[i] == 0xFF && data[i + 1] == 0xDA) {
            sos = i;
            break;
          }
        tags.Long(kJpegInterchangeFormatLength, static_cast<uint32_t>(coded.Size()));
        tags.Long(kJpegInterchangeFormat, at);
        tags.Short(kJpegProc, 1);
        tags.Shorts(kYCbCrSubSampling, {2, 2});
        offsets.push_back(at + static_cast<uint32_t>(sos));
        counts.push_back(static_cast<uint32_t>(coded.Size() - sos));
      }
    } else {
      std::unique_ptr<TImBitmap> inverted;
      TRowMaker maker(*work, kind, out_bits, quantizer.get(), with_alpha ? alpha : nullptr, ccitt);
      const int64_t row_bytes = maker.RowBytes();
      int64_t strips = 1;
      // Deflate writes the whole image as one strip and one stream. Other compressions split the
      // rows: height 1000 with 3000-byte rows gives 3000000/524288 = 5 strips of 200 rows.
      if (compression != tcDeflate) {
        const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(height) * row_bytes / kStripTarget);
        rows_per_strip = static_cast<uint32_t>(std::max<int64_t>(1, height / n));
        strips = (height + rows_per_strip - 1) / rows_per_strip;
      }
      // Spare bytes past the row give writers room to run over its end.
      std::vector<uint8_t> row(static_cast<size_t>(row_bytes) + 8);
      std::vector<uint8_t> coded;
      tags.Align();
      int32_t y = 0;
      // The encoders restart for each strip, so each strip decodes on its own. Its byte count is
      // the change in stream position.
      for (int64_t s = 0; s < strips && !progress.IsAborted(); ++s) {
        const uint32_t start = tags.RelativePosition();
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(height, y + static_cast<int64_t>(rows_per_strip)));
        std::unique_ptr<TTiffCodecState> lzw_state;
        std::unique_ptr<TDeflateWriter> deflate;
        std::unique_ptr<TCcittEncoder> fax;
        if (compression == tcDeflate) deflate = std::make_unique<TDeflateWriter>(stream, params.TiffZipCompression);
        if (ccitt) fax = std::make_unique<TCcittEncoder>(SchemeOf(compression), width, params.TiffFillOrder == 2);
        bool ok = true;
        for (; y < end && ok && !progress.IsAborted(); ++y) {
          progress.Report(y);
          maker.Make(y, row.data());
          if (predictor) ApplyPredictor8(row.data(), width, 3);
          switch (compression) {
            // lzw_state carries the encoder across the rows of one strip; the call with null and 0
            // after the loop flushes it.
            case tcLzw: ok = lzw(row.data(), static_cast<int32_t>(row_bytes), stream, lzw_state); break;
            case tcDeflate: ok = deflate->Write(row.data(), static_cast<size_t>(row_bytes)); break;
            case tcPackBits:
              coded.clear();
              PackBitsRow(row.data(), static_cast<int32_t>(row_bytes), coded);
              ok = WriteAll(stream, coded);
              break;
            default:
              if (ccitt) {
                coded.clear();
                fax->EncodeRow(row.data(), coded);
                ok = WriteAll(stream, coded);
              } else {
                ok = stream.WriteExact(row.data(), row_bytes);
              }
              break;
          }
        }
        if (ok && compression == tcLzw) ok = lzw(nullptr, 0, stream, lzw_state);
        if (ok && deflate != nullptr) ok = deflate->Finish();
        if (ok && fax != nullptr) {
          coded.clear();
          fax->Finish(coded);
          ok = WriteAll(stream, coded);
        }
        if (!ok) {
          progress.Abort("the image data cannot be written");
          return 0;
        }
        // Offsets are relative to base, like all the others.
        offsets.push_back(start);
        counts.push_back(tags.RelativePosition() - start);
      }
    }
    // Catches an abort raised during the strip loop or by the JPEG encoder.
    if (progress.IsAborted()) return 0;
    tags.Long(kRowsPerStrip, rows_per_strip);
    // With one strip the offset and count fit inline as plain Long tags.
    if (offsets.size() == 1) {
      tags.Long(kStripOffsets, offsets[0]);
      tags.Long(kStripByteCounts, counts[0]);
    } else {
      tags.Longs(kStripOffsets, offsets);
      tags.Longs(kStripByteCounts, counts);
    }
    tags.Short(kSamplesPerPixel, static_cast<uint16_t>(out_samples));
    if (with_alpha) tags.Short(kExtraSamples, 2);  // unassociated: the colours are not premultiplied
    if (predictor) tags.Short(kPredictor, 2);
    if (!params.TiffPageName.empty()) tags.Ascii(kPageName, params.TiffPageName);
    if (params.TiffXPos != 0) tags.Rational(kXPosition, params.TiffXPos);
    if (params.TiffYPos != 0) tags.Rational(kYPosition, params.TiffYPos);
    if (compression == tcG3Fax1D || compression == tcG3Fax2D) tags.Long(kT4Options, compression == tcG3Fax2D ? 1 : 0);
    if (compression == tcG4Fax) tags.Long(kT6Options, 0);
    // 0 marks a full-resolution page.
    tags.Long(kNewSubfileType, 0);
    // Written if either value is set; a negative value is written as 0.
    if (params.TiffPageNumber >= 0 || params.TiffPageCount >= 0)
      tags.Shorts(kPageNumber, {static_cast<uint16_t>(std::max(0, params.TiffPageNumber)),
                                static_cast<uint16_t>(std::max(0, params.TiffPageCount))});
    // ColorMap holds three planes of n entries (all reds, then greens, then blues), each 8-bit
    // component times 257 (255 becomes 65535). Entries past the palette stay 0.
    if (kind == TOutputKind::kPalette) {
      const size_t n = size_t{1} << out_bits;
      std::vector<uint16_t> map(3 * n, 0);
      for (size_t i = 0; i < n && i < palette.size(); ++i) {
        map[i] = static_cast<uint16_t>(palette[i].r * 257);
        map[n + i] = static_cast<uint16_t>(palette[i].g * 257);
        map[2 * n + i] = static_cast<uint16_t>(palette[i].b * 257);
      }
      tags.Shorts(kColorMap, map);
    }
  } else if (params.HasExif) {
    WriteExifFields(tags, params);
  }
  // An EXIF block (no bitmap) carries the camera fields only.
  if (bitmap != nullptr && !params.IptcData.empty()) tags.Bytes(kIptc, kLong, params.IptcData.data(), params.IptcData.size());
  if (bitmap != nullptr && !params.XmpPacket.empty())
    tags.Bytes(kXmp, kByte, reinterpret_cast<const uint8_t*>(params.XmpPacket.data()), params.XmpPacket.size());
  if (bitmap != nullptr && !params.WangAnnotations.empty())
    tags.Bytes(kWangAnnotations, kByte, params.WangAnnotations.data(), params.WangAnnotations.size());
  if (bitmap != nullptr && !params.IccProfile.empty()) tags.Bytes(kIccProfile, kUndefined, params.IccProfile.data(), params.IccProfile.size());

  // Step 11: the directory, then the header or the link.
  if (progress.IsAborted()) return 0;
  // An inserted directory points on to the page that was at its place, which keeps the rest of the
  // chain; a new file's single directory ends with 0.
  const uint32_t directory = tags.WriteDirectory(insert_mode ? old_target : 0);
  // The position after the directory is restored after patching, so the stream is left at the end
  // of the page.
  const int64_t end = stream.Position();
  if (insert_mode) {
    // Only the pointer found earlier changes in the existing file; it now leads to the new
    // directory.
    PutLe32(stream, base + link_at, directory);
  } else {
    // "II" then 42 is the little-endian TIFF signature; the first-directory offset follows at
    // offset 4.
    const uint8_t header[4] = {'I', 'I', 42, 0};
    stream.SetPosition(base);
    if (!stream.WriteExact(header, 4)) tags.Entries().clear();
    PutLe32(stream, base + 4, directory);
  }
  stream.SetPosition(end);
  if (tags.Failed()) {
    progress.Abort("the TIFF file cannot be written");
    return 0;
  }
  // On insert, pages_before counts the pages walked in FindLinkPoint, so the new page is included
  // by adding 1.
  return insert_mode ? pages_before + 1 : 1;
}

}  // namespace tessaly
