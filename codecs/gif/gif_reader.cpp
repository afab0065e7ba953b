// Tessaly: the GIF reader: the block walk, the wanted frame's pixels, the
// frame counter and the content test.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "io/data_limits.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace gif;

namespace {

// A frame side above kHugeSide, in any layout but 1-bit, is taken as damaged when fewer than
// kHugeSideData bytes remain after its colour map is known (see the check before the bitmap is
// allocated).
constexpr int kHugeSide = 65000;      // a frame side beyond this needs real data behind it
constexpr int64_t kHugeSideData = 2000;

bool ReadByte(TStream& stream, uint8_t& value) { return stream.ReadExact(&value, 1); }

// Skips data sub-blocks up to and including the zero block.
void SkipSubBlocks(TStream& stream) {
  // Each length byte is followed by a seek over that many bytes; a zero length or a failed read
  // ends the walk, leaving the stream just past the zero block when there is one.
  uint8_t length = 0;
  // A seek past the end leaves the next read empty, which ends the walk.
  while (ReadByte(stream, length) && length != 0) stream.Seek(length, TSeekOrigin::soCurrent);
}

// A colour table of 2 << code entries, swapped to blue, green, red.
bool ReadColorTable(TStream& stream, int size_code, std::vector<TRGB>& table) {
  // The code is at most 7 (it is masked with kTableSizeCode), so count runs from 2 to 256 and raw
  // always fits: code 7 gives 256 entries and 768 bytes. Each entry is built from its three file
  // bytes in reverse order.
  const int count = 2 << size_code;
  uint8_t raw[3 * 256];
  if (!stream.ReadExact(raw, 3 * count)) return false;
  table.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) table[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// All-zero defaults mean no transparent index, disposal 0 and no delay; they stay in force when
// the wanted frame has no graphic control extension.
struct TGraphicControl {
  uint8_t Packed = 0;
  uint16_t Delay = 0;
  uint8_t TransparentIndex = 0;
};

// The graphic control extension after its label: a 4-byte block (a longer
// one is read for its first 4 bytes) and whatever sub-blocks follow.
void ReadGraphicControl(TStream& stream, TGraphicControl& control) {
  uint8_t size = 0;
  if (!ReadByte(stream, size)) return;
  // A block shorter than 4 bytes is seeked over unread and leaves control as it was; a longer one,
  // say 6 bytes, gives its first 4 and the other 2 are seeked over.
  if (size >= kGraphicControlSize) {
    uint8_t data[kGraphicControlSize];
    if (!stream.ReadExact(data, kGraphicControlSize)) return;
    control.Packed = data[0];
    control.Delay = Le16(data + 1);
    control.TransparentIndex = data[3];
    size = static_cast<uint8_t>(size - kGraphicControlSize);
  }
  stream.Seek(size, TSeekOrigin::soCurrent);
  SkipSubBlocks(stream);
}

void ReadComment(TStream& stream, std::vector<std::string>& comments) {
  uint8_t length = 0;
  char text[kMaxSubBlock];
  // Each sub-block becomes one string; 255 is the largest length byte, so text always holds it. A
  // short read stops the walk without storing the partial block.
  while (ReadByte(stream, length) && length != 0) {
    if (!stream.ReadExact(text, length)) return;
    comments.emplace_back(text, length);
  }
}

// Indices beyond the colour table take entry 0.
void MakeIndexMap(int table_count, uint8_t (&map)[256]) {
  // With table_count 4, indices 0..3 map to themselves and 9 maps to 0.
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i < table_count ? i : 0);
}

// Writes the mapped index bytes straight into an 8-bit paletted row.
void FillPalette(const uint8_t* indices, int32_t width, int32_t height, const uint8_t (&map)[256],
                 TImBitmap& bitmap) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = indices + static_cast<ptrdiff_t>(y) * width;
    uint8_t* out = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) out[x] = map[in[x]];
  }
}

// colours is indexed by the raw index, so the caller's lookup must cover all 256 values; bytes go
// out blue, green, red.
void FillColour(const uint8_t* indices, int32_t width, int32_t height, const TRGB (&colours)[256],
                TImBitmap& bitmap) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = indices + static_cast<ptrdiff_t>(y) * width;
    uint8_t* out = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x, out += 3) {
      const TRGB c = colours[in[x]];
      out[0] = c.b;
      out[1] = c.g;
      out[2] = c.r;
    }
  }
}

// First pixel in the most significant bit; the rest of the last byte is 0.
void FillOneBit(const uint8_t* indices, int32_t width, int32_t height, const uint8_t (&map)[256],
                TImBitmap& bitmap) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = indices + static_cast<ptrdiff_t>(y) * width;
    uint8_t* out = bitmap.ScanLine(y);
    std::memset(out, 0, static_cast<size_t>(bitmap.RowLen()));
    // Only bit 0 of the mapped index is kept. Pixel x goes to byte x >> 3 at bit 7 - (x & 7): x =
    // 10 sets 0x20 in byte 1. The memset clears the bits past width first.
    for (int32_t x = 0; x < width; ++x) out[x >> 3] |= static_cast<uint8_t>((map[in[x]] & 1) << (7 - (x & 7)));
  }
}

// 255 everywhere but where the index is the transparent one; null when no
// pixel is transparent.
std::unique_ptr<TImMask> TransparencyMask(const uint8_t* indices, int32_t width, int32_t height, uint8_t transparent) {
  // An allocation failure and an image with no transparent pixel both give null, so a caller
  // cannot tell them apart.
  auto mask = std::make_unique<TImMask>();
  if (!mask->Allocate(width, height, 8)) return nullptr;
  mask->Fill(255);
  bool any = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = indices + static_cast<ptrdiff_t>(y) * width;
    uint8_t* out = mask->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const bool clear = in[x] == transparent;
      out[x] = clear ? 0 : 255;
      any = any || clear;
    }
  }
  if (!any) return nullptr;
  mask->SetFull(false);
  return mask;
}

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Everything the wanted frame needs from the blocks before it.
struct TFileTables {
  std::vector<TRGB> Global;
  // GlobalCode is kept even without a global table, because BitsPerSample and the number of
  // colour-map entries of a frame without a local table come from it.
  int GlobalCode = 0;  // size code of the screen descriptor, also without a table
};

// The wanted frame, after its descriptor: pixels into bitmap (unless only
// the parameters are wanted). False ends the block walk.
bool ReadWantedFrame(TStream& stream, TImBitmap& bitmap, const uint8_t (&descriptor)[kDescriptorSize],
                     std::vector<TRGB>& local, const TFileTables& tables, const TGraphicControl& control,
                     bool ignore_alpha, std::unique_ptr<TImMask>& alpha, bool params_only, bool measure,
                     int frame, TCodecProgress& progress, TIOParamsVals& params) {
  progress.Report(30);
  if (progress.IsAborted()) return false;
  const uint8_t packed = descriptor[kImagePackedAt];
  const bool has_local = (packed & kTablePresent) != 0;
  const std::vector<TRGB>& table = has_local ? local : tables.Global;
  const int32_t width = Le16(descriptor + kWidthAt);
  const int32_t height = Le16(descriptor + kHeightAt);
  const bool transparent = (control.Packed & kTransparentValid) != 0;

  // The colour is looked up whether or not the valid bit is set; an index past the table gives the
  // zero TRGB.
  params.GifTransparentColor =
      control.TransparentIndex < table.size() ? table[control.TransparentIndex] : TRGB{};
  params.GifXPos = Le16(descriptor + kLeftAt);
  params.GifYPos = Le16(descriptor + kTopAt);
  params.Width = params.OriginalWidth = width;
  params.Height = params.OriginalHeight = height;
  params.GifDelayTime = control.Delay;
  params.GifTransparent = transparent;
  params.GifInterlaced = (packed & kInterlaced) != 0;
  // Packed 0x09, for example, has bit 0 set (transparent valid) and disposal (0x09 >> 2) & 7 = 2.
  params.GifDisposal = (control.Packed >> kDisposalShift) & kDisposalMask;

  std::unique_ptr<uint8_t[]> indices;
  // Only the parameters are wanted: the code-size byte and the data sub-blocks are skipped without
  // decoding.
  if (params_only) {
    uint8_t code_size = 0;
    if (ReadByte(stream, code_size)) SkipSubBlocks(stream);
  } else {
    // A frame without pixels gets no buffer; the walk ends at it.
    if (width == 0 || height == 0) return false;
    if (!CheckImageSize(width, height, 32, progress)) return false;
    // The remaining byte count and the per-byte pixel bound from gif_format.h decide whether this
    // data could fill the frame, before any buffer is sized.
    if (!DataCanYield(width, height, stream.Remaining(), kMaxPixelsPerByte)) {
      progress.Abort("image too large for its data (" + SizeText(width, height) + ")");
      return false;
    }
    // A measure decodes by counting pixels only and allocates no index buffer. On success
    // GifLzwCheck leaves the stream past the data; on failure it puts the stream back.
    if (measure && !GifLzwCheck(stream, height, width)) {
      progress.Abort("corrupt image data in frame " + std::to_string(frame));
      return false;
    }
  }
  if (!params_only && !measure) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    indices.reset(new (std::nothrow) uint8_t[pixels]);
    if (indices == nullptr) {
      progress.Abort("not enough memory for " + SizeText(width, height));
      return false;
    }
    // Pixels that the data does not reach keep index 0.
    std::memset(indices.get(), 0, pixels);
    // The parameter record's decoder wins; a null one falls back to the decoder registered for the
    // process.
    TGifLzwDecoder decode = params.GifLzwDecoder != nullptr ? params.GifLzwDecoder : RegisteredGifLzwDecoder();
    if (decode == nullptr) {
      progress.Abort("no GIF decoder installed");
      return false;
    }
    const int64_t before = stream.Position();
    const bool decoded = decode(stream, height, width, indices.get(), params.GifInterlaced);
    // A decoder that reports success without consuming a byte is treated as a corrupt frame.
    if (!decoded || stream.Position() == before) {
      progress.Abort("corrupt image data in frame " + std::to_string(frame));
      return false;
    }
    progress.Report(70);
    if (progress.IsAborted()) return false;
  }

  // A local table's size code, else the screen's: code 3 gives 4 bits per sample and 16 entries.
  const int code = has_local ? (packed & kTableSizeCode) : tables.GlobalCode;
  params.BitsPerSample = code + 1;
  const int entries = 2 << code;
  // A file without any colour table shows its indices in black, as other
  // decoders do.
  const std::vector<TRGB> none = table.empty() ? std::vector<TRGB>(static_cast<size_t>(entries)) : std::vector<TRGB>{};
  // colours always holds exactly entries items, because each table read has 2 << code entries and
  // none is sized the same way, so SetColorMap and colours[1] below stay in range.
  const std::vector<TRGB>& colours = table.empty() ? none : table;
  params.SetColorMap(colours.data(), entries);
  if (params_only) return true;

  // BitsPerSample 1 means two entries, so colours[1] exists; only a palette that is exactly black
  // then white becomes 1-bit.
  const bool black_white = params.BitsPerSample == 1 && colours[0] == TRGB{0, 0, 0} &&
                           colours[1] == TRGB{255, 255, 255};
  const TImPixelLayout format = black_white ? im1g : params.NativePixelFormat ? im8p : im24RGB;
  if (format != im1g && (width > kHugeSide || height > kHugeSide) && stream.Remaining() < kHugeSideData) {
    progress.Abort("damaged huge frame (" + SizeText(width, height) + ")");
    return false;
  }
  // A measure stops once the layout and colour map are known.
  if (measure) return true;  // a load would now size the frame's bitmap
  if (!bitmap.Allocate(width, height, format)) {
    progress.Abort("not enough memory for " + SizeText(width, height));
    return false;
  }
  // alpha may still end up null when no pixel carries the transparent index.
  if (transparent && !ignore_alpha) alpha = TransparencyMask(indices.get(), width, height, control.TransparentIndex);

  uint8_t map[256];
  MakeIndexMap(entries, map);
  if (format == im8p) {
    std::vector<TRGB> palette(colours.begin(), colours.end());
    // The palette is padded to 256 zero entries; only the first entries count as used, and map
    // keeps every pixel below that.
    palette.resize(256, TRGB{});
    bitmap.SetPalette(palette.data(), 256);
    bitmap.SetPaletteUsed(entries);
    FillPalette(indices.get(), width, height, map, bitmap);
  } else if (format == im24RGB) {
    TRGB lookup[256];
    // map[i] is always below entries, so every lookup stays inside colours.
    for (int i = 0; i < 256; ++i) lookup[i] = colours[map[i]];
    FillColour(indices.get(), width, height, lookup, bitmap);
  } else {
    FillOneBit(indices.get(), width, height, map, bitmap);
  }
  return true;
}

}  // namespace

void ReadGifStream(TStream& stream, TImBitmap& bitmap, int& frame_count, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, bool params_only, TCodecProgress& progress,
                   TIOParamsVals& params, bool measure) {
  // Clears what the caller passed in, so a failed read never returns a previous frame's count or
  // mask.
  frame_count = 0;
  alpha.reset();
  progress.PercentPerUnit = 1;
  progress.Report(0);
  if (progress.IsAborted()) return;
  uint8_t header[kHeaderSize];
  const int64_t got = stream.Read(header, kHeaderSize);
  // Fewer than 3 bytes or another signature means not a GIF; 3 to 12 bytes with the right
  // signature means a truncated header.
  if (got < 3 || std::memcmp(header, "GIF", 3) != 0) {
    progress.Abort("not a GIF file");
    return;
  }
  if (got < kHeaderSize) {
    progress.Abort("truncated GIF header");
    return;
  }
  params.GifVersion.assign(reinterpret_cast<const char*>(header), kVersionSize);
  params.GifScreenWidth = Le16(header + kScreenWidthAt);
  params.GifScreenHeight = Le16(header + kScreenHeightAt);
  params.GifAspectRatio = header[kAspectAt];
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  params.SamplesPerPixel = 1;

  TFileTables tables;
  const uint8_t screen = header[kScreenPackedAt];
  tables.GlobalCode = screen & kTableSizeCode;
  if ((screen & kTablePresent) != 0) {
    if (!ReadColorTable(stream, tables.GlobalCode, tables.Global)) {
      progress.Abort("truncated colour table");
      return;
    }
    const uint8_t background = header[kBackgroundAt];
    // Background is set only with a global table and an index inside it; otherwise it keeps its
    // earlier value.
    params.GifBackground = background < tables.Global.size() ? tables.Global[background] : TRGB{};
  }
  if (stream.Remaining() == 0) {
    progress.Abort("no image in the file");
    return;
  }

  const int wanted = params.GifImageIndex;
  TGraphicControl control;
  std::vector<TRGB> local;
  // frame_count counts image descriptors seen so far, so it equals wanted exactly between the
  // previous frame's data and the wanted frame's descriptor.
  while (!progress.IsAborted()) {
    uint8_t introducer = 0;
    if (!ReadByte(stream, introducer) || introducer == kTrailer) break;
    if (introducer == kExtension) {
      uint8_t label = 0;
      if (!ReadByte(stream, label)) break;
      // Only a graphic control extension met while the wanted frame is next is read; those of
      // other frames are skipped. Comments of every frame are gathered.
      if (label == kGraphicControl && frame_count == wanted) {
        ReadGraphicControl(stream, control);
      } else if (label == kComment) {
        ReadComment(stream, params.GifComments);
      } else {
        SkipSubBlocks(stream);
      }
    } else if (introducer == kImage) {
      uint8_t descriptor[kDescriptorSize];
      if (!stream.ReadExact(descriptor, kDescriptorSize)) break;
      const uint8_t packed = descriptor[kImagePackedAt];
      local.clear();
      // Each frame's local table is read, also for skipped frames, to move the stream past it.
      if ((packed & kTablePresent) != 0 && !ReadColorTable(stream, packed & kTableSizeCode, local)) break;
      // With wanted 0 and three frames, a measure stops at the second with a count of 2, which
      // only tells that more than one frame exists.
      if (measure && frame_count > wanted) {
        // A frame after the wanted one: all a measure needs to know is that there is one.
        ++frame_count;
        break;
      }
      if (frame_count != wanted) {
        uint8_t code_size = 0;
        if (ReadByte(stream, code_size)) SkipSubBlocks(stream);
      } else if (!ReadWantedFrame(stream, bitmap, descriptor, local, tables, control, ignore_alpha, alpha,
                                  params_only, measure, frame_count, progress, params)) {
        // A failed wanted frame ends the walk before the count includes it.
        break;
      }
      ++frame_count;
    }
    // Any other byte is a stray one between blocks.
  }
  // The count is the file's full frame count only when the walk reached the trailer or the end of
  // the stream.
  params.SetImageCount(frame_count);
  if (!progress.IsAborted()) progress.Report(100);
}

int CountGifImages(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t header[kHeaderSize];
  int count = 0;
  if (stream.ReadExact(header, kHeaderSize) && std::memcmp(header, "GIF", 3) == 0) {
    const uint8_t screen = header[kScreenPackedAt];
    // The global table is skipped by seeking over 3 bytes per entry: code 7 gives 768 bytes.
    if ((screen & kTablePresent) != 0) stream.Seek(3 * (2 << (screen & kTableSizeCode)), TSeekOrigin::soCurrent);
    for (;;) {
      uint8_t introducer = 0;
      if (!ReadByte(stream, introducer) || introducer == kTrailer) break;
      if (introducer == kExtension) {
        uint8_t label = 0;
        if (!ReadByte(stream, label)) break;
        SkipSubBlocks(stream);
      } else if (introducer == kImage) {
        uint8_t descriptor[kDescriptorSize];
        if (!stream.ReadExact(descriptor, kDescriptorSize)) break;
        // A frame is counted as soon as its descriptor is read, even when its data is cut off
        // afterwards.
        ++count;
        const uint8_t packed = descriptor[kImagePackedAt];
        if ((packed & kTablePresent) != 0) stream.Seek(3 * (2 << (packed & kTableSizeCode)), TSeekOrigin::soCurrent);
        uint8_t code_size = 0;
        if (!ReadByte(stream, code_size)) break;
        SkipSubBlocks(stream);
      }
    }
  }
  // The position is put back in every case, so counting does not disturb a later read.
  stream.SetPosition(start);
  return count;
}

int CountGifImages(const std::string& file_name) {
  try {
    TFileStream stream(file_name, TFileMode::fmOpenRead);
    return CountGifImages(stream);
  } catch (const EStreamError&) {
    return 0;
  }
}

bool IsGifStream(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[kHeaderSize + 1];
  // One byte beyond the 13-byte header must be present, yet only the 3-byte signature is compared;
  // the position is restored either way.
  const bool is_gif = stream.Read(head, sizeof head) == static_cast<int64_t>(sizeof head) &&
                      std::memcmp(head, "GIF", 3) == 0;
  stream.SetPosition(start);
  return is_gif;
}

}  // namespace tessaly
