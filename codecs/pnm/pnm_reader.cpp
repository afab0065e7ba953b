// Tessaly: the portable-map reader (P1 to P6) and its content test.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/pnm/pnm.h"
#include "codecs/pnm/pnm_tokens.h"
#include "io/data_limits.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace pnm;

namespace {

// The largest side we take: a row of 16-bit colour must still fit 32 bits.
constexpr int64_t kMaxSide = 0x7FFFFFFF / 6;
constexpr int64_t kMaxBinaryMaximum = 65535;

struct TPxmHeader {
  int magic = 0;        // 1 .. 6
  int64_t width = 0;
  int64_t height = 0;
  int64_t maximum = 1;  // 1 for bitmaps
  bool Ascii() const { return magic <= 3; }
  bool Bitmap() const { return magic == 1 || magic == 4; }
  int Channels() const { return magic == 3 || magic == 6 ? 3 : 1; }
  // Binary samples of two bytes, most significant first.
  bool Wide() const { return !Ascii() && !Bitmap() && maximum > 255; }
};

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Magic, width, height and (but for bitmaps) the maximum. False with the
// reason given through progress.
bool ReadHeader(TTokenizer& tokens, TPxmHeader& h, const TCodecProgress& progress) {
  std::string magic;
  if (!tokens.Next(magic) || magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') {
    progress.Abort("not a portable map");
    return false;
  }
  if (magic[1] == '7') {
    progress.Abort("PAM files are not supported");
    return false;
  }
  h.magic = magic[1] - '0';
  if (!tokens.NextNumber(h.width) || !tokens.NextNumber(h.height) ||
      (!h.Bitmap() && !tokens.NextNumber(h.maximum))) {
    progress.Abort("truncated header");
    return false;
  }
  if (h.width <= 0 || h.height <= 0) {
    progress.Abort("bad width or height");
    return false;
  }
  if (h.maximum < 1) {
    // Every sample would divide by it.
    progress.Abort("bad maximum sample value");
    return false;
  }
  if (!h.Ascii() && h.maximum > kMaxBinaryMaximum) {
    progress.Abort("maximum sample value above 65535");
    return false;
  }
  if (h.width > kMaxSide || h.height > kMaxSide) {
    progress.Abort("image too large: " + SizeText(h.width, h.height));
    return false;
  }
  if (!CheckImageSize(h.width, h.height, 32, progress)) return false;
  return true;
}

// Sample scaling tables for the binary forms, built once per image.
// Stored samples above the maximum count as the maximum.
struct TScaleTables {
  std::vector<uint8_t> to8;
  std::vector<uint16_t> to16;

  void Build(const TPxmHeader& h) {
    const int64_t entries = h.Wide() ? 65536 : 256;
    to8.resize(static_cast<size_t>(entries));
    to16.resize(static_cast<size_t>(entries));
    const int64_t m = h.maximum;
    // A colour map of maximum 65535 gives the most significant byte of each
    // word; every other maximum is scaled to the full range.
    const bool high_byte = h.magic == 6 && m == 65535;
    for (int64_t v = 0; v < entries; ++v) {
      const int64_t s = std::min(v, m);
      to8[static_cast<size_t>(v)] = static_cast<uint8_t>(high_byte ? s >> 8 : s * 255 / m);
      to16[static_cast<size_t>(v)] = static_cast<uint16_t>(s * 65535 / m);
    }
  }
};

// ---- row loops, one per stored form and bitmap format

void BitsRow(const uint8_t* src, uint8_t* dst, int32_t width, const TScaleTables&) {
  const int32_t bytes = (width + 7) / 8;
  for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

template <int kChannels, bool kWide>
void To24Row(const uint8_t* src, uint8_t* dst, int32_t width, const TScaleTables& tables) {
  const uint8_t* table = tables.to8.data();
  constexpr int kStep = kWide ? 2 : 1;
  for (int32_t x = 0; x < width; ++x, dst += 3) {
    if constexpr (kChannels == 1) {
      const uint8_t v = table[kWide ? (src[0] << 8 | src[1]) : src[0]];
      dst[0] = dst[1] = dst[2] = v;
      src += kStep;
    } else {
      dst[2] = table[kWide ? (src[0] << 8 | src[1]) : src[0]];
      dst[1] = table[kWide ? (src[kStep] << 8 | src[kStep + 1]) : src[kStep]];
      dst[0] = table[kWide ? (src[2 * kStep] << 8 | src[2 * kStep + 1]) : src[2 * kStep]];
      src += 3 * kStep;
    }
  }
}

// imGray16 and imRGB48 hold little-endian words.
template <int kChannels>
void ToWordsRow(const uint8_t* src, uint8_t* dst, int32_t width, const TScaleTables& tables) {
  const uint16_t* table = tables.to16.data();
  const int32_t samples = width * kChannels;
  for (int32_t i = 0; i < samples; ++i, src += 2, dst += 2) {
    const uint16_t v = table[src[0] << 8 | src[1]];
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  }
}

using TRowLoop = void (*)(const uint8_t*, uint8_t*, int32_t, const TScaleTables&);

TRowLoop ChooseRowLoop(const TPxmHeader& h, TImPixelLayout format) {
  if (h.Bitmap()) return BitsRow;
  if (format == imGray16) return ToWordsRow<1>;
  if (format == imRGB48) return ToWordsRow<3>;
  if (h.Channels() == 1) return h.Wide() ? To24Row<1, true> : To24Row<1, false>;
  return h.Wide() ? To24Row<3, true> : To24Row<3, false>;
}

// The rows from `row` down are cleared, so a short file leaves no stale memory.
void ClearRows(TImBitmap& bitmap, int32_t row) {
  for (int32_t y = row; y < bitmap.Height(); ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<size_t>(bitmap.RowLen()));
}

class TPxmDecoder {
 public:
  TPxmDecoder(TByteSource& source, TImBitmap& bitmap, const TPxmHeader& h, TCodecProgress& progress)
      : source_(source), bitmap_(bitmap), h_(h), progress_(progress),
        width_(static_cast<int32_t>(h.width)), height_(static_cast<int32_t>(h.height)) {}

  void Decode() {
    int32_t y = 0;
    while (y < height_ && !progress_.IsAborted()) {
      const bool complete = h_.magic == 1   ? PlainBitsRow(y)
                            : h_.magic == 2 ? PlainSamplesRow<1>(y)
                            : h_.magic == 3 ? PlainSamplesRow<3>(y)
                                            : BinaryRow(y);
      ++y;  // a failed row has been cleared or partly filled
      if (!complete) break;
      ++progress_.Counter;
      progress_.Report(progress_.Counter);
    }
    ClearRows(bitmap_, y);
  }

 private:
  bool Truncated(int32_t y) {
    progress_.Abort("truncated at row " + std::to_string(y));
    return false;
  }

  // "0" is white, "1" black; comments are skipped and other characters ignored.
  bool PlainBitsRow(int32_t y) {
    uint8_t* row = bitmap_.ScanLine(y);
    std::memset(row, 0, static_cast<size_t>(bitmap_.RowLen()));
    TTokenizer skip(source_, nullptr);
    for (int32_t x = 0; x < width_;) {
      const int c = source_.Get();
      if (c < 0) return Truncated(y);
      if (c == '#') {
        skip.Comment();
      } else if (c == '0' || c == '1') {
        if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        ++x;
      }
    }
    return true;
  }

  // Decimal samples, each scaled from the maximum to 0..255. Grey and colour
  // maps have a loop each.
  template <int kChannels>
  bool PlainSamplesRow(int32_t y) {
    uint8_t* dst = bitmap_.ScanLine(y);
    TTokenizer samples(source_, nullptr);
    const int64_t m = h_.maximum;
    uint8_t rgb[3];
    for (int32_t x = 0; x < width_; ++x, dst += 3) {
      for (int c = 0; c < kChannels; ++c) {
        int64_t v = 0;
        const int got = samples.NextSample(v);
        if (got <= 0) {
          std::memset(bitmap_.ScanLine(y), 0, static_cast<size_t>(bitmap_.RowLen()));
          if (got == 0) return Truncated(y);
          progress_.Abort("bad sample value at row " + std::to_string(y));
          return false;
        }
        rgb[c] = static_cast<uint8_t>(std::min(v, m) * 255 / m);
      }
      if constexpr (kChannels == 1) rgb[1] = rgb[2] = rgb[0];
      dst[0] = rgb[2];
      dst[1] = rgb[1];
      dst[2] = rgb[0];
    }
    return true;
  }

  bool BinaryRow(int32_t y) {
    if (source_.Read(stored_.data(), static_cast<int64_t>(stored_.size())) != static_cast<int64_t>(stored_.size())) {
      std::memset(bitmap_.ScanLine(y), 0, static_cast<size_t>(bitmap_.RowLen()));
      return Truncated(y);
    }
    loop_(stored_.data(), bitmap_.ScanLine(y), width_, tables_);
    return true;
  }

 public:
  void PrepareBinary(int64_t stored_row_bytes) {
    stored_.resize(static_cast<size_t>(stored_row_bytes));
    tables_.Build(h_);
    loop_ = ChooseRowLoop(h_, bitmap_.PixelFormat());
  }

 private:
  TByteSource& source_;
  TImBitmap& bitmap_;
  const TPxmHeader& h_;
  TCodecProgress& progress_;
  int32_t width_, height_;
  std::vector<uint8_t> stored_;
  TScaleTables tables_;
  TRowLoop loop_ = nullptr;
};

int64_t StoredRowBytes(const TPxmHeader& h) {
  if (h.Bitmap()) return (h.width + 7) / 8;
  return h.width * h.Channels() * (h.Wide() ? 2 : 1);
}

TImPixelLayout BitmapFormat(const TPxmHeader& h, bool native) {
  if (h.Bitmap()) return im1g;
  if (native && h.Wide()) return h.Channels() == 1 ? imGray16 : imRGB48;
  return im24RGB;
}

}  // namespace

void ReadPxmStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress) {
  params.PxmComments.clear();
  TByteSource source(stream);
  TTokenizer tokens(source, &params.PxmComments);
  TPxmHeader h;
  if (!ReadHeader(tokens, h, progress)) {
    source.Restore();
    return;
  }

  params.ClearColorMap();
  params.Width = params.OriginalWidth = static_cast<int32_t>(h.width);
  params.Height = params.OriginalHeight = static_cast<int32_t>(h.height);
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  params.BitsPerSample = h.Bitmap() ? 1 : h.Wide() ? 16 : 8;
  params.SamplesPerPixel = h.Channels();
  progress.PercentPerUnit = 100.0 / static_cast<double>(h.height);
  progress.Counter = 0;

  // Before anything is allocated: the bytes left must be able to hold the
  // raster (an ASCII map needs at least one character per sample).
  const int64_t remaining = source.Remaining();
  const bool fits = h.Ascii() ? DataCanYield(h.width * h.Channels(), h.height, remaining + 1, 1)
                              : DataCanYield(StoredRowBytes(h), h.height, remaining, 1);
  if (!fits) {
    progress.Abort("truncated image data");
    source.Restore();
    return;
  }
  if (params_only) {
    source.Restore();
    return;
  }

  // Storage that cannot keep 16-bit samples gets the 8-bit reading.
  const bool native = params.NativePixelFormat && bitmap.Holds(BitmapFormat(h, true));
  const TImPixelLayout format = BitmapFormat(h, native);
  if (!bitmap.Allocate(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), format)) {
    progress.Abort("image too large (" + SizeText(h.width, h.height) + ")");
    source.Restore();
    return;
  }
  TPxmDecoder decoder(source, bitmap, h, progress);
  if (!h.Ascii()) decoder.PrepareBinary(StoredRowBytes(h));
  decoder.Decode();
  source.Restore();
}

bool IsPxmStream(TStream& stream) {
  const int64_t start = stream.Position();
  // The test reads the header only; a stream that is mostly comments is
  // given up after this many bytes.
  constexpr int64_t kProbeBytes = 1 << 20;
  TByteSource source(stream, kProbeBytes);
  TTokenizer tokens(source, nullptr);
  std::string magic;
  bool result = false;
  if (tokens.Next(magic) && magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
    int64_t width = 0, height = 0;
    result = tokens.NextNumber(width) && tokens.NextNumber(height) && width > 0 && height > 0;
  }
  stream.SetPosition(start);
  return result;
}

}  // namespace tessaly
