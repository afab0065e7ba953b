// Tessaly: the PCX reader.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcx_format.h"
#include "codecs/pcx/pcx_planes.h"
#include "codecs/pcx/pcx_rle.h"
#include "io/data_limits.h"
#include "io/image_limits.h"
#include "platform/ordered_work.h"
#include "platform/worker_pool.h"

namespace tessaly {

using namespace pcx;

namespace {

// Two bytes of run-length data yield at most 63 bytes.
constexpr int64_t kMaxRleBytesPerByte = 32;
// Images larger than this are far larger than a processor's caches: their
// rows are long gone from the caches when the next step reads them.
constexpr int64_t kStreamedImageBytes = int64_t{32} << 20;

// The layouts this reader decodes, chosen once per image.
enum class TPcxLayout {
  kIndexed8,     // 1 plane, 8 bits, the trailer palette
  kIndexed4,     // 1 plane, 4 bits, two pixels per byte
  kIndexed2,     // 1 plane, 2 bits, four pixels per byte
  kBilevel,      // 1 plane, 1 bit, straight into an im1g row
  kBilevelInverted,  // the same with a white-then-black palette
  kBilevelColour,    // 1 plane, 1 bit, two colours other than black and white
  kBitPlanes,    // 2 to 4 planes of 1 bit: bit k of an index in plane k
  kRgb,          // 3 planes of 8 bits: red, green, blue
  kRgba,         // 4 planes of 8 bits: red, green, blue, alpha
  kUnsupported,
};

TPcxLayout LayoutOf(int bits, int planes) {
  if (planes == 1) {
    switch (bits) {
      case 8: return TPcxLayout::kIndexed8;
      case 4: return TPcxLayout::kIndexed4;
      case 2: return TPcxLayout::kIndexed2;
      case 1: return TPcxLayout::kBilevel;
      default: return TPcxLayout::kUnsupported;
    }
  }
  if (bits == 1 && planes >= 2 && planes <= 4) return TPcxLayout::kBitPlanes;
  if (bits == 8 && planes == 3) return TPcxLayout::kRgb;
  if (bits == 8 && planes == 4) return TPcxLayout::kRgba;
  return TPcxLayout::kUnsupported;
}

// Palettes on disk are red, green, blue.
void PaletteFromDisk(const uint8_t* rgb, int count, TRGB* out) {
  for (int i = 0; i < count; ++i) out[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
}

// Rows out of the image data, raw or run-length, read a piece at a time so
// that the coded data is never held whole beside the bitmap. A run may carry
// on past the end of a plane line into the next one, or into the next row,
// as encoders are allowed to do. The pieces of a large image are read ahead
// on a second thread while this one decodes.
class TLineSource {
 public:
  TLineSource(TStream& stream, int64_t available, bool rle)
      : stream_(stream),
        start_(stream.Position()),
        available_(std::max<int64_t>(available, 0)),
        rle_(rle),
        piece_bytes_(available_ >= kReadAheadFrom && TWorkerPool::Shared().WorkerCount() >= 2 ? kLargePieceBytes
                                                                                              : kPieceBytes),
        slots_(piece_bytes_ == kLargePieceBytes ? kReadAheadSlots : 1),
        buffer_(static_cast<size_t>((kFrontBytes + piece_bytes_) * slots_)),
        got_(static_cast<size_t>(slots_), 0),
        pieces_(static_cast<int>((available_ + piece_bytes_ - 1) / piece_bytes_), slots_, slots_ > 1,
                [this](int piece, int slot, int) { ReadPiece(piece, slot); }) {
    window_ = Piece(0);  // empty until the first piece comes
  }

  /// Fills count bytes (out has kPcxDecodeSlack bytes of room past them);
  /// false when the data ran out (the rest is zero).
  bool Next(uint8_t* out, int64_t count) {
    int64_t filled = 0;
    for (;;) {
      const uint8_t* p = window_ + pos_;
      const uint8_t* end = window_ + len_;
      if (rle_) {
        filled += DecodePcxRuns(p, end, out + filled, count - filled, runs_);
      } else {
        const int64_t take = std::min<int64_t>(count - filled, end - p);
        std::memcpy(out + filled, p, static_cast<size_t>(take));
        p += take;
        filled += take;
      }
      pos_ = p - window_;
      if (filled == count) return true;
      if (!Refill()) break;
    }
    std::memset(out + filled, 0, static_cast<size_t>(count - filled));
    return false;
  }

 private:
  static constexpr int64_t kPieceBytes = 65536;
  static constexpr int64_t kLargePieceBytes = 1 << 20;
  static constexpr int64_t kReadAheadFrom = 4 << 20;
  static constexpr int kReadAheadSlots = 3;
  // Room before a piece for the bytes the last one left unread: the
  // decoders leave at most a count byte whose value has not come yet.
  static constexpr int64_t kFrontBytes = 64;

  uint8_t* Piece(int slot) { return buffer_.data() + slot * (kFrontBytes + piece_bytes_) + kFrontBytes; }

  // Runs on either thread; the stream is read by one at a time.
  void ReadPiece(int piece, int slot) {
    const int64_t at = piece * piece_bytes_;
    int64_t got = 0;
    std::lock_guard<std::mutex> lock(stream_mutex_);
    try {
      stream_.SetPosition(start_ + at);
      got = stream_.Read(Piece(slot), std::min(piece_bytes_, available_ - at));
    } catch (...) {
      got = 0;  // a failed read ends the data here, as a short file does
    }
    got_[static_cast<size_t>(slot)] = std::max<int64_t>(got, 0);
  }

  // The next piece, with the bytes left unread moved in front of it; false
  // when the data has nothing more.
  bool Refill() {
    const int64_t kept = len_ - pos_;
    if (kept > kFrontBytes) return false;
    uint8_t carried[kFrontBytes];
    std::memcpy(carried, window_ + pos_, static_cast<size_t>(kept));  // the slot is reused once Next() frees it
    const int slot = pieces_.Next();
    if (slot < 0 || got_[static_cast<size_t>(slot)] <= 0) return false;
    uint8_t* const window = Piece(slot) - kept;
    std::memcpy(window, carried, static_cast<size_t>(kept));
    window_ = window;
    pos_ = 0;
    len_ = kept + got_[static_cast<size_t>(slot)];
    return true;
  }

  TStream& stream_;
  const int64_t start_;
  const int64_t available_;
  const bool rle_;
  const int64_t piece_bytes_;
  const int slots_;
  std::vector<uint8_t> buffer_;
  std::vector<int64_t> got_;  // bytes read into each slot
  std::mutex stream_mutex_;
  const uint8_t* window_ = nullptr;
  int64_t pos_ = 0, len_ = 0;
  TPcxRunState runs_;
  // Last, so the reading ahead ends before anything it uses goes away.
  TPiecesInOrder pieces_;
};

struct TPcxImage {
  int32_t width = 0, height = 0;
  int bits = 0, planes = 0;
  int64_t line_bytes = 0;  // one plane line
  TPcxLayout layout = TPcxLayout::kUnsupported;
  std::array<TRGB, 256> palette{};  // the header's 16 entries, or the trailer's 256
};

inline void PutColour(uint8_t* dst, TRGB c) {
  dst[0] = c.b;
  dst[1] = c.g;
  dst[2] = c.r;
}

// One decoded row (all plane lines side by side) into the bitmap row.
void ConvertRow(const TPcxImage& im, const uint8_t* line, uint8_t* dst, uint8_t* alpha, bool stream_rows) {
  const int32_t w = im.width;
  const auto& pal = im.palette;
  switch (im.layout) {
    case TPcxLayout::kIndexed8:
      for (int32_t x = 0; x < w; ++x) PutColour(dst + 3 * x, pal[line[x]]);
      break;
    case TPcxLayout::kIndexed4:
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t b = line[x >> 1];
        PutColour(dst + 3 * x, pal[(x & 1) ? (b & 15) : (b >> 4)]);
      }
      break;
    case TPcxLayout::kIndexed2:
      for (int32_t x = 0; x < w; ++x) {
        const int shift = 6 - 2 * (x & 3);
        PutColour(dst + 3 * x, pal[(line[x >> 2] >> shift) & 3]);
      }
      break;
    case TPcxLayout::kBilevel:
      std::memcpy(dst, line, static_cast<size_t>((w + 7) / 8));
      break;
    case TPcxLayout::kBilevelInverted:
      for (int32_t i = 0; i < (w + 7) / 8; ++i) dst[i] = static_cast<uint8_t>(~line[i]);
      break;
    case TPcxLayout::kBilevelColour:
      for (int32_t x = 0; x < w; ++x) PutColour(dst + 3 * x, pal[(line[x >> 3] >> (7 - (x & 7))) & 1]);
      break;
    case TPcxLayout::kBitPlanes:
      for (int32_t x = 0; x < w; ++x) {
        const int shift = 7 - (x & 7);
        int index = 0;
        for (int k = 0; k < im.planes; ++k) index |= ((line[k * im.line_bytes + (x >> 3)] >> shift) & 1) << k;
        PutColour(dst + 3 * x, pal[index]);
      }
      break;
    case TPcxLayout::kRgb:
    case TPcxLayout::kRgba: {
      PcxPlanesToBgr(line, line + im.line_bytes, line + 2 * im.line_bytes, w, dst, stream_rows);
      if (alpha != nullptr) std::memcpy(alpha, line + 3 * im.line_bytes, static_cast<size_t>(w));
      break;
    }
    case TPcxLayout::kUnsupported:
      break;
  }
}

// A 1-bit image shows its two header colours. Two equal entries (writers
// that leave the palette zero) mean plain black and white.
TPcxLayout BilevelLayout(const std::array<TRGB, 256>& palette) {
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  const TRGB p0 = palette[0], p1 = palette[1];
  if (p0 == p1 || (p0 == black && p1 == white)) return TPcxLayout::kBilevel;
  if (p0 == white && p1 == black) return TPcxLayout::kBilevelInverted;
  return TPcxLayout::kBilevelColour;
}

// Bytes a plane line needs for the width.
int64_t NeededLineBytes(int64_t width, int bits) { return (width * bits + 7) / 8; }

}  // namespace

void ReadPcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, int64_t size, std::unique_ptr<TImMask>* alpha, bool measure) {
  const int64_t start = stream.Position();
  if (size <= 0) size = std::max<int64_t>(0, stream.Size() - start);
  uint8_t h[kHeaderBytes];
  if (size < kHeaderBytes || !stream.ReadExact(h, kHeaderBytes)) {
    progress.Abort("not a PCX file");
    return;
  }
  if (h[kManufacturer] != kManufacturerZsoft) {
    progress.Abort("not a PCX file");
    return;
  }
  if (h[kPlaneBits] > 8 || h[kPlaneBits] == 0) {
    progress.Abort("unsupported PCX depth (" + std::to_string(h[kPlaneBits]) + " bits per pixel)");
    return;
  }
  if (h[kEncoding] != kEncodingRaw && h[kEncoding] != kEncodingRle) {
    progress.Abort("unknown PCX encoding " + std::to_string(h[kEncoding]));
    return;
  }

  TPcxImage im;
  im.width = static_cast<int32_t>(Get16(h + kXMax)) - static_cast<int32_t>(Get16(h + kXMin)) + 1;
  im.height = static_cast<int32_t>(Get16(h + kYMax)) - static_cast<int32_t>(Get16(h + kYMin)) + 1;
  im.bits = h[kPlaneBits];
  im.planes = h[kPlanes];
  im.line_bytes = Get16(h + kBytesPerLine);
  im.layout = LayoutOf(im.bits, im.planes);
  if (im.width <= 0 || im.height <= 0) {
    progress.Abort("invalid PCX image bounds");
    return;
  }

  params.SetImageCount(1);
  const int dpi_x = static_cast<int>(Get16(h + kHorizontalDpi));
  const int dpi_y = static_cast<int>(Get16(h + kVerticalDpi));
  const bool no_dpi = dpi_x == 0 || dpi_y == 0;
  params.SetDpiX(no_dpi ? TIOParamsVals::kDefaultDpi : dpi_x);
  params.SetDpiY(no_dpi ? TIOParamsVals::kDefaultDpi : dpi_y);

  PaletteFromDisk(h + kHeaderPalette, 16, im.palette.data());
  if (im.layout == TPcxLayout::kBilevel) im.layout = BilevelLayout(im.palette);
  if (im.planes == 1 && im.bits > 4) {
    // The 256-colour palette ends the image data; its 0x0C marker is not checked.
    uint8_t trailer[kTrailerPaletteBytes];
    if (size < kHeaderBytes + kTrailerPaletteBytes) {
      progress.Abort("PCX colour palette missing");
      return;
    }
    stream.SetPosition(start + size - kTrailerPaletteBytes);
    if (!stream.ReadExact(trailer, kTrailerPaletteBytes)) {
      progress.Abort("PCX colour palette missing");
      return;
    }
    PaletteFromDisk(trailer, 256, im.palette.data());
    stream.SetPosition(start + kHeaderBytes);
  }

  params.BitsPerSample = im.bits;
  params.SamplesPerPixel = im.planes;
  params.Width = im.width;
  params.Height = im.height;
  params.OriginalWidth = im.width;
  params.OriginalHeight = im.height;
  params.PcxVersion = h[kVersion];
  if (im.bits == 8 && im.planes == 1) {
    params.SetColorMap(im.palette.data(), 256);
  } else if (im.layout == TPcxLayout::kBitPlanes) {
    // EGA-style planes make one index of planes bits.
    params.SetColorMap(im.palette.data(), 1 << im.planes);
    params.BitsPerSample = im.planes;
    params.SamplesPerPixel = 1;
  } else if (im.bits < 8 && im.planes == 1) {
    params.SetColorMap(im.palette.data(), 1 << im.bits);
  } else {
    params.ClearColorMap();
  }
  if (params_only && !measure) return;

  if (im.layout == TPcxLayout::kUnsupported) {
    progress.Abort("unsupported PCX layout (" + std::to_string(im.bits) + " bits x " + std::to_string(im.planes) +
                   " planes)");
    return;
  }
  const int64_t needed = NeededLineBytes(im.width, im.bits);
  if (im.line_bytes < needed) {
    progress.Abort("PCX line of " + std::to_string(im.line_bytes) + " bytes too short for " +
                   std::to_string(im.width) + " pixels");
    return;
  }
  const bool rle = h[kEncoding] == kEncodingRle;
  const int64_t row_bytes = im.line_bytes * im.planes;
  const int64_t available = std::min<int64_t>(size - kHeaderBytes, stream.Remaining());
  if (!CheckImageSize(im.width, im.height, 32, progress)) return;
  if (!DataCanYield(row_bytes, im.height, available, rle ? kMaxRleBytesPerByte : 1)) {
    progress.Abort("PCX data too short for " + std::to_string(im.width) + " x " + std::to_string(im.height));
    return;
  }

  if (params_only) return;  // measured: a load would now size the bitmap
  const bool bilevel = im.layout == TPcxLayout::kBilevel || im.layout == TPcxLayout::kBilevelInverted;
  if (!bitmap.Allocate(im.width, im.height, bilevel ? im1g : im24RGB)) {
    progress.Abort("image too large (" + std::to_string(im.width) + " x " + std::to_string(im.height) + ")");
    return;
  }
  std::unique_ptr<TImMask> mask;
  if (im.layout == TPcxLayout::kRgba && alpha != nullptr) {
    mask = std::make_unique<TImMask>();
    if (!mask->Allocate(im.width, im.height, 8)) mask.reset();
  }

  // Rows of an image far larger than the caches go straight to memory.
  const bool stream_rows = static_cast<int64_t>(bitmap.RowLen()) * im.height > kStreamedImageBytes;
  std::vector<uint8_t> line(static_cast<size_t>(row_bytes + kPcxDecodeSlack), 0);
  TLineSource source(stream, available, rle);
  progress.PercentPerUnit = 100.0 / im.height;
  int last_percent = -1;
  int32_t row = 0;
  bool complete = true;
  for (; row < im.height; ++row) {
    const int percent = static_cast<int>(std::trunc(row * progress.PercentPerUnit));
    if (percent != last_percent) {
      last_percent = percent;
      progress.Report(row);
    }
    if (progress.IsAborted()) break;
    // The plane lines of a row lie side by side, so a row is one call.
    complete = source.Next(line.data(), row_bytes);
    uint8_t* dst = bitmap.ScanLine(row);
    if (bilevel) std::memset(dst, 0, static_cast<size_t>(bitmap.RowLen()));
    ConvertRow(im, line.data(), dst, mask != nullptr ? mask->ScanLine(row) : nullptr, stream_rows);
    if (!complete) break;
  }
  if (!complete || progress.IsAborted()) {
    // Rows the data did not reach stay black rather than undefined.
    for (int32_t y = complete ? row : row + 1; y < im.height; ++y)
      std::memset(bitmap.ScanLine(y), 0, static_cast<size_t>(bitmap.RowLen()));
    if (!complete) progress.Abort("truncated at row " + std::to_string(row));
    return;
  }
  if (mask != nullptr) {
    mask->SetBoxToAll();
    *alpha = std::move(mask);
  }
}

}  // namespace tessaly
