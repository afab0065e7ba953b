// Tessaly tests: the BMP reader, writer and run-length coders on crafted
// files, hostile input and the byte layout the writer produces.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/bmp/bmp_rle.h"
#include "codecs/bmp_test_util.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/png/png_codec.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing_bmp::BmpFile;
using testing_bmp::Decode;
using testing_bmp::Decoded;
using testing_bmp::Encode;
using testing_bmp::PixelRGBA;

// ---- reading crafted files

TEST(BmpRead, HeaderFormsAndPalettes) {
  const std::vector<uint8_t> row8 = {0, 1, 2, 0};  // 3 pixels and a pad byte
  struct Case {
    const char* name;
    BmpFile file;
    uint8_t version;
  };
  auto palette3 = [](BmpFile f) {
    f.palette = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    return f;
  };
  std::vector<Case> cases;
  for (uint32_t header : {12u, 40u, 64u, 108u, 124u}) {
    BmpFile f = palette3(BmpFile{});
    f.header_size = header;
    f.width = 3;
    f.height = 2;
    f.bits = 8;
    f.colors_used = 3;
    if (header == 12) f.palette.resize(256);  // the OS/2 1.x palette always has 2^bits entries
    f.pixels = row8;
    f.pixels.insert(f.pixels.end(), {2, 1, 0, 0});
    cases.push_back({"header", f, static_cast<uint8_t>(header == 12 ? 2 : header == 40 ? 1 : header == 64 ? 3 : 0)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.header_size);
    Decoded d = Decode(c.file.Bytes());
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.BmpVersion, c.version);
    EXPECT_EQ(d.params.BitsPerSample, 8);
    EXPECT_EQ(d.params.SamplesPerPixel, 1);
    ASSERT_EQ(d.bitmap->PixelFormat(), im24RGB);
    // Bottom-up: the first stored row is the bottom one.
    EXPECT_EQ(PixelRGBA(d, 0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(PixelRGBA(d, 1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(PixelRGBA(d, 2, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  }
}

TEST(BmpRead, ParametersAndColorMap) {
  BmpFile f;
  f.width = 3;
  f.height = 2;
  f.bits = 8;
  f.colors_used = 300;  // taken as 0, so 256 entries
  f.palette.assign(256, {});
  f.palette[5] = {10, 20, 30};
  f.pixels.assign(8, 5);
  f.pels_per_meter = 3780;
  Decoded d = Decode(f.Bytes());
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params.ColorMapCount, 256);
  EXPECT_EQ(d.params.ColorMap[5], (TRGB{10, 20, 30}));
  EXPECT_EQ(d.params.DpiX, 96);
  EXPECT_EQ(d.params.DpiY, 96);
  EXPECT_EQ(d.params.Width, 3);
  EXPECT_EQ(d.params.OriginalHeight, 2);
  EXPECT_EQ(d.params.ImageCount, 1);
  EXPECT_EQ(PixelRGBA(d, 2, 1), (std::array<uint8_t, 4>{30, 20, 10, 255}));

  // No resolution in the file gives the default one; NativePixelFormat keeps the indices.
  f.pels_per_meter = 0;
  d = Decode(f.Bytes(), {.native = true});
  EXPECT_EQ(d.params.DpiX, TIOParamsVals::kDefaultDpi);
  ASSERT_EQ(d.bitmap->PixelFormat(), im8p);
  EXPECT_EQ(d.bitmap->PixelByte(1, 1), 5);
  EXPECT_EQ(d.bitmap->PaletteColor(5), (TRGB{10, 20, 30}));

  // A parameters-only call fills the record and leaves the bitmap alone.
  d = Decode(f.Bytes(), {.params_only = true});
  EXPECT_FALSE(d.aborted);
  EXPECT_EQ(d.params.Width, 3);
  EXPECT_TRUE(d.bitmap->IsEmpty());
}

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

TEST(BmpRead, TopDownAndAlpha) {
  // 2 x 2, 32-bit: stored top row first because the height is negative.
  BmpFile f;
  f.width = 2;
  f.height = -2;
  f.bits = 32;
  f.pixels = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 11, 12, 13, 40};
  Decoded d = Decode(f.Bytes(), {.alpha = true});
  ASSERT_FALSE(d.aborted);
  ASSERT_NE(d.mask, nullptr);
  EXPECT_EQ(d.params.SamplesPerPixel, 4);
  EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{3, 2, 1, 10}));
  EXPECT_EQ(PixelRGBA(d, 1, 1), (std::array<uint8_t, 4>{13, 12, 11, 40}));

  // Alpha ignored, all 0 or all 255: no mask.
  EXPECT_EQ(Decode(f.Bytes()).mask, nullptr);
  for (uint8_t a : {0, 255}) {
    for (size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = a;
    EXPECT_EQ(Decode(f.Bytes(), {.alpha = true}).mask, nullptr);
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

// Run-length data decoded into indices; the palette maps index i to grey 10 * i.
TEST(BmpRead, RunLength) {
  struct Case {
    const char* name;
    bool rle4;
    int32_t width, height;
    std::vector<uint8_t> data;
    std::vector<uint8_t> expected;  // indices, top row first
  };
  const Case cases[] = {
      {"encoded-and-absolute", false, 4, 2, {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 4, 9, 9, 9, 9, 0, 1},
       {9, 9, 9, 9, 7, 7, 1, 2}},
      {"run-past-width", false, 3, 1, {200, 4, 0, 1}, {4, 4, 4}},
      {"delta", false, 3, 3, {0, 2, 1, 1, 1, 5, 0, 0, 1, 6, 0, 1}, {6, 0, 0, 0, 5, 0, 0, 0, 0}},
      {"delta-past-last-row", false, 2, 2, {1, 3, 0, 2, 0, 9, 1, 4}, {0, 0, 3, 0}},
      {"end-of-line-past-last-row", false, 1, 1, {1, 3, 0, 0, 1, 4, 0, 0}, {3}},
      {"data-ends-early", false, 3, 2, {3, 2, 0, 3, 5}, {0, 0, 0, 2, 2, 2}},
      {"rle4-runs", true, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
      {"rle4-absolute", true, 5, 1, {0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, {3, 4, 5, 6, 7}},
      {"rle4-absolute-cut", true, 4, 1, {0, 7, 0x12}, {1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    f.width = c.width;
    f.height = c.height;
    f.bits = c.rle4 ? 4 : 8;
    f.compression = c.rle4 ? 2 : 1;
    for (int i = 0; i < (1 << f.bits); ++i) {
      const uint8_t v = static_cast<uint8_t>(10 * i);
      f.palette.push_back({v, v, v});
    }
    f.pixels = c.data;
    Decoded d = Decode(f.Bytes(), {.native = true});
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.BmpCompression, 1);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) got.push_back(d.bitmap->PixelByte(x, y));
    EXPECT_EQ(got, c.expected);
    // Expanded to colour the same indices read through the palette.
    Decoded colour = Decode(f.Bytes());
    EXPECT_EQ(PixelRGBA(colour, 0, 0)[0], 10 * c.expected[0]);
  }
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

// ---- hostile input

TEST(BmpHostile, BadFilesAbortWithoutAllocating) {
  BmpFile base;
  base.width = 4;
  base.height = 4;
  base.bits = 24;
  base.pixels.assign(48, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, const std::string& reason, auto change) {
    BmpFile f = base;
    change(f);
    cases.push_back({name, f.Bytes(), reason});
  };
  const std::string short_file = "BMP file too short for ";
  with("huge-dimensions", short_file + "30000 x 30000 pixels", [](BmpFile& f) { f.width = f.height = 30000; });
  with("width-times-height-overflow", short_file, [](BmpFile& f) { f.width = 0x7FFFFFFF; f.height = 0x7FFFFFFF; f.bits = 32; });
  with("rle-huge-dimensions", "too little run-length data for 20000 x 20000 pixels",
       [](BmpFile& f) { f.bits = 8; f.compression = 1; f.width = f.height = 20000; f.palette.assign(256, {}); f.pixels = {0, 1}; });
  with("negative-width", "BMP size out of range", [](BmpFile& f) { f.width = -4; });
  with("height-int-min", "BMP size out of range", [](BmpFile& f) { f.height = INT32_MIN; });
  with("colours-used-beyond-file", "truncated BMP palette", [](BmpFile& f) { f.bits = 8; f.colors_used = 256; f.pixels.clear(); });
  with("header-size-beyond-file", "truncated BMP header", [](BmpFile& f) { f.header_size_field = 0xFFFFFFF0; });
  with("header-size-tiny", "unsupported BMP header size 4", [](BmpFile& f) { f.header_size_field = 4; });
  with("unknown-depth", "unsupported BMP bit depth 7", [](BmpFile& f) { f.bits = 7; f.palette.resize(128); });
  with("rle-with-24-bits", "unsupported BMP compression 1 at 24 bits per pixel", [](BmpFile& f) { f.compression = 1; });
  with("unknown-compression", "unsupported BMP compression 7", [](BmpFile& f) { f.compression = 7; });
  with("alpha-bit-fields-at-8-bits", "unsupported BMP compression 6 at 8 bits per pixel",
       [](BmpFile& f) { f.compression = 6; f.bits = 8; f.masks = {1, 2, 4, 8}; f.palette.resize(256); });
  with("os2-huffman", "OS/2 Huffman-coded bitmaps are not supported",
       [](BmpFile& f) { f.header_size = 64; f.bits = 1; f.compression = 3; f.palette.resize(2); });
  with("os2-code-3-is-never-bit-fields", "OS/2 Huffman-coded bitmaps are not supported",
       [](BmpFile& f) { f.header_size = 64; f.bits = 16; f.compression = 3; f.masks = {0xF800, 0x07E0, 0x1F}; });
  with("huffman-after-40-bytes", "OS/2 Huffman-coded bitmaps are not supported",
       [](BmpFile& f) { f.bits = 1; f.compression = 3; f.palette.resize(2); });
  with("embedded-jpeg-that-is-not", "JPEG", [](BmpFile& f) { f.bits = 0; f.compression = 4; });
  with("embedded-png-that-is-not", "PNG", [](BmpFile& f) { f.bits = 0; f.compression = 5; });
  with("truncated-rows", short_file, [](BmpFile& f) { f.pixels.resize(40); });
  with("pixel-offset-past-end", short_file, [](BmpFile& f) { f.pixel_offset = 1000000; });
  cases.push_back({"not-bm", {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, "not a BMP file"});
  cases.push_back({"empty", {}, "not a BMP file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    EXPECT_TRUE(d.aborted);
    EXPECT_NE(d.reason.find(c.reason), std::string::npos) << d.reason;
    EXPECT_TRUE(d.bitmap->IsEmpty());
  }
}

TEST(BmpHostile, IndicesBeyondPaletteReadBlack) {
  BmpFile f;
  f.width = 2;
  f.height = 1;
  f.bits = 8;
  f.colors_used = 2;
  f.palette = {{50, 50, 50}, {60, 60, 60}};
  f.pixels = {1, 200, 0, 0};
  Decoded d = Decode(f.Bytes());
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{60, 60, 60, 255}));
  EXPECT_EQ(PixelRGBA(d, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// Every prefix of valid files, and random bytes behind a plausible header,
// end cleanly (the sanitizers watch the reads).
TEST(BmpHostile, TruncatedAndRandomFilesEndCleanly) {
  TImBitmap source;
  testing_bmp::FillPattern(source, 9, 5, 40);
  std::vector<std::vector<uint8_t>> files;
  for (int bits : {1, 4, 8, 24}) {
    for (int rle : {0, 1}) {
      if (rle == 1 && bits != 4 && bits != 8) continue;
      TIOParamsVals params;
      params.BitsPerSample = bits == 24 ? 8 : bits;
      params.SamplesPerPixel = bits == 24 ? 3 : 1;
      params.BmpCompression = static_cast<uint8_t>(rle);
      files.push_back(Encode(source, params));
    }
  }
  for (const auto& file : files) {
    for (size_t n = 0; n < file.size(); ++n) {
      std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
      Decoded d = Decode(prefix, {.alpha = true});
      // Uncompressed rows must all be there; run-length data may stop early.
      if (n < 54) {
        EXPECT_TRUE(d.aborted) << n;
      }
    }
  }
  std::mt19937 random(12345);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes(14 + 40 + random() % 300);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Keep sizes small often enough to reach the decoders.
    bytes[14] = static_cast<uint8_t>(std::array<int, 5>{12, 40, 64, 108, 124}[i % 5]);
    bytes[15] = bytes[16] = bytes[17] = 0;
    if (i % 2 == 0) {
      bytes[19] = bytes[20] = bytes[21] = bytes[23] = bytes[24] = bytes[25] = 0;
      bytes[29] = 0;
      bytes[31] = bytes[32] = bytes[33] = 0;
      bytes[30] &= 3;
      bytes[10] = 54;
      bytes[11] = bytes[12] = bytes[13] = 0;
    }
    Decode(bytes, {.native = (i & 4) != 0, .alpha = true});
  }
}

// ---- writing

TEST(BmpWrite, PhotoOf641By480At96DpiByteForByte) {
  TImBitmap photo;
  testing_bmp::FillPattern(photo, 641, 480, 0);
  TIOParamsVals params;
  params.SetDpiX(96);
  params.SetDpiY(96);
  const std::vector<uint8_t> file = Encode(photo, params);
  const uint32_t data = 480 * 1924;
  std::vector<uint8_t> header = {'B', 'M'};
  auto u32 = [&header](uint32_t v) { for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&header](uint16_t v) { header.push_back(static_cast<uint8_t>(v)); header.push_back(static_cast<uint8_t>(v >> 8)); };
  u32(54 + data); u16(0); u16(0); u32(54);
  u32(40); u32(641); u32(480); u16(1); u16(24); u32(0); u32(data); u32(3780); u32(3780); u32(0); u32(1u << 24);
  ASSERT_EQ(file.size(), 54 + data);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 54), header);
  for (int32_t i = 0; i < 480; ++i) {
    const uint8_t* stored = file.data() + 54 + static_cast<size_t>(i) * 1924;
    ASSERT_EQ(std::memcmp(stored, photo.ScanLine(479 - i), 1923), 0) << i;
    ASSERT_EQ(stored[1923], 0) << i;
  }
}

TEST(BmpWrite, TwoColoursWriteTheDarkerFirst) {
  TImBitmap image(3, 1, im24RGB);
  image.SetPixelRGB(0, 0, {200, 200, 200});  // brighter colour met first
  image.SetPixelRGB(1, 0, {10, 0, 40});
  image.SetPixelRGB(2, 0, {200, 200, 200});
  TIOParamsVals params;
  params.BitsPerSample = 1;
  const std::vector<uint8_t> file = Encode(image, params);
  ASSERT_EQ(file.size(), 54u + 8 + 4);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.begin() + 62),
            (std::vector<uint8_t>{10, 0, 40, 0, 200, 200, 200, 0}));
  EXPECT_EQ(file[62], 0xA0);  // the brighter pixels are bit 1
  EXPECT_EQ(params.ColorMapCount, 2);

  TRGB first, second;
  EXPECT_EQ(ReduceToTwoColors(image, first, second)->PixelBit(1, 0), false);
  image.SetPixelRGB(2, 0, {1, 2, 3});
  EXPECT_EQ(ReduceToTwoColors(image, first, second), nullptr);
  image.Fill(0);
  EXPECT_EQ(ReduceToTwoColors(image, first, second), nullptr);
}

TEST(BmpWrite, HeaderFormsCompressionAndPalettes) {
  TImBitmap image;
  testing_bmp::FillPattern(image, 13, 3, 12);
  struct Case {
    const char* name;
    uint8_t version, compression;
    int bits;
    uint32_t header_size, compression_field;
    bool end_of_bitmap;
  };
  const Case cases[] = {
      {"os2-rle-ignored", 2, 1, 8, 12, 0, false},
      {"rle8", 1, 1, 8, 40, 1, true},
      {"rle4-os2-v2", 3, 1, 4, 64, 2, true},
      {"plain4", 0, 0, 4, 40, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.BmpVersion = c.version;
    params.BmpCompression = c.compression;
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = 1;
    const std::vector<uint8_t> file = Encode(image, params);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[14], c.header_size);
    const uint32_t offset = file[10] | file[11] << 8;
    const int entry = c.header_size == 12 ? 3 : 4;
    EXPECT_EQ(offset, 14 + c.header_size + static_cast<uint32_t>(entry << c.bits));
    if (c.header_size != 12) {
      EXPECT_EQ(file[30], c.compression_field);
      EXPECT_EQ(file[34] | file[35] << 8 | file[36] << 16, static_cast<int>(file.size() - offset));
    } else {
      EXPECT_EQ(file.size(), offset + 16u * 3);  // 13 pixels in 16 bytes per row
    }
    EXPECT_EQ(file[file.size() - 2] == 0 && file[file.size() - 1] == 1, c.end_of_bitmap);
    EXPECT_EQ(params.ColorMapCount, 1 << c.bits);
    // Twelve colours fit every palette: our own reader gets them back exactly.
    Decoded d = Decode(file);
    ASSERT_FALSE(d.aborted);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 13; ++x) {
        ASSERT_EQ(d.bitmap->PixelRGB(x, y), image.PixelRGB(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(BmpWrite, GreyImageGetsTheGreyRamp) {
  TImBitmap grey(4, 2, im8g);
  for (int32_t x = 0; x < 4; ++x) grey.SetPixelByte(x, 0, static_cast<uint8_t>(x * 60));
  grey.FillRect(0, 1, 3, 1, 77);
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  const std::vector<uint8_t> file = Encode(grey, params);
  ASSERT_EQ(file.size(), 54u + 1024 + 8);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(file[54 + 4 * i], i);
  EXPECT_EQ(file[54 + 1024 + 4 + 2], 120);  // top row, third pixel
}

TEST(BmpWrite, CancelledOrShortWriteLeavesThePlaceholders) {
  TImBitmap image;
  testing_bmp::FillPattern(image, 20, 20, 0);
  TIOParamsVals params;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  progress.OnProgress = [&aborted](TImageIO*, int percent) { if (percent >= 50) aborted = true; };
  TMemoryStream stream;
  WriteBmpStream(stream, image, params, false, progress);
  EXPECT_TRUE(aborted);
  ASSERT_GE(stream.Size(), 14);
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + 14),
            (std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_LT(stream.Size(), 54 + 20 * 60);

  aborted = false;
  progress.OnProgress = nullptr;
  uint8_t fixed[10];
  TBufferStream read_only(fixed, sizeof fixed);
  WriteBmpStream(read_only, image, params, false, progress);
  EXPECT_TRUE(aborted);
}

TEST(BmpWrite, AlphaAndOtherPixelFormats) {
  TImBitmap image;
  testing_bmp::FillPattern(image, 5, 3, 0);
  TImBitmap* alpha = image.AlphaChannel();
  alpha->SetPixelByte(1, 2, 17);
  for (bool use_alpha : {false, true}) {
    TIOParamsVals params;
    params.BmpUseAlpha = use_alpha;
    const std::vector<uint8_t> file = Encode(image, params);
    EXPECT_EQ(file[28], 32);
    Decoded d = Decode(file, {.alpha = true});
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.mask != nullptr, use_alpha);
    EXPECT_EQ(PixelRGBA(d, 1, 2)[3], use_alpha ? 17 : 255);
    EXPECT_EQ(d.bitmap->PixelRGB(4, 0), image.PixelRGB(4, 0));
  }
  // A 1-bit bitmap written as 24-bit, and a grey one with a colour record.
  TImBitmap mono(9, 2, im1g);
  mono.Fill(0);
  mono.SetPixelBit(8, 1, true);
  TImBitmap grey(3, 1, im8g);
  grey.Fill(0);
  grey.SetPixelByte(2, 0, 99);
  for (TImBitmap* b : {&mono, &grey}) {
    TIOParamsVals params;
    Decoded d = Decode(Encode(*b, params));
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.BitsPerSample, 8);
    EXPECT_EQ(d.bitmap->PixelRGB(b->Width() - 1, b->Height() - 1), b->PixelAsRGB(b->Width() - 1, b->Height() - 1));
  }
}

// The encoder's literal and run rules, and a round trip through the decoder.
TEST(BmpRle, EncodeRules) {
  struct Case {
    const char* name;
    bool rle4;
    std::vector<uint8_t> row;
    std::vector<uint8_t> encoded;
  };
  const Case cases[] = {
      {"single", false, {7}, {1, 7, 0, 0}},
      {"two-literals-rle8", false, {1, 2}, {1, 1, 1, 2, 0, 0}},
      {"two-literals-rle4", true, {1, 2}, {2, 0x12, 0, 0}},
      {"one-literal-rle4", true, {3}, {1, 0x30, 0, 0}},
      {"absolute-padded", false, {1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}},
      {"absolute-rle4", true, {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"run-then-literal", false, {4, 4, 4, 9}, {3, 4, 1, 9, 0, 0}},
      {"rle4-run", true, {6, 6, 6}, {3, 0x66, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    bmp::EncodeRleRow(c.row.data(), static_cast<int32_t>(c.row.size()), c.rle4, out);
    EXPECT_EQ(out, c.encoded);
  }
  // Long rows: runs cap at 255, literals chunk at 255; the decoder restores them.
  std::vector<uint8_t> row(700);
  for (size_t i = 0; i < row.size(); ++i) row[i] = i < 300 ? 5 : static_cast<uint8_t>(i * 7 % 13);
  for (bool rle4 : {false, true}) {
    std::vector<uint8_t> out;
    bmp::EncodeRleRow(row.data(), 700, rle4, out);
    std::vector<uint8_t> back;
    bmp::DecodeRle(out.data(), out.size(), 700, 1, rle4 ? 4 : 8, [&back](int32_t, const uint8_t* p) {
      back.assign(p, p + 700);
      return true;
    });
    EXPECT_EQ(back, row);
  }
}

TEST(BmpContentTest, NeedsBmAndMoreThanAFileHeader) {
  const uint8_t fifteen[15] = {'B', 'M'};
  TBufferStream yes(fifteen, 15), short_one(fifteen, 14), other("BA", 2);
  EXPECT_TRUE(TestBmpStream(yes));
  EXPECT_EQ(yes.Position(), 0);
  EXPECT_FALSE(TestBmpStream(short_one));
  EXPECT_FALSE(TestBmpStream(other));
}

// ---- through the I/O object

TEST(BmpImageIO, FilesAndStreamsEndToEnd) {
  tessaly::testing::TempDir dir;
  TImageIO io;
  testing_bmp::FillPattern(*io.Bitmap(), 31, 7, 0);
  TImBitmap* alpha = io.Bitmap()->AlphaChannel();
  alpha->SetPixelByte(3, 4, 9);
  io.IOParams.BmpUseAlpha = true;
  const std::string path = dir.File("photo.BMP");
  io.SaveFile(path);
  ASSERT_FALSE(io.Aborted);
  EXPECT_EQ(io.IOParams.FileType, ftBMP);

  // SaveStream with the BMP code writes what the file holds.
  TMemoryStream stream;
  io.SaveStream(stream, ftBMP);
  EXPECT_EQ(stream.Bytes(), tessaly::testing::ReadFileBytes(path));

  for (bool use_alpha : {true, false}) {
    TImageIO back;
    back.IOParams.BmpUseAlpha = use_alpha;
    back.IOParams.SetImageCount(3);
    back.LoadFile(path);
    ASSERT_FALSE(back.Aborted);
    EXPECT_EQ(back.IOParams.ImageCount, 1);
    EXPECT_EQ(back.IOParams.SamplesPerPixel, 4);
    ASSERT_EQ(back.Bitmap()->Width(), 31);
    EXPECT_EQ(back.Bitmap()->PixelRGB(30, 6), io.Bitmap()->PixelRGB(30, 6));
    EXPECT_EQ(back.Bitmap()->HasAlphaChannel(), use_alpha);
    if (use_alpha) {
      EXPECT_EQ(back.Bitmap()->AlphaChannel()->PixelByte(3, 4), 9);
    }
  }

  // A probe fills the size and leaves the bitmap alone; a damaged file aborts.
  TImageIO probe;
  probe.ParamsFromFile(path);
  EXPECT_FALSE(probe.Aborted);
  EXPECT_EQ(probe.IOParams.Width, 31);
  EXPECT_TRUE(probe.Bitmap()->IsEmpty());
  std::vector<uint8_t> bytes = tessaly::testing::ReadFileBytes(path);
  bytes.resize(200);
  tessaly::testing::WriteFileBytes(path, bytes);
  probe.LoadFile(path);
  EXPECT_TRUE(probe.Aborted);
  TBufferStream content(bytes.data(), static_cast<int64_t>(bytes.size()));
  TImageIO by_content;
  by_content.LoadStream(content);
  EXPECT_TRUE(by_content.Aborted);
}

}  // namespace
}  // namespace tessaly
