// Tessaly: the Targa reader and its content test.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/tga/tga.h"
#include "codecs/tga/tga_format.h"
#include "codecs/tga/tga_rle.h"
#include "io/data_limits.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace tga;

namespace {

// A run packet of one byte's header and one value yields 128 values.
constexpr int64_t kMaxRleBytesPerByte = 128;

// Plain types 1 to 3 and their run-length forms 9 to 11 (plain type plus kTypeRle); any other type
// byte, including 0, fails both the probe and the reader.
bool AcceptableType(uint8_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }
// Depth 4 passes here so that the probe and an info-only read accept the file; ReadTgaStream
// refuses it only when pixels are wanted.
bool AcceptableDepth(uint8_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// 15- and 16-bit values: five bits each of blue, green and red, widened by
// a shift (the top bit is not alpha here).
inline TRGB From555(uint32_t v) {
  // Each 5-bit field is multiplied by 8, so 31 becomes 248 rather than 255; for v = 0x7FFF all
  // three channels come out as 248 and bit 15 is ignored.
  return TRGB{static_cast<uint8_t>((v & 31) * 8), static_cast<uint8_t>(((v >> 5) & 31) * 8),
              static_cast<uint8_t>(((v >> 10) & 31) * 8)};
}

// Rows of file values out of the image data, raw or run-length, read
// through a window so that the coded data is never held whole beside the
// bitmap. Run-length packets carry over from one row to the next.
class TRowSource {
 public:
  TRowSource(TStream& stream, bool rle, int pixel_bytes)
      : stream_(stream), rle_(rle), pixel_bytes_(pixel_bytes), window_(kWindowBytes) {}

  /// Fills count values; false when the data ran out.
  bool Next(uint8_t* out, int32_t count) {
    // Counts values across refills, so out is written from where the previous window stopped.
    int32_t filled = 0;
    for (;;) {
      const uint8_t* p = window_.data() + pos_;
      const uint8_t* end = window_.data() + len_;
      uint8_t* o = out + static_cast<int64_t>(filled) * pixel_bytes_;
      if (rle_) {
        // The decoder moves p past the bytes it used and keeps an unfinished packet in packets_,
        // so a packet split across windows or rows continues on the next call.
        filled += DecodeTgaPackets(p, end, pixel_bytes_, o, count - filled, packets_);
      } else {
        // Only whole values are taken: with pixel_bytes 3 and 10 bytes left, 3 values are copied
        // and the 1 extra byte stays for Refill to carry over.
        const int32_t take = static_cast<int32_t>(std::min<int64_t>(count - filled, (end - p) / pixel_bytes_));
        std::memcpy(o, p, static_cast<size_t>(take) * pixel_bytes_);
        p += static_cast<int64_t>(take) * pixel_bytes_;
        filled += take;
      }
      // Saved before returning or refilling so that the next call and Refill both see exactly the
      // unread bytes.
      pos_ = p - window_.data();
      if (filled == count) return true;
      // Returns false once the stream yields nothing more with values still missing; the caller
      // treats that as truncation.
      if (!Refill()) return false;
    }
  }

 private:
  static constexpr int64_t kWindowBytes = 65536;

  // Bytes left unread (part of a value, a header without its value) move
  // to the front; false when the file has nothing more.
  bool Refill() {
    // At most a partial value or a run header with part of its value is left, so kept stays far
    // below the 65536-byte window.
    const int64_t kept = len_ - pos_;
    std::memmove(window_.data(), window_.data() + pos_, static_cast<size_t>(kept));
    const int64_t got = stream_.Read(window_.data() + kept, kWindowBytes - kept);
    // Zero or a negative count means the end of the data; pos_ and len_ are left as they were.
    if (got <= 0) return false;
    pos_ = 0;
    len_ = kept + got;
    return true;
  }

  TStream& stream_;
  bool rle_;
  int pixel_bytes_;
  std::vector<uint8_t> window_;
  int64_t pos_ = 0, len_ = 0;
  TTgaPacketState packets_;
};

struct TTgaImage {
  int32_t width = 0, height = 0;
  int depth = 0;
  // Indexed directly by an 8-bit pixel value, hence 256 entries for both colour and alpha.
  std::array<TRGB, 256> palette{};
  std::array<uint8_t, 256> palette_alpha{};
  bool map_alpha = false;  // 32-bit colour-map entries
};

// One row of file values into the bitmap row (and the alpha row); the
// returned value ORs every alpha byte, so a plane of zeros can be dropped.
uint8_t ConvertRow(const TTgaImage& im, const uint8_t* src, uint8_t* dst, uint8_t* alpha) {
  const int32_t w = im.width;
  uint8_t any = 0;
  switch (im.depth) {
    case 1:
      // Packed bits are copied as they are, (w + 7) / 8 bytes, e.g. 2 bytes for w = 10.
      std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
      break;
    case 8:
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = im.palette[src[x]];
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
      if (alpha != nullptr) {
        // Alpha is read from the palette only when a mask row was given; otherwise any stays 0.
        for (int32_t x = 0; x < w; ++x) any |= (alpha[x] = im.palette_alpha[src[x]]);
      }
      break;
    case 16:
      for (int32_t x = 0; x < w; ++x) {
        // Two file bytes form a little-endian 16-bit value before From555 splits it.
        const TRGB c = From555(src[2 * x] | (src[2 * x + 1] << 8));
        dst[3 * x] = c.b;
        dst[3 * x + 1] = c.g;
        dst[3 * x + 2] = c.r;
      }
      break;
    case 24:
      std::memcpy(dst, src, static_cast<size_t>(w) * 3);
      break;
    case 32:
      // The first three bytes go to the bitmap and the fourth becomes alpha.
      for (int32_t x = 0; x < w; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
      }
      if (alpha != nullptr) {
        for (int32_t x = 0; x < w; ++x) any |= (alpha[x] = src[4 * x + 3]);
      }
      break;
    default:
      break;
  }
  return any;
}

// Right-to-left rows turned round.
void MirrorRow(uint8_t* dst, uint8_t* alpha, int32_t w, bool bilevel, std::vector<uint8_t>& scratch) {
  if (bilevel) {
    const size_t bytes = static_cast<size_t>((w + 7) / 8);
    // The packed bits are copied first because the result is built in place: bit x of dst takes
    // bit w-1-x of the copy, most significant bit first, so for w = 10, x = 0 reads byte 1, bit 6.
    scratch.assign(dst, dst + bytes);
    std::memset(dst, 0, bytes);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t from = w - 1 - x;
      if ((scratch[static_cast<size_t>(from >> 3)] >> (7 - (from & 7))) & 1) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return;
  }
  // Pixels are swapped from both ends toward the middle; for an odd width the centre pixel stays
  // where it is.
  for (int32_t x = 0, y = w - 1; x < y; ++x, --y) {
    std::swap(dst[3 * x], dst[3 * y]);
    std::swap(dst[3 * x + 1], dst[3 * y + 1]);
    std::swap(dst[3 * x + 2], dst[3 * y + 2]);
    if (alpha != nullptr) std::swap(alpha[x], alpha[y]);
  }
}

std::string ZeroTerminated(const uint8_t* bytes, size_t max) {
  size_t n = 0;
  while (n < max && bytes[n] != 0) ++n;
  // Stops at the first zero or at max bytes, so a field that fills its whole width still gives a
  // string of max characters.
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The version 2 extension area, when the footer names one.
void ReadExtension(TStream& stream, int64_t start, int64_t size, TIOParamsVals& params) {
  uint8_t footer[kFooterBytes];
  // A stream too small to hold both a header and a footer cannot carry an extension area.
  if (size < kHeaderBytes + kFooterBytes) return;
  stream.SetPosition(start + size - kFooterBytes);
  if (!stream.ReadExact(footer, kFooterBytes)) return;
  // The comparison covers all 18 bytes, including the zero byte after the text.
  if (std::memcmp(footer + kFooterSignature, kSignature, sizeof kSignature) != 0) return;
  const int64_t offset = Get32(footer + kFooterExtensionOffset);
  // An offset of 0 means the file has no extension area, and the area must fit inside the stream's
  // size.
  if (offset == 0 || offset + kExtensionBytes > size) return;
  uint8_t ext[kExtensionBytes];
  stream.SetPosition(start + offset);
  if (!stream.ReadExact(ext, kExtensionBytes)) return;
  params.TgaAuthor = ZeroTerminated(ext + kExtAuthor, kExtAuthorBytes);
  params.TgaJobName = ZeroTerminated(ext + kExtJobName, kExtJobNameBytes);
  TTgaDateTime date;
  // The stamp holds six 16-bit fields in the order month, day, year, hour, minute, second; if they
  // do not form a valid date, TgaDate keeps the value that ResetExtension set.
  date.Month = static_cast<int>(Get16(ext + kExtStamp));
  date.Day = static_cast<int>(Get16(ext + kExtStamp + 2));
  date.Year = static_cast<int>(Get16(ext + kExtStamp + 4));
  date.Hour = static_cast<int>(Get16(ext + kExtStamp + 6));
  date.Minute = static_cast<int>(Get16(ext + kExtStamp + 8));
  date.Second = static_cast<int>(Get16(ext + kExtStamp + 10));
  if (date.IsValid()) params.TgaDate = date;
  // The key colour is stored as 0, red, green, blue, so the bytes are read back to front.
  params.TgaKeyColor = RGBToColor(TRGB{ext[kExtKeyColor + 3], ext[kExtKeyColor + 2], ext[kExtKeyColor + 1]});
  const uint32_t aspect_num = Get16(ext + kExtAspect), aspect_den = Get16(ext + kExtAspect + 2);
  // A zero numerator or denominator keeps the default; stored values of 4 and 3 give 1.333.
  if (aspect_num != 0 && aspect_den != 0) params.TgaAspectRatio = static_cast<double>(aspect_num) / aspect_den;
  const uint32_t gamma_num = Get16(ext + kExtGamma), gamma_den = Get16(ext + kExtGamma + 2);
  if (gamma_num != 0 && gamma_den != 0) params.TgaGamma = static_cast<double>(gamma_num) / gamma_den;
}

void SetSampleLayout(int depth, TIOParamsVals& params) {
  switch (depth) {
    // 16-bit pixels report 5 bits times 3 samples, and depths 1, 4 and 8 report the depth as a
    // single sample.
    case 16: params.BitsPerSample = 5, params.SamplesPerPixel = 3; break;
    case 24: params.BitsPerSample = 8, params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8, params.SamplesPerPixel = 4; break;
    default: params.BitsPerSample = depth, params.SamplesPerPixel = 1; break;
  }
}

}  // namespace

bool IsTgaStream(TStream& stream) {
  // Checks only header fields, not the footer signature, and puts the stream back where it was in
  // every case.
  const int64_t start = stream.Position();
  uint8_t h[kHeaderBytes];
  const bool got = stream.ReadExact(h, kHeaderBytes);
  stream.SetPosition(start);
  return got && AcceptableType(h[kImageType]) && AcceptableDepth(h[kPixelDepth]) && h[kColorMapType] <= 1 &&
         Get16(h + kWidth) != 0 && Get16(h + kHeight) != 0;
}

void ReadTgaStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress, bool measure) {
  const int64_t start = stream.Position();
  const int64_t size = std::max<int64_t>(0, stream.Size() - start);
  // Reset first so that no extension value from an earlier file survives a file without an
  // extension area; the reader then seeks back to start for the header.
  params.ResetExtension();
  ReadExtension(stream, start, size, params);

  stream.SetPosition(start);
  uint8_t h[kHeaderBytes];
  if (!stream.ReadExact(h, kHeaderBytes)) {
    progress.Abort("not a Targa file");
    return;
  }
  const uint8_t type = h[kImageType];
  TTgaImage im;
  im.depth = h[kPixelDepth];
  im.width = static_cast<int32_t>(Get16(h + kWidth));
  im.height = static_cast<int32_t>(Get16(h + kHeight));
  if (!AcceptableType(type) || h[kColorMapType] > 1) {
    progress.Abort("not a Targa file (image type " + std::to_string(type) + ")");
    return;
  }
  if (!AcceptableDepth(static_cast<uint8_t>(im.depth))) {
    progress.Abort("unsupported Targa depth (" + std::to_string(im.depth) + " bits)");
    return;
  }
  if (im.width == 0 || im.height == 0) {
    progress.Abort("empty Targa image");
    return;
  }
  params.TgaXPos = static_cast<int32_t>(Get16(h + kXOrigin));
  params.TgaYPos = static_cast<int32_t>(Get16(h + kYOrigin));
  // The length is a single byte, so 255 bytes always hold the identification field.
  uint8_t id[255];
  if (!stream.ReadExact(id, h[kIdLength])) {
    progress.Abort("truncated Targa header");
    return;
  }
  params.TgaImageId = ZeroTerminated(id, h[kIdLength]);

  // The work palette starts as a 3-3-2 colour cube, so that indices the
  // file's map does not cover still show a colour.
  for (int i = 0; i < 256; ++i)
    im.palette[i] = TRGB{static_cast<uint8_t>((i & 3) * 64 + 60), static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                         static_cast<uint8_t>((i >> 5) * 32 + 28)};
  // Pixels are opaque unless a 32-bit map entry gives them an alpha value.
  im.palette_alpha.fill(255);
  const bool has_map = h[kColorMapType] == 1;
  if (has_map) {
    // Entries are placed from index first: with first = 16 and length = 300, entries 0 to 239 fill
    // palette slots 16 to 255 and the rest are read but dropped.
    const int first = static_cast<int>(Get16(h + kMapFirstEntry));
    const int length = static_cast<int>(Get16(h + kMapLength));
    const int entry_bits = h[kMapEntrySize];
    if (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) {
      progress.Abort("unsupported Targa colour-map entry size (" + std::to_string(entry_bits) + " bits)");
      return;
    }
    // 15- and 16-bit entries both take 2 bytes.
    const int entry_bytes = (entry_bits + 7) / 8;
    const int64_t map_bytes = static_cast<int64_t>(length) * entry_bytes;
    // The stated map size is checked against what remains in the stream before the buffer is
    // allocated.
    if (map_bytes > stream.Remaining()) {
      progress.Abort("truncated Targa colour map");
      return;
    }
    std::vector<uint8_t> map(static_cast<size_t>(map_bytes));
    if (!stream.ReadExact(map.data(), map_bytes)) {
      progress.Abort("truncated Targa colour map");
      return;
    }
    // Entries beyond index 255 can never be reached by an 8-bit pixel.
    for (int i = 0; i < length && first + i < 256; ++i) {
      const uint8_t* e = map.data() + static_cast<ptrdiff_t>(i) * entry_bytes;
      TRGB& c = im.palette[first + i];
      if (entry_bytes == 2) {
        c = From555(Get16(e));
      } else {
        // 24- and 32-bit entries use their first three bytes as colour.
        c = TRGB{e[0], e[1], e[2]};
        if (entry_bytes == 4) im.palette_alpha[first + i] = e[3];
      }
    }
    im.map_alpha = entry_bytes == 4;
    params.SetColorMap(im.palette.data(), std::min(length, 256));
    params.TgaGrayscale = false;
  } else {
    // An 8-bit image without a map is read as grey levels, and the cube is replaced by a ramp.
    if (im.depth == 8) {
      for (int i = 0; i < 256; ++i) im.palette[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      params.TgaGrayscale = true;
    }
    params.ClearColorMap();
  }

  // AcceptableType has already limited type to 1-3 or 9-11, so any value of 9 or more is a
  // run-length type.
  const bool rle = type >= 9;
  params.TgaCompressed = rle;
  params.Width = im.width;
  params.Height = im.height;
  params.OriginalWidth = im.width;
  params.OriginalHeight = im.height;
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  params.SetImageCount(1);
  SetSampleLayout(im.depth, params);
  // Header information is enough unless measuring; a measure goes on to the size checks below.
  if (params_only && !measure) return;

  if (im.depth == 4) {
    progress.Abort("4-bit Targa images are not supported");
    return;
  }
  // Bilevel rows are handled as bytes holding 8 pixels each, so width 10 gives 2 values of 1 byte.
  const int pixel_bytes = im.depth == 1 ? 1 : im.depth / 8;
  const int32_t values = im.depth == 1 ? (im.width + 7) / 8 : im.width;
  const int64_t row_bytes = static_cast<int64_t>(values) * pixel_bytes;
  if (!CheckImageSize(im.width, im.height, 32, progress)) return;
  // A run-length byte can expand up to 128 times, so 1000 remaining bytes could yield at most
  // 128000 bytes of rows.
  if (!DataCanYield(row_bytes, im.height, stream.Remaining(), rle ? kMaxRleBytesPerByte : 1)) {
    progress.Abort("Targa data too short for " + std::to_string(im.width) + " x " + std::to_string(im.height));
    return;
  }
  if (params_only) return;  // measured: a load would now size the bitmap
  const bool bilevel = im.depth == 1;
  if (!bitmap.Allocate(im.width, im.height, bilevel ? im1g : im24RGB)) {
    progress.Abort("image too large (" + std::to_string(im.width) + " x " + std::to_string(im.height) + ")");
    return;
  }
  std::unique_ptr<TImMask> mask;
  // A mask is made only for 32-bit pixels or for 8-bit pixels with 32-bit map entries; if it
  // cannot be allocated, the image loads without alpha.
  if (!ignore_alpha && (im.depth == 32 || (im.depth == 8 && im.map_alpha))) {
    mask = std::make_unique<TImMask>();
    if (!mask->Allocate(im.width, im.height, 8)) mask.reset();
  }

  // Without the top-down flag, the first row in the file is the bottom one, at y = height - 1.
  const bool top_down = (h[kDescriptor] & kDescriptorTopDown) != 0;
  const bool mirrored = (h[kDescriptor] & kDescriptorRightToLeft) != 0;
  TRowSource source(stream, rle, pixel_bytes);
  std::vector<uint8_t> values_row(static_cast<size_t>(row_bytes), 0);
  // 24-bit values are the bitmap's own bytes: they go straight into its rows.
  const bool direct = im.depth == 24;
  std::vector<uint8_t> scratch;
  progress.PercentPerUnit = 100.0 / im.height;
  progress.Counter = 0;
  uint8_t any_alpha = 0;
  int32_t row = 0;
  bool complete = true;
  for (; row < im.height && !progress.IsAborted(); ++row) {
    const int32_t y = top_down ? row : im.height - 1 - row;
    uint8_t* dst = bitmap.ScanLine(y);
    // For 24-bit data the decoder writes straight into the scan line and no conversion follows.
    complete = source.Next(direct ? dst : values_row.data(), values);
    if (!complete) break;
    uint8_t* a = mask != nullptr ? mask->ScanLine(y) : nullptr;
    // Clears the padding bytes of the scan line past the (w + 7) / 8 bytes that ConvertRow copies.
    if (bilevel) std::memset(dst, 0, static_cast<size_t>(bitmap.RowLen()));
    if (!direct) any_alpha |= ConvertRow(im, values_row.data(), dst, a);
    if (mirrored) MirrorRow(dst, a, im.width, bilevel, scratch);
    ++progress.Counter;
    progress.Report(progress.Counter);
  }
  // Only a user abort or data that ran out stops the loop early; either way, the rows not yet
  // reached are cleared.
  if (row < im.height) {
    // Rows the data did not reach stay black rather than undefined.
    for (int32_t r = row; r < im.height; ++r)
      std::memset(bitmap.ScanLine(top_down ? r : im.height - 1 - r), 0, static_cast<size_t>(bitmap.RowLen()));
    // A user abort already has its own message, so only truncation adds one.
    if (!complete) progress.Abort("truncated at row " + std::to_string(row));
    return;
  }
  // If every alpha byte was zero, the mask is dropped and no alpha reaches the caller.
  if (mask != nullptr && any_alpha != 0) {
    mask->SetBoxToAll();
    alpha = std::move(mask);
  }
}

}  // namespace tessaly
