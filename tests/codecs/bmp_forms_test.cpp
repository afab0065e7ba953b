// Tessaly tests: the BMP forms beyond the common ones, on crafted files with
// known values: palettes of any colours, bit fields in every header form,
// 64-bit pixels, OS/2 2.x headers, RLE24 and embedded PNG and JPEG.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/bmp_test_util.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"

namespace tessaly {
namespace {

using testing_bmp::BmpFile;
using testing_bmp::Decode;
using testing_bmp::Decoded;
using testing_bmp::PixelRGBA;

// 1-bit files stay 1-bit only with a black and white palette (either
// order); other colours, and a palette of one entry, keep their colours, as
// do 2-bit files.
TEST(BmpRead, PalettesOfAnyColours) {
  using RGBA = std::array<uint8_t, 4>;
  const TRGB white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
  struct Case {
    const char* name;
    int bits;
    std::vector<TRGB> palette;
    uint8_t first_byte;  // the leftmost pixels
    TImPixelLayout format;
    RGBA left, right;    // the first and second pixel
  };
  const Case cases[] = {
      {"black-white", 1, {{}, white}, 0x80, im1g, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {"white-black", 1, {white, {}}, 0x80, im1g, {0, 0, 0, 255}, {255, 255, 255, 255}},
      {"red-blue", 1, {red, blue}, 0x80, im24RGB, {0, 0, 255, 255}, {255, 0, 0, 255}},
      {"one-entry", 1, {{30, 20, 10}}, 0x00, im24RGB, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"grey-pair", 1, {{40, 40, 40}, {200, 200, 200}}, 0x40, im24RGB, {40, 40, 40, 255}, {200, 200, 200, 255}},
      {"two-bit", 2, {red, blue, white, {7, 8, 9}}, 0x1B, im24RGB, {255, 0, 0, 255}, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    f.width = 4;
    f.height = 1;
    f.bits = static_cast<uint16_t>(c.bits);
    f.palette = c.palette;
    f.colors_used = static_cast<uint32_t>(c.palette.size());
    f.pixels = {c.first_byte, 0, 0, 0};
    Decoded d = Decode(f.Bytes());
    ASSERT_FALSE(d.aborted) << d.reason;
    EXPECT_EQ(d.params.BitsPerSample, c.bits);
    ASSERT_EQ(d.bitmap->PixelFormat(), c.format);
    EXPECT_EQ(PixelRGBA(d, 0, 0), c.left);
    EXPECT_EQ(PixelRGBA(d, 1, 0), c.right);
    if (c.bits == 2) {  // 0x1B holds the indices 0, 1, 2, 3
      EXPECT_EQ(PixelRGBA(d, 2, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
      EXPECT_EQ(PixelRGBA(d, 3, 0), (std::array<uint8_t, 4>{9, 8, 7, 255}));
    }
    // With NativePixelFormat the indices stay, with the palette beside them.
    if (c.format == im24RGB) {
      Decoded native = Decode(f.Bytes(), {.native = true});
      ASSERT_EQ(native.bitmap->PixelFormat(), im8p);
      EXPECT_EQ(PixelRGBA(native, 1, 0), c.right);
    }
  }
}

// Bit fields in every header form: any masks, every channel widened to the
// full range by repeating its bits (wider ones keep their high 8 bits), an
// alpha mask giving alpha. Two pixels each, stored as 16 or 32 bits.
TEST(BmpRead, BitFieldsInFull) {
  using RGBA = std::array<uint8_t, 4>;
  struct Case {
    const char* name;
    uint32_t header, compression;
    uint16_t bits;
    std::vector<uint32_t> masks;
    uint32_t pixels[2];
    RGBA expected[2];
    bool alpha;  // an alpha plane comes back
  };
  const Case cases[] = {
      {"555-default", 40, 0, 16, {}, {0x7FFF, 0x4210}, {{255, 255, 255, 255}, {132, 132, 132, 255}}, false},
      {"565-after-40", 40, 3, 16, {0xF800, 0x07E0, 0x001F}, {0x07E0, 0x0841}, {{0, 255, 0, 255}, {8, 8, 8, 255}}, false},
      {"565-in-v2", 52, 3, 16, {0xF800, 0x07E0, 0x001F}, {0xF81F, 0x001F}, {{255, 0, 255, 255}, {0, 0, 255, 255}}, false},
      {"565-in-v5", 124, 3, 16, {0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0}, {{255, 255, 255, 255}, {0, 0, 0, 255}}, false},
      {"bgr-order", 40, 3, 16, {0x001F, 0x03E0, 0x7C00}, {0x001F, 0x7C00}, {{255, 0, 0, 255}, {0, 0, 255, 255}}, false},
      {"3-10-3", 40, 3, 16, {0xE000, 0x1FF8, 0x0007}, {0xBFF9, 0x0000}, {{182, 255, 36, 255}, {0, 0, 0, 255}}, false},
      {"one-wide-mask", 40, 3, 16, {0xFFFF, 0, 0}, {0xFFFF, 0x8000}, {{255, 0, 0, 255}, {128, 0, 0, 255}}, false},
      {"4444-v5", 124, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0xF1E3, 0x0FFF},
       {{17, 238, 51, 255}, {255, 255, 255, 0}}, true},
      {"4444-v3", 56, 3, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x7F00, 0x0000},
       {{255, 0, 0, 119}, {0, 0, 0, 0}}, true},
      {"1555-v4", 108, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0x8000 | 0x7C00, 0x03E0},
       {{255, 0, 0, 255}, {0, 255, 0, 0}}, true},
      {"4444-alpha-bit-fields-after-40", 40, 6, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x8421, 0xF000},
       {{68, 34, 17, 136}, {0, 0, 0, 255}}, true},
      {"8888-v5", 124, 3, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {0x80102030, 0xFF000000},
       {{0x10, 0x20, 0x30, 0x80}, {0, 0, 0, 255}}, true},
      {"8888-high-bits", 40, 3, 32, {0x0000FF00, 0x00FF0000, 0xFF000000}, {0x11223344, 0xFF},
       {{0x33, 0x22, 0x11, 255}, {0, 0, 0, 255}}, false},
      {"10-10-10-2", 124, 3, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, {0xBFF80003, 0x40000000},
       {{255, 128, 0, 170}, {0, 0, 0, 85}}, true},
      {"11-11-10", 40, 3, 32, {0xFFE00000, 0x001FFC00, 0x000003FF}, {0xFFF003FF, 0x00002000},
       {{255, 128, 255, 255}, {0, 1, 0, 255}}, false},
      {"7-18-7", 40, 3, 32, {0xFE000000, 0x01FFFF80, 0x0000007F}, {0x0200007F, 0xFC000000},
       {{2, 0, 255, 255}, {253, 0, 0, 255}}, false},
      {"zero-alpha-mask-v5", 124, 3, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {0x7F010203, 0},
       {{1, 2, 3, 255}, {0, 0, 0, 255}}, false},
      // Without compression 3 the masks of a long header are not used.
      {"plain-32-in-v5", 124, 0, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0x7F010203, 0},
       {{1, 2, 3, 255}, {0, 0, 0, 255}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    f.header_size = c.header;
    f.width = 2;
    f.height = 1;
    f.bits = c.bits;
    f.compression = c.compression;
    f.masks = c.masks;
    for (uint32_t p : c.pixels) {
      for (int i = 0; i < c.bits / 8; ++i) f.pixels.push_back(static_cast<uint8_t>(p >> (8 * i)));
    }
    f.pixels.resize((f.pixels.size() + 3) / 4 * 4, 0);
    // Declared alpha comes back even when the fourth byte of plain pixels is not wanted.
    Decoded d = Decode(f.Bytes());
    ASSERT_FALSE(d.aborted) << d.reason;
    EXPECT_EQ(d.mask != nullptr, c.alpha);
    EXPECT_EQ(PixelRGBA(d, 0, 0), c.expected[0]);
    EXPECT_EQ(PixelRGBA(d, 1, 0), c.expected[1]);
    EXPECT_EQ(d.params.SamplesPerPixel, c.alpha || c.bits == 32 ? 4 : 3);
  }
}

// The 64-bit form: 2.13 fixed point on a linear scale, colours brought to
// sRGB levels, alpha kept linear.
TEST(BmpRead, SixtyFourBitPixels) {
  BmpFile f;
  f.width = 3;
  f.height = 1;
  f.bits = 64;
  auto put = [&f](int16_t b, int16_t g, int16_t r, int16_t a) {
    for (int16_t v : {b, g, r, a}) {
      f.pixels.push_back(static_cast<uint8_t>(v));
      f.pixels.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  };
  put(8192, 0, 4096, 8192);      // 1.0, 0, 0.5 (sRGB 188); opaque
  put(-100, 12000, 1, 4096);     // below 0, beyond 1.0, the smallest step; half
  put(0, 0, 0, 0);
  Decoded d = Decode(f.Bytes());
  ASSERT_FALSE(d.aborted) << d.reason;
  ASSERT_NE(d.mask, nullptr);
  EXPECT_EQ(d.params.BitsPerSample, 16);
  EXPECT_EQ(d.params.SamplesPerPixel, 4);
  EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{188, 0, 255, 255}));
  EXPECT_EQ(PixelRGBA(d, 1, 0), (std::array<uint8_t, 4>{0, 255, 0, 128}));
  EXPECT_EQ(PixelRGBA(d, 2, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// OS/2 2.x headers of any length from 16 to 64 bytes, with 4- or 3-byte
// palette entries (told apart by the room before the pixels), and OS/2 1.x
// palettes shorter than the bit count allows.
TEST(BmpRead, Os2Headers) {
  std::vector<TRGB> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 9};
  for (uint32_t header : {16u, 20u, 24u, 36u, 60u, 64u}) {
    for (int entry : {4, 3}) {
      SCOPED_TRACE(std::to_string(header) + " bytes, palette entries of " + std::to_string(entry));
      BmpFile f;
      f.header_size = header;
      f.width = 3;
      f.height = 1;
      f.bits = 8;
      f.palette = palette;
      f.palette_entry_bytes = entry;
      f.pixels = {0, 7, 255, 0};
      Decoded d = Decode(f.Bytes());
      ASSERT_FALSE(d.aborted) << d.reason;
      EXPECT_EQ(d.params.BmpVersion, header == 64 ? 3 : 0);
      EXPECT_EQ(PixelRGBA(d, 1, 0), (std::array<uint8_t, 4>{9, 248, 7, 255}));
      EXPECT_EQ(PixelRGBA(d, 2, 0), (std::array<uint8_t, 4>{9, 0, 255, 255}));
    }
  }
  BmpFile core;
  core.header_size = 12;
  core.width = 2;
  core.height = 1;
  core.bits = 8;
  core.palette = {{1, 2, 3}, {4, 5, 6}};  // two of 256 entries, then the pixels
  core.pixels = {1, 0, 0, 0};
  Decoded d = Decode(core.Bytes());
  ASSERT_FALSE(d.aborted) << d.reason;
  EXPECT_EQ(d.params.ColorMapCount, 2);
  EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{6, 5, 4, 255}));
}

// The OS/2 24-bit run-length coding: runs of blue, green, red, absolute runs
// padded to 16 bits, deltas and the ends of line and bitmap, after a Windows
// or an OS/2 header.
TEST(BmpRead, Rle24) {
  const std::vector<uint8_t> data = {
      3, 10, 20, 30, 0, 0,                                   // bottom row: a run of 3
      0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 9, 9, 9, 0, 0,  // absolute 3 (padded), a run of 1
      0, 2, 2, 0, 2, 5, 6, 7, 0, 1};                         // delta to x = 2, a run of 2, end
  const std::vector<std::array<uint8_t, 3>> expected = {  // red, green, blue; top row first
      {0, 0, 0}, {0, 0, 0}, {7, 6, 5}, {7, 6, 5},
      {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {9, 9, 9},
      {30, 20, 10}, {30, 20, 10}, {30, 20, 10}, {0, 0, 0}};
  for (uint32_t header : {40u, 64u}) {
    SCOPED_TRACE(header);
    BmpFile f;
    f.header_size = header;
    f.width = 4;
    f.height = 3;
    f.bits = 24;
    f.compression = 4;
    f.pixels = data;
    Decoded d = Decode(f.Bytes());
    ASSERT_FALSE(d.aborted) << d.reason;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        const auto p = PixelRGBA(d, x, y);
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), expected[static_cast<size_t>(y * 4 + x)]) << x << "," << y;
      }
    }
    // Cut inside a run: what was decoded stays, and nothing is read beyond.
    f.pixels.resize(8);
    EXPECT_FALSE(Decode(f.Bytes()).aborted);
  }
}

// Pixel data that is a whole PNG (compression 5) or JPEG (4) decodes as our
// own PNG and JPEG readers decode that file, alpha included.
TEST(BmpRead, EmbeddedPngAndJpeg) {
  TImBitmap picture;
  testing_bmp::FillPattern(picture, 9, 5, 0);
  TImMask mask;
  ASSERT_TRUE(mask.Allocate(9, 5, 8));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) mask.SetPixel(x, y, x * 30);
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  TIOParamsVals params;
  TMemoryStream png, jpeg;
  WritePngStream(png, picture, params, &mask, progress);
  WriteJpegStream(jpeg, picture, params, progress);
  ASSERT_FALSE(aborted);

  for (int compression : {5, 4}) {
    SCOPED_TRACE(compression == 5 ? "PNG" : "JPEG");
    TMemoryStream& inner = compression == 5 ? png : jpeg;
    Decoded direct;
    direct.aborted = false;
    TBufferStream stream(inner.Memory(), inner.Size());
    progress.Aborted = &direct.aborted;
    if (compression == 5) {
      ReadPngStream(stream, *direct.bitmap, direct.params, false, progress, &direct.mask);
    } else {
      ReadJpegStream(stream, *direct.bitmap, direct.params, progress);
    }
    ASSERT_FALSE(direct.aborted);

    BmpFile f;
    f.width = 9;
    f.height = 5;
    f.bits = 0;
    f.compression = static_cast<uint32_t>(compression);
    f.pels_per_meter = 3780;
    f.pixels = inner.Bytes();
    f.image_size = 1 << 20;  // more than the file holds: cut to it
    Decoded d = Decode(f.Bytes());
    ASSERT_FALSE(d.aborted) << d.reason;
    EXPECT_EQ(d.params.DpiX, 96);
    EXPECT_EQ(d.mask != nullptr, compression == 5);
    ASSERT_EQ(d.bitmap->Width(), 9);
    ASSERT_EQ(d.bitmap->Height(), 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(PixelRGBA(d, x, y), PixelRGBA(direct, x, y)) << x << "," << y;

    Decoded probe = Decode(f.Bytes(), {.params_only = true});
    EXPECT_FALSE(probe.aborted);
    EXPECT_EQ(probe.params.Width, 9);
    EXPECT_TRUE(probe.bitmap->IsEmpty());
  }
}

}  // namespace
}  // namespace tessaly
