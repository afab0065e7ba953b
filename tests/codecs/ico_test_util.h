// Tessaly tests: icons and cursors built in code, and decoding them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "codecs/ico/ico.h"

namespace tessaly::testing_ico {

inline void Put(std::vector<uint8_t>& v, size_t at, uint32_t value, int bytes) {
  if (v.size() < at + bytes) v.resize(at + bytes);
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t Get(const std::vector<uint8_t>& v, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(v[at + i]) << (8 * i);
  return value;
}

/// A bitmap image as icons store it: info header with twice the height,
/// palette, colour rows and mask rows, both bottom-up. Pixels are given top
/// row first: palette indices (1, 4, 8 bits), 0xAARRGGBB (24, 32 bits).
struct Dib {
  int32_t width = 2, height = 2;
  int bits = 24;
  int32_t header_width = 0, header_height = 0;  // stored instead when not 0
  uint16_t header_bits = 0xFFFF;               // stored instead when not 0xFFFF
  uint32_t colors_used = 0;
  int32_t pels_per_meter = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<uint32_t> pixels;   // width x height
  std::vector<uint8_t> masked;    // width x height, 1 transparent; empty: all 0
  bool with_mask = true;

  static int64_t Stride(int64_t w, int b) { return (w * b + 31) / 32 * 4; }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> d(40, 0);
    Put(d, 0, 40, 4);
    Put(d, 4, static_cast<uint32_t>(header_width != 0 ? header_width : width), 4);
    Put(d, 8, static_cast<uint32_t>(header_height != 0 ? header_height : 2 * height), 4);
    Put(d, 12, 1, 2);
    Put(d, 14, header_bits != 0xFFFF ? header_bits : static_cast<uint32_t>(bits), 2);
    Put(d, 24, static_cast<uint32_t>(pels_per_meter), 4);
    Put(d, 28, static_cast<uint32_t>(pels_per_meter), 4);
    Put(d, 32, colors_used, 4);
    for (uint32_t c : palette) {
      d.insert(d.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 0});
    }
    const int64_t stride = Stride(width, bits);
    for (int32_t y = height - 1; y >= 0; --y) {
      std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = pixels.empty() ? 0 : pixels[static_cast<size_t>(y * width + x)];
        switch (bits) {
          case 1: row[x / 8] |= static_cast<uint8_t>((p & 1) << (7 - x % 8)); break;
          case 4: row[x / 2] |= static_cast<uint8_t>((p & 15) << (x % 2 ? 0 : 4)); break;
          case 8: row[x] = static_cast<uint8_t>(p); break;
          case 24: case 32:
            for (int k = 0; k < bits / 8; ++k) {
              const int shift = k < 3 ? 8 * k : 24;
              row[x * (bits / 8) + k] = static_cast<uint8_t>(p >> shift);
            }
            break;
        }
      }
      d.insert(d.end(), row.begin(), row.end());
    }
    if (!with_mask) return d;
    const int64_t mstride = Stride(width, 1);
    for (int32_t y = height - 1; y >= 0; --y) {
      std::vector<uint8_t> row(static_cast<size_t>(mstride), 0);
      for (int32_t x = 0; x < width; ++x) {
        if (!masked.empty() && masked[static_cast<size_t>(y * width + x)] != 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      d.insert(d.end(), row.begin(), row.end());
    }
    return d;
  }
};

/// One directory entry and its image bytes.
struct Entry {
  uint8_t width = 0, height = 0, colors = 0, reserved = 0;
  uint16_t planes = 1, bit_count = 0;  // cursors: hot spot x, y
  std::vector<uint8_t> data;
  uint32_t size_field = 0;    // written instead of data.size() when not 0
  int64_t offset_field = -1;  // written instead of the real offset when not -1
};

/// An icon (type 1) or cursor (type 2) file of the entries, images in order.
inline std::vector<uint8_t> IconFile(const std::vector<Entry>& entries, uint16_t type = 1, int count_field = -1) {
  std::vector<uint8_t> f(6, 0);
  Put(f, 2, type, 2);
  Put(f, 4, static_cast<uint32_t>(count_field >= 0 ? count_field : static_cast<int>(entries.size())), 2);
  size_t offset = 6 + 16 * entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const size_t at = 6 + 16 * i;
    Put(f, at + 0, e.width, 1);
    Put(f, at + 1, e.height, 1);
    Put(f, at + 2, e.colors, 1);
    Put(f, at + 3, e.reserved, 1);
    Put(f, at + 4, e.planes, 2);
    Put(f, at + 6, e.bit_count, 2);
    Put(f, at + 8, e.size_field != 0 ? e.size_field : static_cast<uint32_t>(e.data.size()), 4);
    Put(f, at + 12, static_cast<uint32_t>(e.offset_field >= 0 ? e.offset_field : static_cast<int64_t>(offset)), 4);
    offset += e.data.size();
  }
  for (const Entry& e : entries) f.insert(f.end(), e.data.begin(), e.data.end());
  return f;
}

/// An entry for a bitmap image, with the directory fields a writer sets.
inline Entry EntryOf(const Dib& dib) {
  Entry e;
  e.width = static_cast<uint8_t>(dib.width);
  e.height = static_cast<uint8_t>(dib.height);
  e.colors = dib.bits <= 4 ? static_cast<uint8_t>(1 << dib.bits) : 0;
  e.bit_count = static_cast<uint16_t>(dib.bits);
  e.data = dib.Bytes();
  return e;
}

struct ReadOptions {
  bool cursor = false;
  int index = 0;
  bool native = false;
  bool ignore_alpha = false;
  bool params_only = false;
  bool resource = false;
  TColor background = clWhite;
};

struct Decoded {
  bool aborted = false;
  std::string reason;
  std::unique_ptr<TImBitmap> bitmap = std::make_unique<TImBitmap>();
  std::unique_ptr<TImMask> mask;
  TIOParamsVals params;
};

inline Decoded Read(const std::vector<uint8_t>& bytes, const ReadOptions& o = {}) {
  Decoded d;
  d.params.NativePixelFormat = o.native;
  d.params.ResourceData = o.resource;
  d.params.SetImageIndex(o.index);
  d.params.IcoBackground = o.background;
  d.params.CurBackground = o.background;
  TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TCodecProgress progress;
  progress.Aborted = &d.aborted;
  progress.Reason = &d.reason;
  if (o.cursor) {
    ReadCurStream(stream, *d.bitmap, d.params, o.ignore_alpha, d.mask, progress, o.params_only);
  } else {
    ReadIcoStream(stream, *d.bitmap, d.params, o.ignore_alpha, d.mask, progress, o.params_only);
  }
  return d;
}

/// 0xAARRGGBB of a decoded pixel (im1g, im8p or im24RGB), alpha from the mask.
inline uint32_t Pixel(const Decoded& d, int32_t x, int32_t y) {
  const TImBitmap& b = *d.bitmap;
  TRGB c;
  switch (b.PixelFormat()) {
    case im1g: c = b.PixelBit(x, y) ? TRGB{255, 255, 255} : TRGB{}; break;
    case im8p: c = b.PaletteColor(b.PixelByte(x, y)); break;
    default: c = b.PixelRGB(x, y); break;
  }
  const uint32_t a = d.mask != nullptr ? static_cast<uint32_t>(d.mask->GetPixel(x, y)) : 255u;
  return a << 24 | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

/// Writes with the sizes and bit counts; the bytes of the file.
inline std::vector<uint8_t> Write(TImBitmap& bitmap, TIOParamsVals& params, const std::vector<TIcoSize>& sizes,
                                  const std::vector<int32_t>& bits, bool* aborted = nullptr, std::string* reason = nullptr) {
  bool failed = false;
  std::string why;
  TCodecProgress progress;
  progress.Aborted = &failed;
  progress.Reason = &why;
  TMemoryStream stream;
  WriteIcoStream(stream, bitmap, params, bits, sizes, progress);
  if (aborted != nullptr) *aborted = failed;
  if (reason != nullptr) *reason = why;
  return stream.Bytes();
}

}  // namespace tessaly::testing_ico
