// Tessaly: ReadTiffStream: the header, the directory walk, the tags and the
// choice of pixel format; the strips and tiles are decoded in tiff_decode.cpp.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/tiff/exif_io.h"
#include "codecs/tiff/tiff.h"
#include "codecs/jpeg/jpeg_metadata.h"
#include "codecs/tiff/tiff_image.h"
#include "io/data_limits.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace tiff;

namespace {

// Previews refuse images wider or taller than this many pixels. The limit is checked both on the
// old-style JPEG path and before strip or tile decoding.
constexpr int kPreviewLimit = 400;
// This is the int32 maximum, so accepted sides and tile sizes fit the int32 fields of TImageLayout
// without wrapping.
constexpr int kMaxSide = 0x7FFFFFFF;

// Trunc into an int, saturating (files may hold any rational).
int TruncToInt(double v) {
  // NaN is the only value unequal to itself, and it maps to 0. For example, 3.9 gives 3, -3.9
  // gives -3 and 1e12 gives 2147483647.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

double ClampToInt(double v) {
  if (!(v == v)) return 0;
  return std::clamp(v, -2147483648.0, 2147483647.0);
}

// T4Options bit 0 tells two-dimensional G3 from one-dimensional, so tag 3 with T4Options 5 gives
// tcG3Fax2D. Every value not listed gives tcUnknown.
TTiffCompression CompressionCode(int64_t tag, int64_t t4_options) {
  switch (tag) {
    case kCompNone: return tcNone;
    case kCompCcittRle: return tcCcitt1D;
    case kCompCcittG3: return (t4_options & 1) ? tcG3Fax2D : tcG3Fax1D;
    case kCompCcittG4: return tcG4Fax;
    case kCompLzw: return tcLzw;
    case kCompOldJpeg: return tcOldJpeg;
    case kCompJpeg: return tcJpeg;
    case kCompPackBits: return tcPackBits;
    case kCompDeflate: return tcDeflate;
    case kCompAdobeDeflate: return tcAdobeDeflate;
    default: return tcUnknown;
  }
}

// ColorMap: all reds, then greens, then blues; 16-bit values unless every
// value is below 256.
std::vector<TRGB> ReadColorMap(const TDirectory& dir, int bits) {
  // An empty map means no palette. That happens when bits lies outside 1..8 or ColorMap holds
  // fewer than 3 x 2^bits values.
  std::vector<TRGB> map;
  if (bits < 1 || bits > 8) return map;
  const std::vector<uint32_t> values = dir.Integers(kColorMap);
  // The map needs n = 2^bits entries, so 4-bit data needs 16 entries and 48 values.
  const size_t n = size_t{1} << bits;
  if (values.size() < 3 * n) return map;
  // Only the first 3n values are searched; any values beyond them are ignored.
  const uint32_t largest = *std::max_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(3 * n));
  // Maps normally hold 16-bit values, so the high byte is kept and 65535 becomes 255. A map whose
  // values all stay below 256 is taken as 8-bit and used unshifted.
  const int shift = largest < 256 ? 0 : 8;
  map.resize(n);
  for (size_t i = 0; i < n; ++i) {
    map[i].r = static_cast<uint8_t>(values[i] >> shift);
    map[i].g = static_cast<uint8_t>(values[n + i] >> shift);
    map[i].b = static_cast<uint8_t>(values[2 * n + i] >> shift);
  }
  return map;
}

// Picks the bitmap format. Bilevel non-palette data gets im1g first, and JPEG (compression 7) gets
// 8-bit grey or 24-bit RGB. When native is false everything else becomes 24-bit RGB; otherwise the
// listed palette, grey, CMYK and 48-bit RGB layouts keep their depth and the rest fall back to
// im24RGB.
TImPixelLayout ChooseTarget(const TImageLayout& l, bool native) {
  const int ph = l.photometric;
  const bool grey = ph == kWhiteIsZero || ph == kBlackIsZero;
  // A 1-bit palette image falls through this test, so its colours are kept.
  if (l.bits == 1 && l.samples == 1 && ph != kPalette) return im1g;
  if (l.compression == kCompJpeg) return native && grey ? im8g : im24RGB;
  if (!native) return im24RGB;
  if (ph == kPalette && l.samples == 1 && l.bits <= 8) return im8p;
  if (grey && l.bits <= 8) return im8g;
  if (grey && l.bits == 16 && l.samples == 1) return imGray16;
  // CMYK with extra samples, such as 5 samples of 8 bits, still gives imCMYK. At 16 bits only
  // exactly 4 samples do.
  if (ph == kSeparated && l.bits == 8 && l.samples >= 4) return imCMYK;
  if (ph == kSeparated && l.bits == 16 && l.samples == 4) return imCMYK;
  if (ph == kRgb && l.bits == 16 && l.samples == 3) return imRGB48;
  return im24RGB;
}

// Old-style JPEG: the interchange stream decoded as a whole.
void ReadOldJpeg(const TDirectory& dir, TImBitmap& bitmap, TCodecProgress& progress, TIOParamsVals& params,
                 bool info_only, bool measure) {
  // An offset of 0 (the tag is absent) or one at or past the end of the data cannot hold a stream.
  const int64_t at = dir.Integer(kJpegInterchangeFormat, 0);
  if (at <= 0 || at >= dir.source.size) {
    progress.Abort("old-style JPEG without its interchange stream");
    return;
  }
  int64_t length = dir.Integer(kJpegInterchangeFormatLength, 0);
  TSubStream rest(*dir.source.stream, dir.source.base + at, dir.source.size - at);
  // The stored length is used only when it is positive and fits before the end. Otherwise the
  // stream is measured from its offset through the rest of the data.
  if (length <= 0 || length > dir.source.size - at) length = MeasureJpegStream(rest);
  TSubStream data(*dir.source.stream, dir.source.base + at, length);
  // The JPEG reader fills its own record, and only the sizes are copied back, so the TIFF
  // parameters read earlier stay in place.
  TIOParamsVals embedded;
  TJpegReadOptions options;
  options.NativePixelFormat = params.NativePixelFormat;
  options.InvertCmyk = true;
  // A measure needs decompression to have started, so it is never run as info-only.
  options.InfoOnly = info_only && !measure;
  if (measure) {
    // The JPEG reader sizes its bitmap once decompression has started: that
    // far at an eighth of the size, no row decoded.
    constexpr uint8_t kEighth = 4;
    embedded.JpegScale = kEighth;
    options.LineLimit = 0;
    ReadJpegStream(data, bitmap, embedded, progress, options);
    // After an eighth-size start the bitmap is small, so the full size comes from the original
    // dimensions. An empty bitmap means decoding never got that far.
    params.Width = embedded.OriginalWidth;
    params.Height = embedded.OriginalHeight;
    if (bitmap.IsEmpty()) progress.Abort("damaged JPEG data");
    return;
  }
  ReadJpegStream(data, bitmap, embedded, progress, options);
  params.Width = embedded.Width;
  params.Height = embedded.Height;
}

}  // namespace

namespace {

// The directory's image as the file stores it, whatever its orientation.
void ReadTiffStreamAsStored(TImBitmap& bitmap, TStream& stream, int& image_count, const TTiffReadOptions& options,
                            std::unique_ptr<TImMask>& mask, TCodecProgress& progress, TIOParamsVals& params) {
  // The outputs are reset first, so an early abort leaves no count or mask from an earlier call.
  image_count = 0;
  mask.reset();
  TTiffSource source;
  uint32_t first = 0;
  if (!ReadTiffHeader(stream, source, first)) {
    progress.Abort("not a TIFF file");
    return;
  }
  // With RelativeOffsets off, offsets count from the start of the stream even when the header sits
  // later in it. The base and size then cover the whole stream.
  if (!options.RelativeOffsets) {
    source.base = 0;
    source.size = stream.Size();
  }
  // A first offset of 0 means the directory chain is empty.
  if (first == 0) {
    progress.Abort("the TIFF file has no image directory");
    return;
  }
  TDirectory dir;
  bool found = false;
  // A negative TiffImageIndex reads the first page.
  const int wanted = std::max(0, params.TiffImageIndex);
  image_count = WalkDirectories(source, first, wanted, &dir, found);
  if (!CheckPageCount(image_count, progress)) return;
  // When no directory could be walked, the first directory's entry count goes through its own
  // limit check. An oversized count then aborts with that reason rather than the generic one
  // below.
  if (image_count == 0 && !CheckEntryCount(DirectoryEntryCount(source, first), progress)) return;
  if (!found) {
    // For example, with three pages and TiffImageIndex 5 the message names page 6.
    progress.Abort(image_count == 0 ? "the TIFF file has no readable image directory"
                                    : "page " + std::to_string(wanted + 1) + " does not exist");
    return;
  }
  if (params.TiffSubIndex >= 0) {
    // TiffSubIndex picks one entry of the SubIFDs list. A missing entry (-1) or an offset of 0
    // keeps the main directory rather than aborting.
    const int64_t sub = dir.IntegerAt(kSubIfds, static_cast<uint32_t>(params.TiffSubIndex), -1);
    if (sub > 0) {
      TDirectory chosen;
      uint32_t next = 0;
      // The sub-directory is read on its own and its next offset is ignored. On failure the
      // entry-count limit's reason takes precedence over the generic message.
      if (!chosen.Read(source, sub, next)) {
        if (!CheckEntryCount(DirectoryEntryCount(source, sub), progress)) return;
        progress.Abort("the sub-image directory cannot be read");
        return;
      }
      dir = chosen;
    }
  }

  // Geometry and layout.
  TImageLayout l;
  // Absent tile tags stay -1. Values above the int32 maximum are clamped, so the casts cannot
  // wrap.
  l.tile_width = static_cast<int32_t>(std::clamp<int64_t>(dir.Integer(kTileWidth, -1), -1, kMaxSide));
  l.tile_height = static_cast<int32_t>(std::clamp<int64_t>(dir.Integer(kTileLength, -1), -1, kMaxSide));
  const int64_t image_width = dir.Integer(kImageWidth, 0);
  const int64_t image_height = dir.Integer(kImageLength, 0);
  // The sides are checked as int64 before narrowing. Negative values can come only from signed
  // entry types.
  if (image_width < 0 || image_height < 0 || image_width > kMaxSide || image_height > kMaxSide) {
    progress.Abort("image too large: " + std::to_string(image_width) + " x " + std::to_string(image_height));
    return;
  }
  l.image_width = static_cast<int32_t>(image_width);
  l.image_height = static_cast<int32_t>(image_height);
  l.get_tile = params.TiffGetTile;
  const bool tiled = l.tile_width > 0 && l.tile_height > 0;
  // TiffGetTile applies only to tiled images, where the output has one tile's size. For stripped
  // images the request is dropped and the whole image is read.
  if (l.get_tile >= 0 && tiled) {
    l.width = l.tile_width;
    l.height = l.tile_height;
  } else {
    l.get_tile = -1;
    l.width = l.image_width;
    l.height = l.image_height;
  }
  // Both values are clamped to 16 bits here. A value of 0 is rejected later, after the info-only
  // return.
  l.samples = static_cast<int>(std::clamp<int64_t>(dir.Integer(kSamplesPerPixel, 1), 0, 0xFFFF));
  l.bits = static_cast<int>(std::clamp<int64_t>(dir.Integer(kBitsPerSample, 1), 0, 0xFFFF));
  // BitsPerSample may list one size per sample. For example, 8,8,8 agrees, but 8,8,16 clears
  // same_sizes and the read is refused after the info-only return.
  bool same_sizes = true;
  if (const TEntry* e = dir.Find(kBitsPerSample); e != nullptr) {
    const std::vector<uint32_t> sizes = dir.Integers(kBitsPerSample);
    for (uint32_t v : sizes) same_sizes = same_sizes && v == sizes[0];
  }
  // RowsPerStrip defaults to the full height. A value of 0 or less, 0xFFFFFFFF, or more than the
  // height also becomes the height, so 4294967295 on a 100-row image gives 100.
  int64_t rps = dir.Integer(kRowsPerStrip, l.image_height);
  if (rps <= 0 || rps >= 0xFFFFFFFF || rps > l.image_height) rps = l.image_height;
  l.rows_per_strip = static_cast<int>(rps);

  const bool has_photometric = dir.Has(kPhotometric);
  int64_t photometric = dir.Integer(kPhotometric, kRgb);
  // Without the tag, one sample of grey is the likely meaning (bilevel files
  // keep the rule below).
  if (!has_photometric && l.samples < 3 && l.bits > 1) photometric = kBlackIsZero;
  l.planar = static_cast<int>(dir.Integer(kPlanarConfig, 1));
  const int64_t orientation = dir.Integer(kOrientation, 1);
  l.compression = static_cast<int>(dir.Integer(kCompression, kCompNone));
  l.predictor = static_cast<int>(dir.Integer(kPredictor, 1));
  const int64_t unit = dir.Integer(kResolutionUnit, 2);
  // When a resolution tag is absent, the record's default DPI is used.
  const double x_res = dir.Rational(kXResolution, TIOParamsVals::kDefaultDpi);
  const double y_res = dir.Rational(kYResolution, TIOParamsVals::kDefaultDpi);
  l.t4_options = static_cast<int>(dir.Integer(kT4Options, 0));
  // Only FillOrder 1 and 2 have a meaning; any other value reads as 1.
  int64_t fill_order = dir.Integer(kFillOrder, 1);
  if (fill_order != 1 && fill_order != 2) fill_order = 1;
  l.lsb_first = fill_order == 2;
  const double x_pos = dir.Rational(kXPosition, 0);
  const double y_pos = dir.Rational(kYPosition, 0);
  const std::string software = dir.Text(kSoftware);
  // A Software text starting with exactly these 15 characters marks 16-bit grey that holds 12-bit
  // values.
  l.grey_12bit = software.compare(0, 15, "Look@Molli v1.1") == 0;
  const std::vector<uint32_t> extra = dir.Integers(kExtraSamples);
  // The subsampling factors are clamped to 0..16. A 0 then becomes the default 2, as an absent
  // value does.
  l.ycbcr_h = static_cast<int>(std::clamp<int64_t>(dir.IntegerAt(kYCbCrSubSampling, 0, 2), 0, 16));
  l.ycbcr_v = static_cast<int>(std::clamp<int64_t>(dir.IntegerAt(kYCbCrSubSampling, 1, 2), 0, 16));
  if (l.ycbcr_h <= 0) l.ycbcr_h = 2;
  if (l.ycbcr_v <= 0) l.ycbcr_v = 2;
  // Tiled images normally use the tile tags. Without TileOffsets, the strip tags supply the tile
  // positions and sizes.
  if (tiled) {
    l.offsets = dir.Has(kTileOffsets) ? dir.Integers(kTileOffsets) : dir.Integers(kStripOffsets);
    l.byte_counts = dir.Has(kTileOffsets) ? dir.Integers(kTileByteCounts) : dir.Integers(kStripByteCounts);
  } else {
    l.offsets = dir.Integers(kStripOffsets);
    l.byte_counts = dir.Integers(kStripByteCounts);
  }
  l.jpeg_tables = dir.Bytes(kJpegTables);

  // Step 7: bilevel CCITT data marked RGB is WhiteIsZero.
  if (l.samples == 1 && l.bits == 1 && l.compression >= 1 && l.compression <= 4 && photometric == kRgb)
    photometric = kWhiteIsZero;
  // Photometric is stored only after the bilevel rule above has seen the raw tag. The ColorMap is
  // read only for palette images.
  l.photometric = static_cast<int>(photometric);
  if (l.photometric == kPalette) l.color_map = ReadColorMap(dir, l.bits);

  // Parameters.
  params.BitsPerSample = l.bits;
  // The parameters are filled before any pixel check, so an info-only read still reports them.
  params.SamplesPerPixel = l.samples;
  params.Width = l.width;
  params.Height = l.height;
  params.OriginalWidth = l.image_width;
  params.OriginalHeight = l.image_height;
  // TiffByteOrder holds 1 for "II" and 0 for "MM".
  params.TiffByteOrder = source.big_endian ? 0 : 1;
  params.SetImageCount(image_count);
  params.TiffOrientation = static_cast<int>(orientation);
  params.TiffCompression = CompressionCode(l.compression, l.t4_options);
  // Values 0..6 are stored as read and CIE L*a*b* (8) is stored as 7. Any other value leaves
  // TiffPhotometric unchanged.
  if ((photometric >= 0 && photometric <= 6) || photometric == kCieLab)
    params.TiffPhotometric = static_cast<uint8_t>(photometric == kCieLab ? 7 : photometric);
  params.TiffPlanarConfig = l.planar;
  params.TiffDocumentName = dir.Text(kDocumentName);
  params.TiffImageDescription = dir.Text(kImageDescription);
  params.TiffPageName = dir.Text(kPageName);
  // PageNumber holds the page and the page count. Here absent values read as 0, not as the -1 that
  // SetDefaults gives.
  params.TiffPageNumber = static_cast<int>(dir.IntegerAt(kPageNumber, 0, 0));
  params.TiffPageCount = static_cast<int>(dir.IntegerAt(kPageNumber, 1, 0));
  params.TiffFillOrder = static_cast<int>(fill_order);
  if (!l.color_map.empty()) params.SetColorMap(l.color_map.data(), static_cast<int>(l.color_map.size()));
  ReadExifFields(dir, params);
  // The packet is cleared first, so a directory without XMP leaves no packet from an earlier read.
  params.XmpPacket.clear();
  if (const std::vector<uint8_t> xmp = dir.Bytes(kXmp); !xmp.empty()) params.XmpPacket.assign(xmp.begin(), xmp.end());
  params.IptcData = dir.Bytes(kIptc);
  params.IccProfile = dir.Bytes(kIccProfile);
  params.WangAnnotations = dir.Bytes(kWangAnnotations);
  // The metadata blocks, maker note included, are totalled and checked against the limit before
  // any pixel work.
  const size_t metadata = params.XmpPacket.size() + params.IptcData.size() + params.IccProfile.size() +
                          params.WangAnnotations.size() + params.ExifMakerNote.size();
  if (!CheckMetadataBytes(static_cast<int64_t>(metadata), progress)) return;
  // ResolutionUnit 3 means centimetres, so 118.11 pixels per cm times 2.54 gives about 300 DPI.
  // The positions use the same factor.
  const double f = unit == 3 ? 2.54 : 1.0;
  params.SetDpiX(ClampToInt(x_res * f));
  params.SetDpiY(ClampToInt(y_res * f));
  params.ExifResolutionUnit = static_cast<int>(unit);
  params.TiffXPos = TruncToInt(x_pos * f);
  params.TiffYPos = TruncToInt(y_pos * f);

  // Step 14: old-style JPEG.
  const int64_t jpeg_proc = dir.Integer(kJpegProc, 0);
  // The old-style JPEG path is taken for compression 6, or for any non-LZW directory with an
  // interchange offset. In both cases JPEGProc must be absent (0) or 1, and higher values fall
  // through to strip decoding.
  if ((l.compression == kCompOldJpeg || (dir.Has(kJpegInterchangeFormat) && l.compression != kCompLzw)) &&
      jpeg_proc < 2) {
    if (options.Preview && (l.width > kPreviewLimit || l.height > kPreviewLimit)) {
      progress.Abort("image too large for a preview");
      return;
    }
    // This path returns here and skips every strip and tile check below.
    ReadOldJpeg(dir, bitmap, progress, params, options.InfoOnly, options.Measure);
    return;
  }

  // Info-only reads stop here, while a measure goes on through the size checks.
  if (options.InfoOnly && !options.Measure) return;
  if (l.width == 0 || l.height == 0) {
    // An image without pixels is an error, except in a preview, which just returns.
    if (!options.Preview) progress.Abort("the image has no pixels");
    return;
  }
  if (!same_sizes) {
    progress.Abort("samples of different sizes are not supported");
    return;
  }
  if (options.Preview && (l.width > kPreviewLimit || l.height > kPreviewLimit)) {
    progress.Abort("image too large for a preview");
    return;
  }
  // A sample count of 0, or bits outside 1..16, cannot be decoded.
  if (l.samples < 1 || l.bits < 1 || l.bits > 16) {
    progress.Abort("unsupported sample layout");
    return;
  }
  // Compression values 2..4 are the CCITT schemes, which code only bilevel data.
  if (l.compression >= kCompCcittRle && l.compression <= kCompCcittG4 && (l.samples != 1 || l.bits != 1)) {
    progress.Abort("CCITT data must be one sample of one bit");
    return;
  }

  // Step 12: the alpha sample.
  const size_t extra_count = extra.size();
  const uint32_t extra_first = extra.empty() ? 0 : extra[0];
  // Alpha is assumed for 4 samples with ExtraSamples 2, or for 4 or more samples with any
  // ExtraSamples entry. It is also assumed for 8-bit two-sample data, for a single extra of 1, and
  // for 4-sample RGB even with no ExtraSamples tag.
  const bool has_alpha = (l.samples == 4 && extra_first == 2) || (l.samples >= 4 && extra_count >= 1) ||
                         (l.samples == 2 && l.bits == 8) || (l.samples >= 2 && extra_count == 1 && extra_first == 1) ||
                         (l.samples == 4 && l.photometric == kRgb);
  int alpha_sample = -1;
  if (has_alpha && !options.IgnoreAlpha) {
    // The alpha sample follows the colour samples: grey and palette have one, RGB and Lab have
    // three, and CMYK has four. YCbCr and the other kinds get none.
    switch (l.photometric) {
      case kWhiteIsZero: case kBlackIsZero: case kPalette: alpha_sample = 1; break;
      case kSeparated: alpha_sample = 4; break;
      case kRgb: case kCieLab: alpha_sample = 3; break;
      default: break;
    }
    // For example, 4-sample CMYK with an ExtraSamples entry would put alpha at index 4, past the
    // last sample, so there is no alpha.
    if (alpha_sample >= l.samples) alpha_sample = -1;
  }
  // When the bitmap cannot hold the native choice, the line below retries with native false, which
  // gives im1g, 8-bit grey for JPEG, or im24RGB.
  l.target = ChooseTarget(l, params.NativePixelFormat);
  // Storage that cannot keep the samples as stored gets the 8-bit reading.
  if (!bitmap.Holds(l.target)) l.target = ChooseTarget(l, false);
  // These targets and YCbCr data never get a mask.
  if (l.target == imRGB48 || l.target == imGray16 || l.compression == kCompJpeg || l.target == im1g ||
      (l.photometric == kYCbCr))
    alpha_sample = -1;
  l.alpha_sample = alpha_sample;

  // Nothing is allocated before the coded data can account for the image.
  // Bytes are counted once however many strips point at them: strips that
  // share their data cannot yield more than that data's largest expansion.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  ranges.reserve(l.offsets.size());
  // Offsets at or past the end of the data add nothing. Uncompressed data, or a strip without a
  // byte count, counts to the end of the data; otherwise the byte count is used, capped there.
  for (size_t i = 0; i < l.offsets.size(); ++i) {
    if (l.offsets[i] >= source.size) continue;
    const int64_t rest = source.size - l.offsets[i];
    const int64_t length = i < l.byte_counts.size() && l.compression != kCompNone
                               ? std::min<int64_t>(rest, l.byte_counts[i])
                               : rest;
    ranges.emplace_back(static_cast<int64_t>(l.offsets[i]), static_cast<int64_t>(l.offsets[i]) + length);
  }
  // Sorted ranges count only bytes past covered_to. For example, [100,200) and [150,250) give 100
  // + 50 = 150 bytes, and two strips both at [100,200) give 100.
  std::sort(ranges.begin(), ranges.end());
  int64_t available = 0, covered_to = 0;
  for (const auto& [begin, end] : ranges) {
    const int64_t from = std::max(begin, covered_to);
    if (end > from) available += end - from;
    covered_to = std::max(covered_to, end);
  }
  // The bit count is rounded up to whole bytes, so 10 pixels of one 1-bit sample take 2 bytes.
  int64_t row_bytes = (static_cast<int64_t>(l.width) * l.samples * l.bits + 7) / 8;
  int64_t coded_rows = l.height;
  // With h = v = 2, a 101-pixel row has 51 blocks of 6 bytes, or 306 bytes, and 101 rows form 51
  // block rows.
  if (l.photometric == kYCbCr && l.compression != kCompJpeg && l.samples == 3 && l.bits == 8) {
    // Subsampled blocks: h x v luma samples and two chroma samples.
    row_bytes = (static_cast<int64_t>(l.width) + l.ycbcr_h - 1) / l.ycbcr_h * (l.ycbcr_h * l.ycbcr_v + 2);
    coded_rows = (static_cast<int64_t>(l.height) + l.ycbcr_v - 1) / l.ycbcr_v;
  }
  // per_byte is the output one coded byte may be counted for. It is 1 for raw data, 64 for
  // PackBits, 1032 for Deflate and 4096 for LZW and the rest. For CCITT it scales with the row, so
  // a 100-byte row allows 800.
  int64_t per_byte = 4096;
  if (l.compression == kCompNone) per_byte = 1;
  else if (l.compression == kCompPackBits) per_byte = 64;
  else if (l.compression == kCompDeflate || l.compression == kCompAdobeDeflate) per_byte = 1032;
  else if (l.compression >= kCompCcittRle && l.compression <= kCompCcittG4)
    per_byte = 8 * std::clamp<int64_t>(row_bytes, 1, 4096);  // a blank row can take one bit, but not of any width
  // The image area is checked at 32 bits per pixel before the data check.
  if (!CheckImageSize(l.width, l.height, 32, progress)) return;
  // A tile is decoded whole, however little of it lies inside the image.
  if (l.tile_width > 0 && l.tile_height > 0) {
    // __int128 keeps width x samples x bits x height from overflowing. The result is capped at
    // INT64_MAX for the allocation check.
    const __int128 tile_bytes = (static_cast<__int128>(l.tile_width) * l.samples * l.bits + 7) / 8 * l.tile_height;
    if (!CheckAllocation(static_cast<int64_t>(std::min<__int128>(tile_bytes, INT64_MAX)), progress)) return;
  }
  // The row_bytes for each of coded_rows must be reachable from the merged available bytes at
  // per_byte each.
  if (!DataCanYield(row_bytes, coded_rows, available, per_byte)) {
    progress.Abort("image too large for its data (" + std::to_string(l.width) + " x " + std::to_string(l.height) + ")");
    return;
  }
  // A measure stops before anything is allocated.
  if (options.Measure) return;  // a load would now size the bitmap to l.width x l.height
  if (!bitmap.Allocate(l.width, l.height, l.target)) {
    progress.Abort("image too large (" + std::to_string(l.width) + " x " + std::to_string(l.height) + ")");
    return;
  }
  if (l.target == im8p) {
    std::vector<TRGB> palette = l.color_map;
    // The palette is padded or cut to 2^bits entries, at most 256. Entries past a short or absent
    // ColorMap are value-initialized.
    palette.resize(size_t{1} << std::min(l.bits, 8));
    bitmap.SetPalette(palette.data(), static_cast<int>(palette.size()));
  }
  if (l.target == im1g || tiled) {
    // Tiles may be missing and bilevel rows are written in whole bytes: the
    // rows start defined.
    for (int32_t y = 0; y < l.height; ++y) std::fill_n(bitmap.ScanLine(y), bitmap.RowLen(), uint8_t{0});
  }
  // If the mask cannot be allocated, the image is still read, without alpha. Filling with 255
  // keeps pixels opaque wherever decoding writes no alpha.
  if (alpha_sample >= 0) {
    mask = std::make_unique<TImMask>();
    if (!mask->Allocate(l.width, l.height, 8)) {
      mask.reset();
      l.alpha_sample = -1;
    } else {
      mask->Fill(255);
    }
  }
  DecodeTiffPixels(dir, l, bitmap, mask.get(), progress, params);
  // The mask is marked full when every pixel stayed 255, and the scan stops at the first row that
  // is not opaque.
  if (mask != nullptr) {
    mask->SetBoxToAll();
    bool full = true;
    for (int32_t y = 0; y < l.height && full; ++y) {
      const uint8_t* row = mask->ScanLine(y);
      full = std::all_of(row, row + l.width, [](uint8_t a) { return a == 255; });
    }
    mask->SetFull(full);
  }
}

}  // namespace

void ReadTiffStream(TImBitmap& bitmap, TStream& stream, int& image_count, const TTiffReadOptions& options,
                    std::unique_ptr<TImMask>& mask, TCodecProgress& progress, TIOParamsVals& params) {
  const TNestedRead level;
  // The read goes ahead only if the nesting guard can be entered; otherwise it returns without
  // touching the outputs.
  if (!level.Enter(progress)) return;
  ReadTiffStreamAsStored(bitmap, stream, image_count, options, mask, progress, params);
  const int orientation = params.TiffOrientation;
  // Orientation 1, or a value outside 2..8, needs no turn. An aborted read is left as stored.
  if (!params.TiffAutoRotate || orientation < 2 || orientation > 8 || progress.IsAborted()) return;
  // Upright: the pixels, the opacity plane, and the sizes a caller reads
  // (also after a parameters-only read).
  if (!RotateByOrientation(bitmap, orientation)) return;
  if (mask) {
    // The mask is turned through a bitmap copy. Its full flag is taken before and set again after
    // the copy back.
    TImBitmap plane;
    plane.CopyFromMask(mask.get());
    const bool full = mask->Full();
    if (!RotateByOrientation(plane, orientation)) return;
    plane.CopyToMask(*mask);
    mask->SetFull(full);
  }
  // For orientations that swap sides, a stored 100 x 200 page reports 200 x 100, also after a
  // parameters-only read.
  if (OrientationSwapsSides(orientation)) {
    std::swap(params.Width, params.Height);
    std::swap(params.OriginalWidth, params.OriginalHeight);
  }
  // The pixels are now upright, so both orientation fields go to 1 and stay equal.
  params.TiffOrientation = 1;
  params.ExifOrientation = 1;
}

}  // namespace tessaly
