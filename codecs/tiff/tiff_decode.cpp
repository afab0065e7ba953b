// Tessaly: decoding the strips and tiles of a TIFF directory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/tiff/tiff_ccitt.h"
#include "codecs/tiff/tiff_image.h"
#include "codecs/tiff/tiff_rows.h"
#include "io/data_limits.h"

namespace tessaly::tiff {

namespace {

// The most bytes (or, for CCITT, rows of pixels) one byte of coded data can
// yield: what a file must hold before its chunk buffers are allocated.
int64_t MaxExpansion(int compression, int64_t row_bytes) {
  // Each case is the largest ratio of decoded bytes to coded bytes this reader accepts for that
  // compression; DataCanYield tests a chunk's length against it before the output is sized, so a
  // tiny chunk cannot claim a huge image.
  switch (compression) {
    case kCompNone: return 1;
    case kCompPackBits: return 64;
    case kCompAdobeDeflate: case kCompDeflate: return 1032;
    // CCITT grows with row width because one coded byte can cover several whole rows: row_bytes
    // 100 gives 800, a row_bytes of 0 gives 8, and anything above 4096 stops at 32768.
    case kCompCcittRle: case kCompCcittG3: case kCompCcittG4: return 8 * std::clamp<int64_t>(row_bytes, 1, 4096);
    default: return 4096;  // LZW, JPEG
  }
}

// The horizontal predictor (value 2) is undone only after LZW or either Deflate; for the other
// compressions the tag is ignored.
bool UsesPredictor(int compression) {
  return compression == kCompLzw || compression == kCompAdobeDeflate || compression == kCompDeflate;
}

TCcittScheme SchemeOf(const TImageLayout& layout) {
  if (layout.compression == kCompCcittRle) return TCcittScheme::kModifiedHuffman;
  if (layout.compression == kCompCcittG4) return TCcittScheme::kGroup4;
  // Every compression other than RLE and Group 4 that reaches here is taken as Group 3, and bit 0
  // of T4Options picks two-dimensional coding.
  return (layout.t4_options & 1) ? TCcittScheme::kGroup3TwoD : TCcittScheme::kGroup3OneD;
}

// One strip or tile being decoded: rows of row_bytes each.
class TChunkDecoder {
 public:
  // Holds references to the directory, layout and progress, so those must outlive the decoder;
  // data_ and inflater_ are reused from one chunk to the next.
  TChunkDecoder(const TDirectory& dir, const TImageLayout& layout, TCodecProgress& progress)
      : dir_(dir), layout_(layout), progress_(progress) {}

  // Reads chunk `index` and decodes `rows` rows of `pixels` pixels (row_bytes
  // each) into out. False, with Aborted set, when the chunk cannot be decoded.
  bool Decode(size_t index, int32_t pixels, int32_t rows, int64_t row_bytes, int samples_in_row,
              std::vector<uint8_t>& out) {
    // The exact decoded size the caller wants; out always ends up this long, padded where the data
    // falls short.
    const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(row_bytes);
    if (index >= layout_.offsets.size()) return Fail("a strip or tile offset is missing");
    const int64_t at = layout_.offsets[index];
    const int64_t size = dir_.source.size;
    if (at >= size) return Fail("strip or tile " + std::to_string(index) + " lies past the end of the file");
    // Length starts as everything up to the end of the file and is then cut to the chunk's byte
    // count when one exists.
    int64_t length = size - at;
    if (index < layout_.byte_counts.size()) {
      length = std::min<int64_t>(length, layout_.byte_counts[index]);
      // For uncompressed data a byte count that is too small is raised to the full size, within
      // the file: byte count 50, total 100 and 200 bytes left after the offset give 100.
      if (layout_.compression == kCompNone) length = std::min<int64_t>(size - at, std::max<int64_t>(length, static_cast<int64_t>(total)));
    }
    // Capping at total keeps the copy below from writing past out, whatever the byte count said.
    if (layout_.compression == kCompNone) length = std::min<int64_t>(length, static_cast<int64_t>(total));
    if (!DataCanYield(row_bytes, rows, length, MaxExpansion(layout_.compression, row_bytes)))
      return Fail("strip or tile " + std::to_string(index) + " holds too little data");
    data_.resize(static_cast<size_t>(length));
    if (!dir_.source.ReadAt(at, data_.data(), length)) return Fail("strip or tile cannot be read");
    // Fill order 2 is undone on the raw bytes here for every compression except LZW, which gets
    // the flag itself; samples wider than 8 bits are left alone.
    if (layout_.lsb_first && layout_.compression != kCompLzw && layout_.bits <= 8) ReverseBits(data_.data(), data_.size());
    out.resize(total);
    switch (layout_.compression) {
      case kCompNone: {
        std::memcpy(out.data(), data_.data(), data_.size());
        // Because of the cap above data_ never exceeds total, so this only zeroes the rows the
        // file did not hold.
        std::memset(out.data() + data_.size(), 0, total - data_.size());
        break;
      }
      case kCompPackBits: {
        // pos carries over between rows, so each row continues where the previous one stopped; out
        // is zeroed first so a row the data cuts short stays 0.
        size_t pos = 0;
        std::memset(out.data(), 0, total);
        for (int32_t r = 0; r < rows; ++r)
          UnpackBitsRow(data_.data(), data_.size(), pos, out.data() + static_cast<size_t>(r) * row_bytes,
                        static_cast<int32_t>(row_bytes));
        break;
      }
      case kCompAdobeDeflate:
      case kCompDeflate: {
        const size_t got = inflater_.Inflate(data_.data(), data_.size(), out.data(), total);
        // Whatever the inflater could not produce is zeroed instead of failing the chunk.
        std::memset(out.data() + got, 0, total - got);
        break;
      }
      case kCompLzw: {
        const TTiffLzwDecompress lzw = params_lzw_;
        if (lzw == nullptr) return Fail("no LZW decoder");
        // The hook creates this state on its first call and frees it on the call with a null
        // input, which is made on both the failure and the success path.
        std::unique_ptr<TTiffCodecState> state;
        for (int32_t r = 0; r < rows; ++r) {
          const uint8_t* row = lzw(data_.data(), static_cast<int64_t>(data_.size()), static_cast<int32_t>(row_bytes),
                                   state, layout_.lsb_first);
          if (row == nullptr) {
            lzw(nullptr, 0, 0, state, false);
            return Fail("LZW data broken in strip or tile " + std::to_string(index));
          }
          // The returned row is valid only until the next call, so it is copied at once.
          std::memcpy(out.data() + static_cast<size_t>(r) * row_bytes, row, static_cast<size_t>(row_bytes));
        }
        lzw(nullptr, 0, 0, state, false);
        break;
      }
      case kCompCcittRle:
      case kCompCcittG3:
      case kCompCcittG4:
        // The pixel count is passed as the width because CCITT codes runs of pixels, not bytes;
        // rows the data does not reach stay white rather than failing the chunk.
        DecodeCcitt(SchemeOf(layout_), data_.data(), data_.size(), pixels, rows, out.data(),
                    static_cast<int32_t>(row_bytes));
        break;
      default:
        return Fail("compression " + std::to_string(layout_.compression) + " is not supported");
    }
    // Undone row by row after decompression, with the file's byte order so 16-bit differences are
    // added in the right byte.
    if (layout_.predictor == 2 && UsesPredictor(layout_.compression)) {
      for (int32_t r = 0; r < rows; ++r)
        UndoPredictor(out.data() + static_cast<size_t>(r) * row_bytes, pixels, samples_in_row, layout_.bits,
                      dir_.source.big_endian);
    }
    return true;
  }

  // Uncompressed data: rows [first, first + rows) of chunk `index` read
  // straight from the file, so no buffer of a whole strip is needed. Rows
  // the file does not hold are 0.
  bool ReadRawRows(size_t index, int64_t first, int32_t rows, int64_t row_bytes, std::vector<uint8_t>& out) {
    // Reads from the strip's offset to the end of the file and ignores the byte count; rows are
    // addressed by offset alone.
    if (index >= layout_.offsets.size()) return Fail("a strip or tile offset is missing");
    const int64_t size = dir_.source.size;
    // First row's position: offset 1000, first 40 and row_bytes 300 give 13000.
    const int64_t at = static_cast<int64_t>(layout_.offsets[index]) + first * row_bytes;
    const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(row_bytes);
    // out is sized before the range check, so it has the requested size even when the read fails.
    out.resize(total);
    if (at >= size) return Fail("strip " + std::to_string(index) + " lies past the end of the file");
    const int64_t length = std::min<int64_t>(size - at, static_cast<int64_t>(total));
    if (!dir_.source.ReadAt(at, out.data(), length)) return Fail("strip cannot be read");
    std::memset(out.data() + length, 0, total - static_cast<size_t>(length));
    // Only the bytes actually read are reversed; the zero padding needs none.
    if (layout_.lsb_first && layout_.bits <= 8) ReverseBits(out.data(), static_cast<size_t>(length));
    return true;
  }

  void SetLzw(TTiffLzwDecompress lzw) { params_lzw_ = lzw; }

 private:
  // Records the reason through progress and returns false, so callers can write return Fail(...).
  bool Fail(const std::string& why) {
    progress_.Abort(why);
    return false;
  }
  const TDirectory& dir_;
  const TImageLayout& layout_;
  TCodecProgress& progress_;
  TTiffLzwDecompress params_lzw_ = nullptr;
  std::vector<uint8_t> data_;
  TInflater inflater_;
};

// Interleaves the planes' rows (8- or 16-bit samples, or unpacked smaller
// ones) into one chunky row.
void Interleave(const std::vector<std::vector<uint8_t>>& planes, size_t plane_offset, int32_t width, int bits,
                std::vector<uint8_t>& unpacked, uint8_t* out) {
  // With whole-byte samples, plane p's sample for pixel x goes to slot p of that pixel: with three
  // 8-bit planes, plane 1's sample 5 lands at out[16].
  const size_t n = planes.size();
  if (bits == 8 || bits == 16) {
    const int b = bits / 8;
    for (size_t p = 0; p < n; ++p) {
      const uint8_t* src = planes[p].data() + plane_offset;
      uint8_t* dst = out + p * b;
      for (int32_t x = 0; x < width; ++x, src += b, dst += n * b) {
        dst[0] = src[0];
        if (b == 2) dst[1] = src[1];
      }
    }
    return;
  }
  // Smaller samples: widened per plane, interleaved, then packed again.
  unpacked.resize(static_cast<size_t>(width) * (n + 1));
  uint8_t* chunky = unpacked.data() + width;
  for (size_t p = 0; p < n; ++p) {
    UnpackSamples(planes[p].data() + plane_offset, unpacked.data(), width, bits);
    for (int32_t x = 0; x < width; ++x) chunky[static_cast<size_t>(x) * n + p] = unpacked[static_cast<size_t>(x)];
  }
  // width x n samples are packed back into bits-wide fields to form one chunky row.
  PackSamples(chunky, out, static_cast<int64_t>(width) * static_cast<int64_t>(n), bits);
}

// Turns rows done into percent and reports only when the whole percent changes, so a tall image
// does not report once per row.
class TProgressRows {
 public:
  explicit TProgressRows(TCodecProgress& progress, int32_t height) : progress_(progress) {
    // A height of 0 counts as 1; height 400 gives 0.25 per row, so every 4 rows move one percent.
    progress_.PercentPerUnit = 100.0 / std::max(1, height);
  }
  void Add(int32_t rows) {
    progress_.Counter += rows;
    const int percent = static_cast<int>(progress_.Counter * progress_.PercentPerUnit);
    if (percent != last_) {
      last_ = percent;
      progress_.Report(progress_.Counter);
    }
  }

 private:
  TCodecProgress& progress_;
  int last_ = -1;
};

// New-style JPEG: each chunk is a complete datastream.
bool DecodeJpegChunk(const TDirectory& dir, const TImageLayout& layout, size_t index, TImBitmap& bitmap, int32_t x0,
                     int32_t y0, int32_t cols, int32_t rows, TCodecProgress& progress) {
  if (index >= layout.offsets.size()) {
    progress.Abort("a strip or tile offset is missing");
    return false;
  }
  const int64_t at = layout.offsets[index];
  if (at >= dir.source.size) {
    progress.Abort("strip or tile " + std::to_string(index) + " lies past the end of the file");
    return false;
  }
  int64_t length = dir.source.size - at;
  if (index < layout.byte_counts.size()) length = std::min<int64_t>(length, layout.byte_counts[index]);
  // The chunk is read in place through a window on the file at base + offset, clipped to its byte
  // count.
  TSubStream chunk(*dir.source.stream, dir.source.base + at, length);
  TBufferStream tables(layout.jpeg_tables.data(), static_cast<int64_t>(layout.jpeg_tables.size()));
  TJpegReadOptions options;
  // Shared JPEGTables, when the directory has them, go to the JPEG reader as a separate stream.
  options.TablesStream = layout.jpeg_tables.empty() ? nullptr : &tables;
  options.NativePixelFormat = bitmap.PixelFormat() == im8g;
  options.InvertCmyk = layout.photometric == kSeparated;
  // The inner reader gets its own parameters and a progress of its own, so its reports and values
  // do not reach the caller; only its abort reason is passed on.
  TIOParamsVals embedded;  // the datastream's own parameters, kept apart
  bool aborted = false;
  std::string reason;
  TCodecProgress quiet;
  quiet.Aborted = &aborted;
  quiet.Reason = &reason;
  TImBitmap piece;
  ReadJpegStream(chunk, piece, embedded, quiet, options);
  // A piece in a pixel format other than the bitmap's is refused, since its bytes are copied
  // unconverted.
  if (aborted || piece.IsEmpty() || piece.PixelFormat() != bitmap.PixelFormat()) {
    progress.Abort(reason.empty() ? "JPEG data broken in strip or tile " + std::to_string(index) : reason);
    return false;
  }
  // The copy is clipped both to the area asked for and to the piece, so an edge tile decoded at
  // full tile size copies only the part inside the bitmap.
  const int32_t w = std::min(cols, piece.Width());
  const int32_t h = std::min(rows, piece.Height());
  const int bpp = kBitsPerPixel[bitmap.PixelFormat()] / 8;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(bitmap.ScanLine(y0 + y) + static_cast<int64_t>(x0) * bpp, piece.ScanLine(y),
                static_cast<size_t>(w) * bpp);
  return true;
}

}  // namespace

// Chooses between tiles and strips, then between JPEG, planar, subsampled YCbCr, uncompressed and
// other chunky data; the first chunk that fails ends decoding with Aborted already set.
void DecodeTiffPixels(const TDirectory& dir, const TImageLayout& layout, TImBitmap& bitmap, TImMask* mask,
                      TCodecProgress& progress, TIOParamsVals& params) {
  const bool ccitt = layout.compression == kCompCcittRle || layout.compression == kCompCcittG3 ||
                     layout.compression == kCompCcittG4;
  const bool jpeg = layout.compression == kCompJpeg;
  TSampleConverterPtr converter;
  if (!jpeg) {
    // JPEG needs no converter because the JPEG reader yields pixels in the bitmap's format
    // directly.
    converter = MakeSampleConverter(layout, dir.source.big_endian, ccitt);
    if (converter == nullptr) {
      progress.Abort("unsupported sample layout (" + std::to_string(layout.samples) + " x " +
                     std::to_string(layout.bits) + " bits, photometric " + std::to_string(layout.photometric) + ")");
      return;
    }
  }
  TChunkDecoder decoder(dir, layout, progress);
  // An LZW decoder supplied through params takes precedence over the built-in one.
  decoder.SetLzw(params.TiffLzwDecompress != nullptr ? params.TiffLzwDecompress : TiffLzwDecompressRow);
  TProgressRows report(progress, bitmap.Height());
  // Planar configuration with a single sample is laid out like chunky data, so it takes the chunky
  // path.
  const bool planar = layout.planar == 2 && layout.samples > 1;
  const int64_t spp = layout.samples;
  // A block row of subsampled YCbCr covers ycbcr_h pixels with h + 2 samples.
  const bool ycbcr_blocks = layout.photometric == kYCbCr && !jpeg && (layout.ycbcr_h > 1 || layout.ycbcr_v > 1);
  const int block_v = ycbcr_blocks ? layout.ycbcr_v : 1;
  // Blocks hold three 8-bit samples per pixel position and become colour
  // pixels; any other layout claiming subsampling cannot be decoded as such.
  if (ycbcr_blocks && (layout.samples != 3 || layout.bits != 8 || bitmap.PixelFormat() != im24RGB)) {
    progress.Abort("unsupported YCbCr layout (" + std::to_string(layout.samples) + " x " +
                   std::to_string(layout.bits) + " bits)");
    return;
  }
  auto chunky_row_bytes = [&](int64_t pixels) -> int64_t {
    // Subsampled rows count whole blocks, each of h x v luma samples plus Cb and Cr: h 2, v 2 and
    // 101 pixels give 51 blocks of 6, 306 bytes. Otherwise 10 pixels of 3 one-bit samples give 4
    // bytes.
    if (ycbcr_blocks) return (pixels + layout.ycbcr_h - 1) / layout.ycbcr_h * (layout.ycbcr_h * layout.ycbcr_v + 2);
    return (pixels * spp * layout.bits + 7) / 8;
  };
  std::vector<uint8_t> chunk;
  std::vector<std::vector<uint8_t>> planes;
  std::vector<uint8_t> row_buffer, unpacked;

  if (layout.tile_width > 0 && layout.tile_height > 0) {
    // Tiles are refused with vertical subsampling, with planar JPEG, or with more than 10 planes.
    if (block_v > 1 || (planar && (spp > 10 || jpeg))) {
      progress.Abort("this kind of tiles is not supported");
      return;
    }
    const int64_t tw = layout.tile_width, th = layout.tile_height;
    // Tile counts round up: a width of 1000 with 256-wide tiles gives 4 across.
    const int64_t across = (layout.image_width + tw - 1) / tw;
    const int64_t down = (layout.image_height + th - 1) / th;
    const int64_t row_bytes = chunky_row_bytes(tw);
    // A plane holds one sample per pixel, so its row is sized from bits alone.
    const int64_t plane_row_bytes = (tw * layout.bits + 7) / 8;
    const int64_t tiles = across * down;
    if (planar) {
      planes.resize(static_cast<size_t>(spp));
      row_buffer.resize(static_cast<size_t>(row_bytes) + 8);
    }
    for (int64_t ty = 0; ty < down && !progress.IsAborted(); ++ty) {
      for (int64_t tx = 0; tx < across && !progress.IsAborted(); ++tx) {
        const int64_t index = ty * across + tx;
        // With get_tile set only that tile is decoded, placed at the bitmap's origin.
        if (layout.get_tile >= 0 && index != layout.get_tile) continue;
        if (layout.get_tile < 0 && index >= tiles) break;
        const int32_t x0 = layout.get_tile >= 0 ? 0 : static_cast<int32_t>(tx * tw);
        const int32_t y0 = layout.get_tile >= 0 ? 0 : static_cast<int32_t>(ty * th);
        // Edge tiles are stored at full size, so they are decoded whole and only the columns and
        // rows inside the bitmap are converted.
        const int32_t cols = static_cast<int32_t>(std::min<int64_t>(tw, bitmap.Width() - x0));
        const int32_t rows = static_cast<int32_t>(std::min<int64_t>(th, bitmap.Height() - y0));
        if (cols <= 0 || rows <= 0) continue;
        if (jpeg) {
          if (!DecodeJpegChunk(dir, layout, static_cast<size_t>(index), bitmap, x0, y0, cols, rows, progress)) return;
          continue;
        }
        if (planar) {
          // Plane p's tiles follow all the tiles of the planes before it.
          for (size_t p = 0; p < planes.size(); ++p)
            if (!decoder.Decode(static_cast<size_t>(static_cast<int64_t>(p) * tiles + index), static_cast<int32_t>(tw),
                                static_cast<int32_t>(th), plane_row_bytes, 1, planes[p]))
              return;
          for (int32_t r = 0; r < rows; ++r) {
            // Interleaving spans the whole tile width; only cols pixels of it are converted.
            Interleave(planes, static_cast<size_t>(r) * plane_row_bytes, static_cast<int32_t>(tw), layout.bits, unpacked,
                       row_buffer.data());
            ConvertSamples(*converter, row_buffer.data(), bitmap, y0 + r, x0, cols, mask);
          }
          continue;
        }
        if (!decoder.Decode(static_cast<size_t>(index), static_cast<int32_t>(tw), static_cast<int32_t>(th), row_bytes,
                            layout.samples, chunk))
          return;
        for (int32_t r = 0; r < rows; ++r)
          ConvertSamples(*converter, chunk.data() + static_cast<size_t>(r) * row_bytes, bitmap, y0 + r, x0, cols, mask);
      }
      report.Add(static_cast<int32_t>(std::min<int64_t>(th, bitmap.Height() - ty * th)));
    }
    return;
  }

  if (layout.offsets.empty()) {
    progress.Abort("no strip offsets");
    return;
  }
  const int32_t width = bitmap.Width();
  // A rows-per-strip value below 1 counts as 1; height 1000 with 64 rows per strip gives 16
  // strips.
  const int32_t rps = std::max(1, layout.rows_per_strip);
  const int64_t strips = (static_cast<int64_t>(bitmap.Height()) + rps - 1) / rps;
  // In planar strips each decoded row holds one plane, while the interleaved row that feeds the
  // converter keeps the chunky size.
  const int64_t row_bytes = planar ? (static_cast<int64_t>(width) * layout.bits + 7) / 8 : chunky_row_bytes(width);
  const int64_t chunky_bytes = chunky_row_bytes(width);
  // At most 10 planes are decoded; an image with more is refused below.
  const size_t plane_count = planar ? static_cast<size_t>(std::min<int64_t>(spp, 10)) : 1;
  if (planar && static_cast<int64_t>(plane_count) < spp) {
    progress.Abort("more than 10 planes");
    return;
  }
  planes.resize(plane_count);
  row_buffer.resize(static_cast<size_t>(chunky_bytes) + 8);
  for (int64_t s = 0; s < strips && !progress.IsAborted(); ++s) {
    const int32_t y0 = static_cast<int32_t>(s * rps);
    // The last strip may be short: with height 1000 and 64 rows per strip it starts at 960 and
    // holds 40 rows.
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(rps, bitmap.Height() - y0));
    if (jpeg) {
      if (!DecodeJpegChunk(dir, layout, static_cast<size_t>(s), bitmap, 0, y0, width, rows, progress)) return;
      report.Add(rows);
      continue;
    }
    if (block_v > 1) {
      // Each coded row holds v image rows of YCbCr blocks.
      const int32_t block_rows = (rows + block_v - 1) / block_v;
      if (!decoder.Decode(static_cast<size_t>(s), width, block_rows, row_bytes, layout.samples, chunk)) return;
      for (int32_t r = 0; r < block_rows; ++r)
        ConvertYCbCrBlocks(chunk.data() + static_cast<size_t>(r) * row_bytes, layout.ycbcr_h, block_v, bitmap,
                           y0 + r * block_v, std::min(block_v, rows - r * block_v));
      report.Add(rows);
      continue;
    }
    if (!planar && layout.compression == kCompNone) {
      // Uncompressed rows come straight from the file, about 1 MB at a time.
      const int32_t batch = static_cast<int32_t>(std::clamp<int64_t>((1 << 20) / std::max<int64_t>(row_bytes, 1), 1, rows));
      for (int32_t r0 = 0; r0 < rows && !progress.IsAborted(); r0 += batch) {
        const int32_t n = std::min(batch, rows - r0);
        if (!decoder.ReadRawRows(static_cast<size_t>(s), r0, n, row_bytes, chunk)) return;
        for (int32_t r = 0; r < n; ++r)
          ConvertSamples(*converter, chunk.data() + static_cast<size_t>(r) * row_bytes, bitmap, y0 + r0 + r, 0, width,
                         mask);
        report.Add(n);
      }
      continue;
    }
    if (!planar) {
      if (!decoder.Decode(static_cast<size_t>(s), width, rows, row_bytes, layout.samples, chunk)) return;
      for (int32_t r = 0; r < rows; ++r) {
        ConvertSamples(*converter, chunk.data() + static_cast<size_t>(r) * row_bytes, bitmap, y0 + r, 0, width, mask);
      }
      report.Add(rows);
      continue;
    }
    for (size_t p = 0; p < plane_count; ++p) {
      // Planar strips run plane by plane: with 16 strips, plane 1's strip 3 is chunk 19.
      if (!decoder.Decode(static_cast<size_t>(p * strips + s), width, rows, row_bytes, 1, planes[p])) return;
    }
    for (int32_t r = 0; r < rows; ++r) {
      Interleave(planes, static_cast<size_t>(r) * row_bytes, width, layout.bits, unpacked, row_buffer.data());
      ConvertSamples(*converter, row_buffer.data(), bitmap, y0 + r, 0, width, mask);
    }
    report.Add(rows);
  }
}

}  // namespace tessaly::tiff
