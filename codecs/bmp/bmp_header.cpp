// Tessaly: the BMP headers: file header, the info header in all its forms
// (OS/2 1.x and 2.x, Windows 3.x to 5), the masks and the palette.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp/bmp_decode.h"
#include "codecs/bmp/bmp_format.h"

namespace tessaly::bmp {

namespace {

int DpiFromPelsPerMeter(int32_t pels) { return static_cast<int>(std::nearbyint(pels / 100.0 * 2.54)); }

// The sizes Windows uses; an OS/2 2.x header may stop after any field up to
// its 64 bytes (40 bytes is both, and reads the same either way), and an
// unknown longer header is taken as a later Windows one.
bool IsOs2Size(uint32_t size) {
  return size == kCoreHeaderBytes ||
         (size <= kOs2InfoHeaderBytes && size != kInfoHeaderBytes && size != kV2InfoHeaderBytes &&
          size != kV3InfoHeaderBytes);
}

TPixelCoding CodingOf(const TBmpHeader& h) {
  switch (h.compression) {
    case kCompressRle8: return TPixelCoding::kRle8;
    case kCompressRle4: return TPixelCoding::kRle4;
    // Code 3 is Huffman for OS/2, and bit fields are never 1 bit per pixel.
    case kCompressBitFields:
      return h.os2 || h.bits == 1 ? TPixelCoding::kHuffman : TPixelCoding::kBitFields;
    // Code 4 is RLE24 for OS/2; an embedded JPEG has no bit count of its own.
    case kCompressJpeg: return h.bits == 24 ? TPixelCoding::kRle24 : TPixelCoding::kJpeg;
    case kCompressPng: return TPixelCoding::kPng;
    case kCompressAlphaBitFields: return h.os2 ? TPixelCoding::kUnknown : TPixelCoding::kBitFields;
    case kCompressNone: return h.bits == 16 || h.bits == 32 ? TPixelCoding::kBitFields : TPixelCoding::kStored;
    default: return TPixelCoding::kUnknown;
  }
}

// Reads count palette entries of entry_bytes (3 or 4) each into the colour map.
bool ReadColorMap(TStream& stream, int count, int entry_bytes, TIOParamsVals& params) {
  std::vector<uint8_t> raw(static_cast<size_t>(count) * entry_bytes);
  if (!stream.ReadExact(raw.data(), static_cast<int64_t>(raw.size()))) return false;
  std::vector<TRGB> colors(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + static_cast<size_t>(i) * entry_bytes;
    colors[i] = TRGB{e[0], e[1], e[2]};
  }
  params.SetColorMap(colors.data(), count);
  return true;
}

}  // namespace

bool ReadBmpHeaders(TStream& stream, int64_t start, int64_t present, bool no_file_header, int64_t& stream_size,
                    TBmpHeader& h, TIOParamsVals& params, const TCodecProgress& progress) {
  if (no_file_header) {
    stream_size = present;
  } else {
    uint8_t file_header[kFileHeaderBytes];
    if (!stream.ReadExact(file_header, kFileHeaderBytes) || Get16(file_header + kFileType) != kTypeBM) {
      progress.Abort("not a BMP file");
      return false;
    }
    const uint32_t file_size = Get32(file_header + kFileSize);
    if (file_size > 0 && stream_size < 1) stream_size = file_size;
    h.pixel_offset = Get32(file_header + kFilePixelOffset);
  }

  uint8_t size_field[4];
  if (!stream.ReadExact(size_field, 4)) {
    progress.Abort("truncated BMP header");
    return false;
  }
  stream.Seek(-4, TSeekOrigin::soCurrent);
  h.header_size = Get32(size_field);
  h.os2 = IsOs2Size(h.header_size);
  params.ClearColorMap();

  int palette_count = 0;
  int entry_bytes = 4;
  if (h.header_size == kCoreHeaderBytes) {
    uint8_t core[kCoreHeaderBytes];
    if (!stream.ReadExact(core, kCoreHeaderBytes)) {
      progress.Abort("truncated BMP header");
      return false;
    }
    params.BmpVersion = 2;
    h.width = Get16(core + kCoreWidth);
    h.height = Get16(core + kCoreHeight);
    h.bits = Get16(core + kCoreBitCount);
    palette_count = h.bits <= 8 ? 1 << h.bits : 0;
    entry_bytes = 3;
    h.coding = CodingOf(h);
  } else {
    // Anything shorter than the 16 bytes that reach the bit count is no header.
    if (h.header_size < kMinInfoHeaderBytes) {
      progress.Abort("unsupported BMP header size " + std::to_string(h.header_size));
      return false;
    }
    if (h.header_size > static_cast<uint64_t>(present)) {
      progress.Abort("truncated BMP header");
      return false;
    }
    // Fields beyond a short OS/2 2.x header read as 0.
    uint8_t info[kInfoReadBytes] = {};
    const int read_bytes = static_cast<int>(std::min<uint32_t>(h.header_size, kInfoReadBytes));
    if (!stream.ReadExact(info, read_bytes)) {
      progress.Abort("truncated BMP header");
      return false;
    }
    if (h.header_size > kInfoReadBytes) stream.Seek(h.header_size - kInfoReadBytes, TSeekOrigin::soCurrent);
    params.BmpVersion = h.header_size == kInfoHeaderBytes ? 1 : h.header_size == kOs2InfoHeaderBytes ? 3 : 0;
    h.width = static_cast<int32_t>(Get32(info + kInfoWidth));
    h.height = static_cast<int32_t>(Get32(info + kInfoHeight));
    if (h.height < 0) {
      h.top_down = true;
      h.height = -h.height;
    }
    h.bits = Get16(info + kInfoBitCount);
    h.compression = Get32(info + kInfoCompression);
    h.image_size = Get32(info + kInfoImageSize);
    h.dpi_x = DpiFromPelsPerMeter(static_cast<int32_t>(Get32(info + kInfoXPelsPerMeter)));
    h.dpi_y = DpiFromPelsPerMeter(static_cast<int32_t>(Get32(info + kInfoYPelsPerMeter)));
    h.coding = CodingOf(h);
    if (h.coding == TPixelCoding::kBitFields && h.compression != kCompressNone) {
      if (!h.os2 && h.header_size >= kV2InfoHeaderBytes) {
        // Later Windows headers hold the masks, from 56 bytes on with alpha.
        for (int i = 0; i < 3; ++i) h.masks[i] = Get32(info + kInfoRedMask + 4 * i);
        if (h.header_size >= kV3InfoHeaderBytes) h.masks[3] = Get32(info + kInfoAlphaMask);
      } else {
        // After a shorter header the masks come next, before any palette:
        // three, or four with the alpha form of the code.
        const int count = h.compression == kCompressAlphaBitFields ? 4 : 3;
        uint8_t masks[16];
        if (!stream.ReadExact(masks, 4 * count)) {
          progress.Abort("truncated BMP header");
          return false;
        }
        for (int i = 0; i < count; ++i) h.masks[i] = Get32(masks + 4 * i);
      }
      h.declared_alpha = h.masks[3] != 0;
    }
    uint32_t colors = Get32(info + kInfoClrUsed);
    if (colors > 256) colors = 0;
    if (colors == 0 && h.bits <= 8) colors = 1u << h.bits;
    palette_count = static_cast<int>(colors);
  }
  if (h.coding == TPixelCoding::kBitFields && h.compression == kCompressNone) {
    // Uncompressed 16 and 32 bits: 5-5-5, and 8-8-8 (the fourth byte is
    // alpha only when the caller asks for it).
    h.masks = h.bits == 16 ? std::array<uint32_t, 4>{kRed555, kGreen555, kBlue555, 0}
                           : std::array<uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  }

  if (palette_count > 0) {
    // The pixel offset shows how much room the palette really has: OS/2
    // writers give fewer entries than the bit count allows, and some put
    // 3-byte entries after a 2.x header.
    const int64_t room = start + static_cast<int64_t>(h.pixel_offset) - stream.Position();
    if (h.pixel_offset != 0 && room >= 0 && h.os2) {
      if (entry_bytes == 3) {
        palette_count = static_cast<int>(std::min<int64_t>(palette_count, room / 3));
      } else if (room >= 3 * palette_count && room < 4 * palette_count) {
        entry_bytes = 3;
      }
    }
    if (palette_count > 0 && !ReadColorMap(stream, palette_count, entry_bytes, params)) {
      progress.Abort("truncated BMP palette");
      return false;
    }
  }
  return true;
}

}  // namespace tessaly::bmp
