// Tessaly: the PCX writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcx_format.h"
#include "codecs/pcx/pcx_planes.h"
#include "codecs/pcx/pcx_rle.h"
#include "platform/ordered_work.h"
#include "platform/worker_pool.h"
#include "raster/quantizer.h"

namespace tessaly {

using namespace pcx;

namespace {

// The quantizer ignores its limit; these are the values the writer passes.
constexpr int kLimit16 = 15;
constexpr int kLimit256 = 255;
// Rows are coded in groups of about this many bytes of pixels.
constexpr int64_t kGroupBytes = 256 * 1024;
// Images from this size on are coded on two threads, four groups in flight.
constexpr int64_t kHelperImageBytes = 4 * 1024 * 1024;
constexpr int kGroupSlots = 4;

// 1, 4, 8 or 24. A product the format has no layout for (16-bit grey, 5-5-5
// colour, 48-bit) is written as 24-bit colour rather than as an empty image.
int OutputDepth(const TIOParamsVals& params) {
  if (params.BitsPerSample == 1) return 1;
  const int d = params.BitsPerSample * params.SamplesPerPixel;
  return d == 4 || d == 8 ? d : 24;
}

class TPcxOutput {
 public:
  TPcxOutput(TStream& stream, TCodecProgress& progress) : stream_(stream), progress_(progress) {}
  void Put(const void* data, size_t count) {
    if (count > 0 && !progress_.IsAborted() && !stream_.WriteExact(data, static_cast<int64_t>(count)))
      progress_.Abort("could not write the PCX file");
  }

 private:
  TStream& stream_;
  TCodecProgress& progress_;
};

void PaletteToDisk(const TRGB* colours, int count, uint8_t* rgb) {
  for (int i = 0; i < count; ++i) {
    rgb[3 * i] = colours[i].r;
    rgb[3 * i + 1] = colours[i].g;
    rgb[3 * i + 2] = colours[i].b;
  }
}

// Quantizer indices of one 24-bit row, packed per_byte to a byte, high bits first.
void PackIndices(const TImQuantizer& quantizer, const uint8_t* src, int32_t width, int bits, int colours,
                 uint8_t* out) {
  const int per_byte = 8 / bits;
  std::memset(out, 0, static_cast<size_t>((width + per_byte - 1) / per_byte));
  for (int32_t x = 0; x < width; ++x) {
    int index = quantizer.IndexOfColor(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
    if (index < 0 || index >= colours) index = 0;
    const int shift = 8 - bits * (x % per_byte + 1);
    out[x / per_byte] |= static_cast<uint8_t>(index << shift);
  }
}

}  // namespace

void WritePcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("nothing to write");
    return;
  }
  params.SamplesPerPixel = std::min(params.SamplesPerPixel, 3);
  const int depth = OutputDepth(params);
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  // Bytes of pixel data in one plane line, before the line is made even.
  const int64_t data_bytes = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width;
  const int64_t line_bytes = data_bytes + (data_bytes & 1);
  if (width > 0x10000 || height > 0x10000 || line_bytes > 0xFFFF) {
    progress.Abort("image too large for PCX (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return;
  }
  const int planes = depth == 24 ? 3 : 1;

  uint8_t h[kHeaderBytes] = {};
  h[kManufacturer] = kManufacturerZsoft;
  // 256-colour and 24-bit images came with version 5; an older version byte
  // (kept from a file read before) would make readers refuse them.
  h[kVersion] = depth >= 8 ? std::max<uint8_t>(params.PcxVersion, 5) : params.PcxVersion;
  h[kEncoding] = params.PcxCompression ? kEncodingRle : kEncodingRaw;
  h[kPlaneBits] = static_cast<uint8_t>(depth == 24 ? 8 : depth);
  Put16(h + kXMax, static_cast<uint32_t>(width - 1));
  Put16(h + kYMax, static_cast<uint32_t>(height - 1));
  Put16(h + kHorizontalDpi, static_cast<uint32_t>(params.DpiX));
  Put16(h + kVerticalDpi, static_cast<uint32_t>(params.DpiY));
  h[kPlanes] = static_cast<uint8_t>(planes);
  Put16(h + kBytesPerLine, static_cast<uint32_t>(line_bytes));
  Put16(h + kPaletteInfo, depth == 24 ? 0 : 1);

  // The rows' source: im1g bytes for depth 1, 24-bit rows otherwise.
  const TImBitmap* source = &bitmap;
  std::unique_ptr<TImBitmap> reduced;
  TImBitmap converted;
  std::vector<TRGB> palette(256, TRGB{});
  std::unique_ptr<TImQuantizer> quantizer;
  if (depth == 1) {
    palette[0] = TRGB{0, 0, 0};
    palette[1] = TRGB{255, 255, 255};
    if (bitmap.PixelFormat() != im1g) {
      reduced = ReduceToTwoColors(bitmap, palette[0], palette[1]);
      if (reduced != nullptr) {
        source = reduced.get();
      } else {
        palette[0] = TRGB{0, 0, 0};
        palette[1] = TRGB{255, 255, 255};
        converted.Assign(bitmap);
        converted.ConvertToPixelFormat(im1g);
        source = &converted;
      }
    }
    PaletteToDisk(palette.data(), 2, h + kHeaderPalette);
  } else {
    if (bitmap.PixelFormat() != im24RGB) {
      converted.Assign(bitmap);
      converted.ConvertToPixelFormat(im24RGB);
      source = &converted;
    }
    if (depth == 4) {
      quantizer = std::make_unique<TImQuantizer>(*source, 16, palette.data(), kLimit16);
      PaletteToDisk(palette.data(), 16, h + kHeaderPalette);
    } else if (depth == 8) {
      quantizer = std::make_unique<TImQuantizer>(*source, 256, palette.data(), kLimit256);
    }
  }
  if (source->IsEmpty()) {
    progress.Abort("could not convert the image for PCX");
    return;
  }

  TPcxOutput out(stream, progress);
  out.Put(h, sizeof h);
  if (progress.IsAborted()) return;

  // One row's plane lines side by side, each run-length coded or stored
  // with its padding byte; line is scratch for the uncoded planes.
  const bool rle = params.PcxCompression;
  auto code_row = [&](int32_t y, uint8_t* line, uint8_t* o) {
    const uint8_t* src = source->ScanLine(y);
    if (y + 1 < height) {
      // The next row comes in from memory while this one is coded.
      const uint8_t* next = source->ScanLine(y + 1);
      for (int64_t k = 0; k < source->RowLen(); k += 64) __builtin_prefetch(next + k);
    }
    switch (depth) {
      case 1:
        std::memcpy(line, src, static_cast<size_t>(data_bytes));
        break;
      case 4:
        PackIndices(*quantizer, src, width, 4, 16, line);
        break;
      case 8:
        PackIndices(*quantizer, src, width, 8, 256, line);
        break;
      default:
        BgrToPcxPlanes(src, width, line, line + data_bytes, line + 2 * data_bytes);
        break;
    }
    uint8_t* const start = o;
    for (int k = 0; k < planes; ++k) {
      const uint8_t* plane = line + k * data_bytes;
      if (rle) {
        o += EncodePcxLine(plane, data_bytes, o);
      } else {
        std::memcpy(o, plane, static_cast<size_t>(data_bytes));
        o += data_bytes;
        if (data_bytes & 1) *o++ = 0;
      }
    }
    return o - start;
  };

  // Rows are coded in groups of about 256 KB of pixels. A large 24-bit image
  // has a second thread code groups while this one writes the groups coded
  // so far, in order; the file is the same either way.
  const int32_t group_rows =
      static_cast<int32_t>(std::clamp<int64_t>(kGroupBytes / std::max<int64_t>(source->RowLen(), 1), 1, height));
  const int groups = (height + group_rows - 1) / group_rows;
  const int64_t row_bound = PcxEncodedBound(data_bytes) * planes;
  const int64_t slot_bytes = row_bound * group_rows;
  const bool helper = depth == 24 && static_cast<int64_t>(source->RowLen()) * height >= kHelperImageBytes &&
                      TWorkerPool::Shared().WorkerCount() >= 2;
  const int slots = helper ? kGroupSlots : 1;
  // Left uninitialised: a row's coded bytes are written before they are read.
  std::unique_ptr<uint8_t[]> coded(new uint8_t[static_cast<size_t>(slot_bytes * slots)]);
  std::vector<int64_t> coded_len(static_cast<size_t>(slots), 0);
  std::vector<uint8_t> lines[2];
  progress.PercentPerUnit = 100.0 / height;
  MakeAndUseInOrder(
      groups, slots, helper,
      [&](int group, int slot, int thread) {
        std::vector<uint8_t>& line = lines[thread];
        line.resize(static_cast<size_t>(data_bytes * planes));
        uint8_t* const start = coded.get() + slot * slot_bytes;
        uint8_t* o = start;
        const int32_t last = std::min(height, (group + 1) * group_rows);
        for (int32_t y = group * group_rows; y < last; ++y) o += code_row(y, line.data(), o);
        coded_len[static_cast<size_t>(slot)] = o - start;
      },
      [&](int group, int slot) {
        progress.Report(group * group_rows);
        if (progress.IsAborted()) return false;
        out.Put(coded.get() + slot * slot_bytes, static_cast<size_t>(coded_len[static_cast<size_t>(slot)]));
        return !progress.IsAborted();
      });
  if (depth == 8 && !progress.IsAborted()) {
    uint8_t trailer[1 + kTrailerPaletteBytes];
    trailer[0] = kTrailerMarker;
    PaletteToDisk(palette.data(), 256, trailer + 1);
    out.Put(trailer, sizeof trailer);
  }
}

}  // namespace tessaly
