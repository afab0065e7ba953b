// Tessaly: the BMP reader (Windows and OS/2 bitmaps) and its content test.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/bmp/bmp_decode.h"
#include "codecs/bmp/bmp_format.h"
#include "codecs/bmp/bmp_rle.h"
#include "codecs/tiff/tiff.h"
#include "io/data_limits.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace bmp;

namespace {

// Each run-length pair yields at most 255 pixels; an image larger than that
// expansion of its data cannot be what the file holds.
constexpr int64_t kMaxRlePixelsPerByte = 128;
// A 12-bit make-up code stands for 2560 pixels: the most one-dimensional
// Huffman data can expand.
constexpr int64_t kMaxHuffmanPixelsPerByte = 2560 * 8 / 12 + 1;

// Why a header that parsed cannot be decoded here; empty when it can.
std::string Unsupported(const TBmpHeader& h) {
  const std::string bits = std::to_string(h.bits);
  switch (h.coding) {
    case TPixelCoding::kStored:
      if (h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8 || h.bits == 24 || h.bits == 64) return {};
      return "unsupported BMP bit depth " + bits;
    case TPixelCoding::kBitFields:
      if (h.bits == 16 || h.bits == 32) return {};
      break;
    case TPixelCoding::kRle8: if (h.bits == 8) return {}; break;
    case TPixelCoding::kRle4: if (h.bits == 4) return {}; break;
    case TPixelCoding::kRle24: return {};
    case TPixelCoding::kHuffman:
      if (h.bits == 1) return {};
      return "OS/2 Huffman coding needs 1 bit per pixel, not " + bits;
    case TPixelCoding::kJpeg: case TPixelCoding::kPng: return {};
    case TPixelCoding::kUnknown: return "unsupported BMP compression " + std::to_string(h.compression);
  }
  return "unsupported BMP compression " + std::to_string(h.compression) + " at " + bits + " bits per pixel";
}

void SetSampleLayout(const TBmpHeader& h, TIOParamsVals& params) {
  switch (h.bits) {
    case 1: case 2: case 4: case 8:
      params.BitsPerSample = h.bits;
      params.SamplesPerPixel = 1;
      break;
    case 16:
      params.BitsPerSample = 5;
      params.SamplesPerPixel = h.declared_alpha ? 4 : 3;
      break;
    case 24:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
    case 32:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 4;
      break;
    case 64:
      params.BitsPerSample = 16;
      params.SamplesPerPixel = 4;
      break;
    default:
      break;
  }
}

// Reports Trunc(rows x 100 / height) when it changes; false once aborted.
class TRowProgress {
 public:
  TRowProgress(TCodecProgress& progress, int32_t height) : progress_(progress) {
    progress_.PercentPerUnit = 100.0 / height;
  }
  bool Step(int32_t rows_done) {
    const int percent = static_cast<int>(std::trunc(rows_done * progress_.PercentPerUnit));
    if (percent != last_) {
      last_ = percent;
      if (progress_.OnProgress) progress_.OnProgress(progress_.Sender, percent);
    }
    return !progress_.IsAborted();
  }

 private:
  TCodecProgress& progress_;
  int last_ = -1;
};

// How one row of the file becomes one row of the bitmap, chosen per image.
enum class TRowKind { kOneBitPlain, kIndices, kBitFields, kCopy24, kWide };

class TBmpRowWriter {
 public:
  TBmpRowWriter(TImBitmap& bitmap, const TBmpHeader& header, const std::vector<TRGB>& color_map, TImMask* alpha)
      : bitmap_(bitmap), h_(header), alpha_(alpha), layout_(header.masks),
        width_(static_cast<int32_t>(header.width)), height_(static_cast<int32_t>(header.height)) {
    // Indices beyond the file's palette read black.
    for (size_t i = 0; i < color_map.size() && i < palette_.size(); ++i) palette_[i] = color_map[i];
    indices_.assign(static_cast<size_t>(width_), 0);
    if (bitmap.PixelFormat() == im1g) {
      kind_ = TRowKind::kOneBitPlain;
    } else if (h_.bits <= 8) {
      kind_ = TRowKind::kIndices;
    } else if (h_.bits == 24) {
      kind_ = TRowKind::kCopy24;
    } else if (h_.bits == 64) {
      kind_ = TRowKind::kWide;
      wide_ = std::make_unique<TWideDecoder>();
    } else {
      kind_ = TRowKind::kBitFields;
    }
  }

  const std::array<TRGB, 256>& Palette() const { return palette_; }
  bool AlphaUseful() const { return alpha_ != nullptr && seen_.Useful(); }

  /// The bitmap row a file row goes to.
  int32_t TargetRow(int32_t file_row) const { return h_.top_down ? height_ - 1 - file_row : file_row; }

  /// One row of palette indices, one per pixel.
  void PutIndices(int32_t file_row, const uint8_t* indices) {
    uint8_t* dst = bitmap_.ScanLine(TargetRow(file_row));
    if (bitmap_.PixelFormat() == im8p) {
      std::memcpy(dst, indices, static_cast<size_t>(width_));
      return;
    }
    for (int32_t x = 0; x < width_; ++x, dst += 3) {
      const TRGB c = palette_[indices[x]];
      dst[0] = c.b;
      dst[1] = c.g;
      dst[2] = c.r;
    }
  }

  /// One row of blue, green, red triples (RLE24).
  void PutColours(int32_t file_row, const uint8_t* bgr) {
    std::memcpy(bitmap_.ScanLine(TargetRow(file_row)), bgr, static_cast<size_t>(width_) * 3);
  }

  /// One stored row of an uncompressed or bit-field file.
  void PutStoredRow(int32_t file_row, const uint8_t* src) {
    const int32_t target = TargetRow(file_row);
    uint8_t* dst = bitmap_.ScanLine(target);
    uint8_t* a = alpha_ != nullptr ? alpha_->ScanLine(target) : nullptr;
    switch (kind_) {
      case TRowKind::kOneBitPlain:
        std::memcpy(dst, src, static_cast<size_t>(std::min<int64_t>(Stride(width_, 1), bitmap_.RowLen())));
        break;
      case TRowKind::kIndices:
        UnpackIndices(src, width_, h_.bits, indices_.data());
        PutIndices(file_row, indices_.data());
        break;
      case TRowKind::kCopy24:
        std::memcpy(dst, src, static_cast<size_t>(width_) * 3);
        break;
      case TRowKind::kBitFields:
        DecodeBitFieldRow(src, width_, h_.bits, layout_, dst, a, seen_);
        break;
      case TRowKind::kWide:
        wide_->Row(src, width_, dst, a, seen_);
        break;
    }
  }

 private:
  TImBitmap& bitmap_;
  const TBmpHeader& h_;
  TImMask* alpha_;
  TBitFieldLayout layout_;
  int32_t width_, height_;
  TRowKind kind_ = TRowKind::kIndices;
  std::unique_ptr<TWideDecoder> wide_;
  std::array<TRGB, 256> palette_{};
  std::vector<uint8_t> indices_;
  TAlphaSeen seen_;
};

// 1-bit files whose palette is black and white, in either order, stay 1-bit;
// any other pair of colours (or a single entry) is a palette image.
enum class TOneBit { kBlackWhite, kWhiteBlack, kColours };

TOneBit OneBitPalette(const TIOParamsVals& params) {
  if (params.ColorMapCount < 2) return TOneBit::kColours;
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  if (params.ColorMap[0] == black && params.ColorMap[1] == white) return TOneBit::kBlackWhite;
  if (params.ColorMap[0] == white && params.ColorMap[1] == black) return TOneBit::kWhiteBlack;
  return TOneBit::kColours;
}

}  // namespace

void ReadBmpStream(TStream& stream, TImBitmap& bitmap, int64_t stream_size, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, bool no_file_header, bool params_only,
                   TCodecProgress& progress, TIOParamsVals& params, bool measure) {
  alpha.reset();
  const TNestedRead level;
  if (!level.Enter(progress)) return;
  const int64_t start = stream.Position();
  // What the stream really holds from here bounds every allocation.
  int64_t present = std::max<int64_t>(0, stream.Size() - start);
  if (stream_size > 0) present = std::min(present, stream_size);

  TBmpHeader h;
  if (!ReadBmpHeaders(stream, start, present, no_file_header || params.ResourceData, stream_size, h, params,
                      progress)) {
    return;
  }

  params.SetImageCount(1);
  if (h.compression == kCompressNone || h.compression == kCompressBitFields) {
    params.BmpCompression = 0;
  } else if (h.compression == kCompressRle8 || h.compression == kCompressRle4) {
    params.BmpCompression = 1;
  }
  // A 32-bit field read as a signed width or height may not fit the bitmap.
  const bool size_ok = h.width >= 0 && h.height <= INT32_MAX;
  params.Width = params.OriginalWidth = size_ok ? static_cast<int32_t>(h.width) : 0;
  params.Height = params.OriginalHeight = size_ok ? static_cast<int32_t>(h.height) : 0;
  params.SetDpiX(h.dpi_x != 0 ? h.dpi_x : TIOParamsVals::kDefaultDpi);
  params.SetDpiY(h.dpi_y != 0 ? h.dpi_y : TIOParamsVals::kDefaultDpi);
  SetSampleLayout(h, params);
  if (!size_ok) return progress.Abort("BMP size out of range");
  if (const std::string why = Unsupported(h); !why.empty()) return progress.Abort(why);

  if (h.pixel_offset != 0) stream.Seek(start + h.pixel_offset, TSeekOrigin::soBeginning);
  const int64_t position = stream.Position();
  const int64_t left = std::max<int64_t>(0, start + present - position);
  if (h.coding == TPixelCoding::kJpeg || h.coding == TPixelCoding::kPng) {
    // The image says how long it is; a size beyond the file is cut to it.
    const int64_t size = h.image_size > 0 && h.image_size <= left ? h.image_size : left;
    return ReadEmbeddedImage(stream, size, h, bitmap, alpha, params_only, progress, params, measure);
  }
  // A bitmap without pixels loads as nothing: the working bitmap keeps what it had.
  if (measure && (h.width == 0 || h.height == 0)) return progress.Abort("no pixels in the BMP file");
  if (h.width == 0 || h.height == 0 || params_only) return;
  if (!CheckImageSize(h.width, h.height, 32, progress)) return;

  const bool run_length = h.coding == TPixelCoding::kRle8 || h.coding == TPixelCoding::kRle4 ||
                          h.coding == TPixelCoding::kRle24;
  const bool huffman = h.coding == TPixelCoding::kHuffman;
  int64_t rle_bytes = 0;
  // Huffman rows, in file order with 1-bit rows as stored, a set bit for a
  // white run: palette entry 1, white in the usual black-then-white palette.
  std::vector<uint8_t> huffman_rows;
  const int32_t huffman_row_bytes = static_cast<int32_t>(Stride(h.width, 1));
  if (huffman) {
    if (!DataCanYield(h.width, h.height, left, kMaxHuffmanPixelsPerByte)) {
      return progress.Abort("too little Huffman data for " + std::to_string(h.width) + " x " +
                            std::to_string(h.height) + " pixels");
    }
    std::vector<uint8_t> data(static_cast<size_t>(left));
    data.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(data.data(), left))));
    huffman_rows.resize(static_cast<size_t>(huffman_row_bytes) * static_cast<size_t>(h.height));
    const int32_t decoded = DecodeHuffmanOneD(data.data(), data.size(), static_cast<int32_t>(h.width),
                                              static_cast<int32_t>(h.height), huffman_rows.data(), huffman_row_bytes);
    if (decoded < h.height) return progress.Abort("Huffman data broken at row " + std::to_string(decoded));
  } else if (run_length) {
    rle_bytes = stream_size > 0 ? start + stream_size - position : h.image_size;
    // Sizes in headers may lie; the data cannot be longer than what is there.
    if (rle_bytes <= 0 || rle_bytes > left) rle_bytes = left;
    if (!DataCanYield(h.width, h.height, rle_bytes, kMaxRlePixelsPerByte)) {
      return progress.Abort("too little run-length data for " + std::to_string(h.width) + " x " +
                            std::to_string(h.height) + " pixels");
    }
  } else if (!DataCanYield(Stride(h.width, h.bits), h.height, left, 1)) {
    return progress.Abort("BMP file too short for " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                          " pixels");
  }

  if (measure) return;  // the bitmap would now be sized to the header's width and height

  const TOneBit one_bit = h.bits == 1 ? OneBitPalette(params) : TOneBit::kColours;
  const bool palette_kept = h.bits <= 8 && params.NativePixelFormat;
  const TImPixelLayout format = (h.bits == 1 && one_bit != TOneBit::kColours) ? im1g
                                : palette_kept                                ? im8p
                                                                              : im24RGB;
  const int32_t width = static_cast<int32_t>(h.width), height = static_cast<int32_t>(h.height);
  if (!bitmap.Allocate(width, height, format)) {
    return progress.Abort("not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels");
  }
  // Rows the data does not reach (cancelled, skipped by a run-length delta)
  // show index 0, never stale memory.
  for (int32_t y = 0; y < height; ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<size_t>(bitmap.RowLen()));

  // Alpha: what the file declares with a mask or in its 64-bit pixels, and
  // the fourth byte of plain 32-bit pixels when the caller asks for it.
  const bool plain32 = h.bits == 32 && h.compression == kCompressNone;
  const bool wants_alpha = h.declared_alpha || h.bits == 64 || (plain32 && !ignore_alpha);
  if (plain32 && !ignore_alpha) h.masks[3] = 0xFF000000;
  if (wants_alpha) {
    alpha = std::make_unique<TImMask>();
    if (!alpha->Allocate(width, height, 8)) {
      alpha.reset();
      return progress.Abort("not enough memory for the alpha channel");
    }
    alpha->Fill(255);
  }
  TBmpRowWriter writer(bitmap, h, params.ColorMap, alpha.get());
  if (palette_kept) {
    const int entries = 1 << h.bits;
    bitmap.SetPalette(writer.Palette().data(), entries);
    bitmap.SetPaletteUsed(entries);
  } else if (run_length && h.coding != TPixelCoding::kRle24) {
    const TRGB zero = writer.Palette()[0];
    if (!(zero == TRGB{})) bitmap.Fill(static_cast<double>(zero.r | zero.g << 8 | zero.b << 16));
  }

  TRowProgress rows(progress, height);
  if (run_length) {
    std::vector<uint8_t> data(static_cast<size_t>(rle_bytes));
    data.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(data.data(), rle_bytes))));
    int32_t done = 0;
    const bool colours = h.coding == TPixelCoding::kRle24;
    DecodeRle(data.data(), data.size(), width, height, h.bits, [&](int32_t file_row, const uint8_t* decoded) {
      colours ? writer.PutColours(file_row, decoded) : writer.PutIndices(file_row, decoded);
      return rows.Step(++done);
    });
  } else if (huffman) {
    for (int32_t i = 0; i < height; ++i) {
      if (!rows.Step(i)) break;
      writer.PutStoredRow(height - 1 - i, huffman_rows.data() + static_cast<size_t>(i) * huffman_row_bytes);
    }
  } else {
    std::vector<uint8_t> row(static_cast<size_t>(Stride(width, h.bits)));
    for (int32_t i = 0; i < height; ++i) {
      // 8-bit rows are read before the report, every other depth after it.
      if (h.bits != 8 && !rows.Step(i)) break;
      if (!stream.ReadExact(row.data(), static_cast<int64_t>(row.size()))) {
        progress.Abort("truncated at row " + std::to_string(i));
        break;
      }
      if (h.bits == 8 && !rows.Step(i)) break;
      writer.PutStoredRow(height - 1 - i, row.data());
    }
  }

  if (format == im1g && one_bit == TOneBit::kWhiteBlack) {
    // Set bits name the first palette entry, here white; our 1 means white.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = bitmap.ScanLine(y);
      for (int32_t k = 0; k < bitmap.RowLen(); ++k) p[k] = static_cast<uint8_t>(~p[k]);
    }
  }
  if (alpha != nullptr) {
    if (writer.AlphaUseful()) {
      alpha->SetBoxToAll();
      alpha->SetFull(false);
    } else {
      alpha.reset();
    }
  }
}

bool TestBmpStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t type[2];
  const bool bm = stream.Size() - start > kFileHeaderBytes && stream.ReadExact(type, 2) &&
                  Get16(type) == kTypeBM;
  stream.SetPosition(start);
  return bm;
}

}  // namespace tessaly
