// Tessaly tests: the BMP reader, writer and run-length coders on crafted
// files, hostile input and the byte layout the writer produces.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/bmp/bmp_rle.h"
#include "codecs/tiff/tiff_ccitt.h"
#include "codecs/bmp_test_util.h"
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
  // Each stored row is padded to a multiple of four bytes, so three 8-bit indices take four bytes.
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
  // Header sizes 12, 40, 64, 108 and 124 each carry the same 3 x 2 image, and each must read back
  // identically.
  for (uint32_t header : {12u, 40u, 64u, 108u, 124u}) {
    BmpFile f = palette3(BmpFile{});
    f.header_size = header;
    f.width = 3;
    f.height = 2;
    f.bits = 8;
    f.colors_used = 3;
    if (header == 12) f.palette.resize(256);  // the OS/2 1.x palette always has 2^bits entries
    f.pixels = row8;
    // The second stored row holds indices 2, 1, 0 plus a pad byte; being bottom-up, it is the top
    // row (y = 0).
    f.pixels.insert(f.pixels.end(), {2, 1, 0, 0});
    // Expected BmpVersion per header size: 12 gives 2, 40 gives 1, 64 gives 3, and 108 and 124
    // give 0.
    cases.push_back({"header", f, static_cast<uint8_t>(header == 12 ? 2 : header == 40 ? 1 : header == 64 ? 3 : 0)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.header_size);
    Decoded d = Decode(c.file.Bytes());
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params.BmpVersion, c.version);
    EXPECT_EQ(d.params.BitsPerSample, 8);
    EXPECT_EQ(d.params.SamplesPerPixel, 1);
    // Without the native option an 8-bit paletted file is expanded to 24-bit colour.
    ASSERT_EQ(d.bitmap->PixelFormat(), im24RGB);
    // Bottom-up: the first stored row is the bottom one.
    EXPECT_EQ(PixelRGBA(d, 0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(PixelRGBA(d, 1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Top row x = 0 is index 2, entry {255, 0, 0}: blue 255, read back as RGBA {0, 0, 255}.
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
  // Two rows of three indices, each padded to four bytes, gives 8 bytes, all index 5.
  f.pixels.assign(8, 5);
  // The test expects 3780 pixels per metre in both axes to read as 96 dpi.
  f.pels_per_meter = 3780;
  Decoded d = Decode(f.Bytes());
  ASSERT_FALSE(d.aborted);
  // A colour count above 2^8 falls back to the full 256 entries, not to the 3 in use.
  EXPECT_EQ(d.params.ColorMapCount, 256);
  EXPECT_EQ(d.params.ColorMap[5], (TRGB{10, 20, 30}));
  EXPECT_EQ(d.params.DpiX, 96);
  EXPECT_EQ(d.params.DpiY, 96);
  EXPECT_EQ(d.params.Width, 3);
  EXPECT_EQ(d.params.OriginalHeight, 2);
  EXPECT_EQ(d.params.ImageCount, 1);
  // TRGB{10, 20, 30} lists blue, green, red, so the pixel reads red 30, green 20, blue 10.
  EXPECT_EQ(PixelRGBA(d, 2, 1), (std::array<uint8_t, 4>{30, 20, 10, 255}));

  // No resolution in the file gives the default one; NativePixelFormat keeps the indices.
  f.pels_per_meter = 0;
  // Bytes() writes pels_per_meter into both resolution fields, so zero clears both.
  d = Decode(f.Bytes(), {.native = true});
  EXPECT_EQ(d.params.DpiX, TIOParamsVals::kDefaultDpi);
  ASSERT_EQ(d.bitmap->PixelFormat(), im8p);
  EXPECT_EQ(d.bitmap->PixelByte(1, 1), 5);
  EXPECT_EQ(d.bitmap->PaletteColor(5), (TRGB{10, 20, 30}));

  // A parameters-only call fills the record and leaves the bitmap alone.
  d = Decode(f.Bytes(), {.params_only = true});
  EXPECT_FALSE(d.aborted);
  EXPECT_EQ(d.params.Width, 3);
  // The bitmap stays empty even though the parameters were filled.
  EXPECT_TRUE(d.bitmap->IsEmpty());
}

TEST(BmpRead, TopDownAndAlpha) {
  // 2 x 2, 32-bit: stored top row first because the height is negative.
  BmpFile f;
  f.width = 2;
  f.height = -2;
  f.bits = 32;
  // Four BGRA pixels; a row of 2 x 4 bytes needs no padding.
  f.pixels = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 11, 12, 13, 40};
  Decoded d = Decode(f.Bytes(), {.alpha = true});
  ASSERT_FALSE(d.aborted);
  ASSERT_NE(d.mask, nullptr);
  EXPECT_EQ(d.params.SamplesPerPixel, 4);
  // The first stored pixel is top-left because the height is negative; bytes B=1, G=2, R=3, A=10
  // read as RGBA 3, 2, 1, 10.
  EXPECT_EQ(PixelRGBA(d, 0, 0), (std::array<uint8_t, 4>{3, 2, 1, 10}));
  // The last stored pixel, bytes 11, 12, 13, 40, lands bottom-right.
  EXPECT_EQ(PixelRGBA(d, 1, 1), (std::array<uint8_t, 4>{13, 12, 11, 40}));

  // Alpha ignored, all 0 or all 255: no mask.
  EXPECT_EQ(Decode(f.Bytes()).mask, nullptr);
  for (uint8_t a : {0, 255}) {
    // Offsets 3, 7, 11 and 15 are the alpha bytes of the four pixels.
    for (size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = a;
    EXPECT_EQ(Decode(f.Bytes(), {.alpha = true}).mask, nullptr);
  }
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
  // First case, traced: 2,7 is a run of two 7s; 0,3 is absolute mode with 1,2,3 and one pad byte;
  // 0,0 ends the line; 0,4 gives four 9s; 0,1 ends the bitmap. The bottom row is 7,7,1,2, with the
  // 3 beyond width 4 dropped. The top row is 9,9,9,9. Pixels no code reaches stay index 0.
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
    // Compression 1 is RLE8 and 2 is RLE4.
    f.compression = c.rle4 ? 2 : 1;
    // A grey palette with 2^bits entries. The cases use indices below 10, so 10 * i stays below
    // 256 for them.
    for (int i = 0; i < (1 << f.bits); ++i) {
      const uint8_t v = static_cast<uint8_t>(10 * i);
      f.palette.push_back({v, v, v});
    }
    f.pixels = c.data;
    Decoded d = Decode(f.Bytes(), {.native = true});
    ASSERT_FALSE(d.aborted);
    // The parameter record reports run-length coding as 1 for both RLE4 and RLE8.
    EXPECT_EQ(d.params.BmpCompression, 1);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) got.push_back(d.bitmap->PixelByte(x, y));
    EXPECT_EQ(got, c.expected);
    // Expanded to colour the same indices read through the palette.
    Decoded colour = Decode(f.Bytes());
    // With a grey palette, the red channel of the first pixel is 10 times its index.
    EXPECT_EQ(PixelRGBA(colour, 0, 0)[0], 10 * c.expected[0]);
  }
}

// OS/2 Huffman 1D: runs coded with the fax tables, rows byte-aligned or
// packed behind end-of-line codes; a white run sets the bits of palette
// entry 1.
TEST(BmpRead, Os2HuffmanRowsInBothLayouts) {
  const int32_t width = 37, height = 5;
  // Row y: black from x = 3y to 3y + 10, the rest white (1 = black for the coder).
  auto black = [](int32_t x, int32_t y) { return x >= 3 * y && x < 3 * y + 10; };
  // Both fax schemes run against both header sizes. With 1 bit per pixel, compression 3 must be
  // read as Huffman even under a 40-byte header.
  for (TCcittScheme scheme : {TCcittScheme::kModifiedHuffman, TCcittScheme::kGroup3OneD}) {
    for (uint32_t header : {64u, 40u}) {
      // The trace value combines the two loop values, for example 140 for scheme 1 with a 40-byte
      // header.
      SCOPED_TRACE(static_cast<int>(scheme) * 100 + static_cast<int>(header));
      TCcittEncoder encoder(scheme, width, false);
      std::vector<uint8_t> data;
      for (int32_t file_row = 0; file_row < height; ++file_row) {
        // Bits are packed most significant first, so 37 pixels need (37 + 7) / 8 = 5 bytes.
        std::vector<uint8_t> row((width + 7) / 8, 0);
        // File rows are coded bottom row first, so file row 0 is image row 4.
        const int32_t y = height - 1 - file_row;  // bottom-up
        for (int32_t x = 0; x < width; ++x)
          if (black(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        encoder.EncodeRow(row.data(), data);
      }
      // Finish is called once after the last row, before the data is placed in the file.
      encoder.Finish(data);
      BmpFile f;
      f.header_size = header;
      f.width = width;
      f.height = height;
      f.bits = 1;
      f.compression = 3;
      // Entry 0 (red 200) is used for coder-black pixels; entry 1 (blue 250) is used for white
      // runs.
      f.palette = {{200, 0, 0}, {0, 0, 250}};
      f.pixels = data;
      Decoded d = Decode(f.Bytes());
      ASSERT_FALSE(d.aborted) << d.reason;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          // The palette holds blue, green, red; the pixel reads red, green, blue.
          const auto want = black(x, y) ? std::array<uint8_t, 4>{0, 0, 200, 255} : std::array<uint8_t, 4>{250, 0, 0, 255};
          ASSERT_EQ(PixelRGBA(d, x, y), want) << x << "," << y;
        }
    }
  }
}

// ---- hostile input

TEST(BmpHostile, BadFilesAbortWithoutAllocating) {
  BmpFile base;
  base.width = 4;
  base.height = 4;
  base.bits = 24;
  // 4 x 4 pixels at 3 bytes each, with 12-byte rows needing no padding, gives 48 bytes.
  base.pixels.assign(48, 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  // Each case copies the valid base file, applies one change and records the bytes with a
  // substring the abort reason must contain.
  auto with = [&](const char* name, const std::string& reason, auto change) {
    BmpFile f = base;
    change(f);
    cases.push_back({name, f.Bytes(), reason});
  };
  const std::string short_file = "BMP file too short for ";
  with("huge-dimensions", short_file + "30000 x 30000 pixels", [](BmpFile& f) { f.width = f.height = 30000; });
  // The product of the two sizes overflows 32 bits, and the expected reason names both sizes.
  with("width-times-height-overflow", "image too large: 2147483647 x 2147483647", [](BmpFile& f) { f.width = 0x7FFFFFFF; f.height = 0x7FFFFFFF; f.bits = 32; });
  // Two bytes of run-length data cannot cover 20000 x 20000 pixels, so this is refused before
  // decoding starts.
  with("rle-huge-dimensions", "too little run-length data for 20000 x 20000 pixels",
       [](BmpFile& f) { f.bits = 8; f.compression = 1; f.width = f.height = 20000; f.palette.assign(256, {}); f.pixels = {0, 1}; });
  with("negative-width", "BMP size out of range", [](BmpFile& f) { f.width = -4; });
  // INT32_MIN has no positive int32 counterpart, so the reader must reject it rather than flip it
  // to top-down.
  with("height-int-min", "BMP size out of range", [](BmpFile& f) { f.height = INT32_MIN; });
  with("colours-used-beyond-file", "truncated BMP palette", [](BmpFile& f) { f.bits = 8; f.colors_used = 256; f.pixels.clear(); });
  with("header-size-beyond-file", "truncated BMP header", [](BmpFile& f) { f.header_size_field = 0xFFFFFFF0; });
  with("header-size-tiny", "unsupported BMP header size 4", [](BmpFile& f) { f.header_size_field = 4; });
  // The palette is sized to fit 7 bits, so only the depth itself can cause the rejection.
  with("unknown-depth", "unsupported BMP bit depth 7", [](BmpFile& f) { f.bits = 7; f.palette.resize(128); });
  with("rle-with-24-bits", "unsupported BMP compression 1 at 24 bits per pixel", [](BmpFile& f) { f.compression = 1; });
  with("unknown-compression", "unsupported BMP compression 7", [](BmpFile& f) { f.compression = 7; });
  with("alpha-bit-fields-at-8-bits", "unsupported BMP compression 6 at 8 bits per pixel",
       [](BmpFile& f) { f.compression = 6; f.bits = 8; f.masks = {1, 2, 4, 8}; f.palette.resize(256); });
  with("os2-huffman-garbage", "Huffman data broken at row 0",
       [](BmpFile& f) { f.header_size = 64; f.bits = 1; f.compression = 3; f.palette.resize(2); f.pixels.assign(48, 0); });
  // A 64-byte header places masks after the header, yet code 3 at 16 bits is still rejected and
  // not read as bit fields.
  with("os2-code-3-is-never-bit-fields", "OS/2 Huffman coding needs 1 bit per pixel, not 16",
       [](BmpFile& f) { f.header_size = 64; f.bits = 16; f.compression = 3; f.masks = {0xF800, 0x07E0, 0x1F}; });
  with("huffman-huge-dimensions", "too little Huffman data for 30000 x 30000 pixels",
       [](BmpFile& f) { f.header_size = 64; f.bits = 1; f.compression = 3; f.width = f.height = 30000; f.palette.resize(2); });
  // Bits 0 with compression 4 or 5 announce embedded JPEG or PNG data. The 48 bytes of 7s are
  // neither, and the reason only needs to name the format.
  with("embedded-jpeg-that-is-not", "JPEG", [](BmpFile& f) { f.bits = 0; f.compression = 4; });
  with("embedded-png-that-is-not", "PNG", [](BmpFile& f) { f.bits = 0; f.compression = 5; });
  // 40 of the 48 row bytes are kept.
  with("truncated-rows", short_file, [](BmpFile& f) { f.pixels.resize(40); });
  with("pixel-offset-past-end", short_file, [](BmpFile& f) { f.pixel_offset = 1000000; });
  // The signature must be exactly 'B','M'; 'B','A' is refused even with a plausible header size at
  // offset 14.
  cases.push_back({"not-bm", {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, "not a BMP file"});
  cases.push_back({"empty", {}, "not a BMP file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    EXPECT_TRUE(d.aborted);
    // The reason is matched as a substring, so each case names only its distinctive part.
    EXPECT_NE(d.reason.find(c.reason), std::string::npos) << d.reason;
    // Every abort must leave the bitmap empty.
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
  // Index 200 lies past the two palette entries; the two pad bytes complete the row.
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
      // Run-length coding is tried only at 4 and 8 bits, the depths RLE4 and RLE8 cover.
      if (rle == 1 && bits != 4 && bits != 8) continue;
      TIOParamsVals params;
      params.BitsPerSample = bits == 24 ? 8 : bits;
      params.SamplesPerPixel = bits == 24 ? 3 : 1;
      // BmpCompression 1 asks the writer for run-length output at the depth set above.
      params.BmpCompression = static_cast<uint8_t>(rle);
      files.push_back(Encode(source, params));
    }
  }
  for (const auto& file : files) {
    // Every strict prefix is decoded, from the empty file up to one byte short.
    for (size_t n = 0; n < file.size(); ++n) {
      std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
      Decoded d = Decode(prefix, {.alpha = true});
      // Uncompressed rows must all be there; run-length data may stop early.
      if (n < 54) {
        // Below 54 bytes the 14-byte file header and 40-byte info header are not both present, so
        // the read must abort.
        EXPECT_TRUE(d.aborted) << n;
      }
    }
  }
  // A fixed seed makes the 3000 random files the same on every run.
  std::mt19937 random(12345);
  for (int i = 0; i < 3000; ++i) {
    // 54 to 353 bytes: a file header and 40-byte header plus up to 299 random bytes.
    std::vector<uint8_t> bytes(14 + 40 + random() % 300);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Keep sizes small often enough to reach the decoders.
    bytes[14] = static_cast<uint8_t>(std::array<int, 5>{12, 40, 64, 108, 124}[i % 5]);
    // Zeroing the upper three bytes makes the header size exactly the value chosen above.
    bytes[15] = bytes[16] = bytes[17] = 0;
    // On even iterations, in the 40-byte layout, width and height are kept below 256, bits below
    // 256, compression is limited to 0 to 3 and the pixel offset is set to 54.
    if (i % 2 == 0) {
      bytes[19] = bytes[20] = bytes[21] = bytes[23] = bytes[24] = bytes[25] = 0;
      bytes[29] = 0;
      bytes[31] = bytes[32] = bytes[33] = 0;
      bytes[30] &= 3;
      bytes[10] = 54;
      bytes[11] = bytes[12] = bytes[13] = 0;
    }
    // The result is ignored; the loop only has to finish without faults.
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
  // A row of 641 x 3 = 1923 bytes is padded to 1924.
  const uint32_t data = 480 * 1924;
  std::vector<uint8_t> header = {'B', 'M'};
  auto u32 = [&header](uint32_t v) { for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&header](uint16_t v) { header.push_back(static_cast<uint8_t>(v)); header.push_back(static_cast<uint8_t>(v >> 8)); };
  // File size, two reserved words and pixel offset 54.
  u32(54 + data); u16(0); u16(0); u32(54);
  // The info header holds size 40, a positive height (bottom-up), one plane, 24 bits, no
  // compression, the data size, 3780 pixels per metre for 96 dpi, 0 colours used, and 2^24 in the
  // last field.
  u32(40); u32(641); u32(480); u16(1); u16(24); u32(0); u32(data); u32(3780); u32(3780); u32(0); u32(1u << 24);
  ASSERT_EQ(file.size(), 54 + data);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 54), header);
  for (int32_t i = 0; i < 480; ++i) {
    const uint8_t* stored = file.data() + 54 + static_cast<size_t>(i) * 1924;
    // Stored row i is image row 479 - i, because rows are written bottom-up.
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
  // 54 header bytes, two 4-byte palette entries, and one row of 3 bits padded to 4 bytes.
  ASSERT_EQ(file.size(), 54u + 8 + 4);
  // The darker colour takes entry 0 even though the brighter one comes first in the image.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.begin() + 62),
            (std::vector<uint8_t>{10, 0, 40, 0, 200, 200, 200, 0}));
  // Pixels 0 and 2 are the brighter colour, giving bits 0x80 | 0x20 = 0xA0.
  EXPECT_EQ(file[62], 0xA0);  // the brighter pixels are bit 1
  // The writer stores the palette size back into the parameters.
  EXPECT_EQ(params.ColorMapCount, 2);

  TRGB first, second;
  // In the two-colour bitmap, pixel 1 (the darker colour) is bit 0.
  EXPECT_EQ(ReduceToTwoColors(image, first, second)->PixelBit(1, 0), false);
  image.SetPixelRGB(2, 0, {1, 2, 3});
  // A third distinct colour makes the reduction fail.
  EXPECT_EQ(ReduceToTwoColors(image, first, second), nullptr);
  image.Fill(0);
  // A single colour also fails; exactly two are needed.
  EXPECT_EQ(ReduceToTwoColors(image, first, second), nullptr);
}

TEST(BmpWrite, HeaderFormsCompressionAndPalettes) {
  TImBitmap image;
  // 12 colours, few enough for both the 4-bit and the 8-bit palettes.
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
    // The low 16 bits of the pixel offset are enough for these small files.
    const uint32_t offset = file[10] | file[11] << 8;
    const int entry = c.header_size == 12 ? 3 : 4;
    // The palette holds 2^bits entries of 3 bytes (12-byte header) or 4 bytes; for rle8 that is 14
    // + 40 + 1024 = 1078.
    EXPECT_EQ(offset, 14 + c.header_size + static_cast<uint32_t>(entry << c.bits));
    if (c.header_size != 12) {
      EXPECT_EQ(file[30], c.compression_field);
      // The image size field at offset 34 must equal the bytes after the pixel offset; three bytes
      // cover these sizes.
      EXPECT_EQ(file[34] | file[35] << 8 | file[36] << 16, static_cast<int>(file.size() - offset));
    } else {
      EXPECT_EQ(file.size(), offset + 16u * 3);  // 13 pixels in 16 bytes per row
    }
    // Only the run-length files end with the end-of-bitmap pair 0, 1.
    EXPECT_EQ(file[file.size() - 2] == 0 && file[file.size() - 1] == 1, c.end_of_bitmap);
    // The palette size always reports the full 2^bits, even with 12 colours in use.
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
  // 256 four-byte grey entries and two rows of 4 bytes.
  ASSERT_EQ(file.size(), 54u + 1024 + 8);
  // Entry i has blue byte i: a full grey ramp.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(file[54 + 4 * i], i);
  // Skipping the bottom row's 4 bytes reaches the top row; its third pixel is 2 x 60 = 120.
  EXPECT_EQ(file[54 + 1024 + 4 + 2], 120);  // top row, third pixel
}

TEST(BmpWrite, CancelledOrShortWriteLeavesThePlaceholders) {
  TImBitmap image;
  testing_bmp::FillPattern(image, 20, 20, 0);
  TIOParamsVals params;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  // The callback cancels once progress reaches half.
  progress.OnProgress = [&aborted](TImageIO*, int percent) { if (percent >= 50) aborted = true; };
  TMemoryStream stream;
  WriteBmpStream(stream, image, params, false, progress);
  EXPECT_TRUE(aborted);
  ASSERT_GE(stream.Size(), 14);
  // The size and offset fields stay zero placeholders because the write stopped before completing.
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + 14),
            (std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Less than a full file of 54 + 20 rows x 60 bytes was written.
  EXPECT_LT(stream.Size(), 54 + 20 * 60);

  aborted = false;
  progress.OnProgress = nullptr;
  uint8_t fixed[10];
  // A 10-byte buffer cannot hold even the 14-byte file header, so the write must abort without a
  // callback.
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
    // The low byte of the bit count is 32 in both runs, because the image has an alpha channel.
    EXPECT_EQ(file[28], 32);
    Decoded d = Decode(file, {.alpha = true});
    ASSERT_FALSE(d.aborted);
    // A mask appears only when BmpUseAlpha was set for writing.
    EXPECT_EQ(d.mask != nullptr, use_alpha);
    // Without a mask, alpha reads as fully opaque, 255.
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
    // The last pixel is the one set to a non-zero value in each image.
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
  // Single or paired pixels go out as runs of 1 or 2, because absolute mode starts at 3 pixels.
  // Absolute data is padded to an even byte count. RLE4 packs two nibbles per byte, and every row
  // ends with 0, 0.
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
  // The first 300 pixels are one value and need a 255-pixel run plus a 45-pixel run; the rest
  // cycle through 13 values and need literal chunks.
  for (size_t i = 0; i < row.size(); ++i) row[i] = i < 300 ? 5 : static_cast<uint8_t>(i * 7 % 13);
  for (bool rle4 : {false, true}) {
    std::vector<uint8_t> out;
    bmp::EncodeRleRow(row.data(), 700, rle4, out);
    std::vector<uint8_t> back;
    // The callback copies the single decoded row and returns true.
    bmp::DecodeRle(out.data(), out.size(), 700, 1, rle4 ? 4 : 8, [&back](int32_t, const uint8_t* p) {
      back.assign(p, p + 700);
      return true;
    });
    EXPECT_EQ(back, row);
  }
}

TEST(BmpContentTest, NeedsBmAndMoreThanAFileHeader) {
  const uint8_t fifteen[15] = {'B', 'M'};
  // The same 15 bytes as a 14-byte stream, and a stream starting "BA".
  TBufferStream yes(fifteen, 15), short_one(fifteen, 14), other("BA", 2);
  EXPECT_TRUE(TestBmpStream(yes));
  // Probing leaves the stream position at 0.
  EXPECT_EQ(yes.Position(), 0);
  // Exactly 14 bytes, a file header alone, is refused.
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
  // The upper-case extension still selects BMP, as the FileType check below shows.
  const std::string path = dir.File("photo.BMP");
  io.SaveFile(path);
  ASSERT_FALSE(io.Aborted);
  EXPECT_EQ(io.IOParams.FileType, ftBMP);

  // SaveStream with the BMP code writes what the file holds.
  TMemoryStream stream;
  io.SaveStream(stream, ftBMP);
  // SaveStream must give the file's bytes exactly.
  EXPECT_EQ(stream.Bytes(), tessaly::testing::ReadFileBytes(path));

  for (bool use_alpha : {true, false}) {
    TImageIO back;
    back.IOParams.BmpUseAlpha = use_alpha;
    // A count set before loading is replaced by the file's single image.
    back.IOParams.SetImageCount(3);
    back.LoadFile(path);
    ASSERT_FALSE(back.Aborted);
    EXPECT_EQ(back.IOParams.ImageCount, 1);
    // The file is 32-bit either way; only the alpha channel depends on BmpUseAlpha.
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
  // 200 bytes cannot hold 31 x 7 pixels at 4 bytes each, so the load must abort.
  bytes.resize(200);
  tessaly::testing::WriteFileBytes(path, bytes);
  probe.LoadFile(path);
  EXPECT_TRUE(probe.Aborted);
  TBufferStream content(bytes.data(), static_cast<int64_t>(bytes.size()));
  TImageIO by_content;
  // The stream has no name, so the format must be recognised from its bytes.
  by_content.LoadStream(content);
  EXPECT_TRUE(by_content.Aborted);
}

}  // namespace
}  // namespace tessaly
