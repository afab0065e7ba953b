// Tessaly tests: the PCX and DCX reader and writer on files built in code.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcx_rle.h"
#include "codecs/pcx_tga_test_util.h"
#include "io/format_registry.h"

namespace tessaly {
namespace {

using namespace testing_pcx_tga;

/// A PCX file described field by field.
struct PcxFile {
  // The defaults describe a 24-bit run-length file: version 5, encoding 1, 8 bits in each of 3
  // planes. The tests change single fields from there.
  uint8_t version = 5, encoding = 1, bits = 8, planes = 3;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t dpi_x = 72, dpi_y = 72;
  // Bytes per plane line, not per pixel row. Each row holds `planes` lines of this length, so
  // padding beyond the width is counted here.
  uint16_t line_bytes = 2;
  std::vector<TRGB> header_palette;  // up to 16, written red, green, blue
  std::vector<uint8_t> data;
  std::vector<TRGB> trailer;  // 256 entries after 0x0C when given

  // Lays out the 128-byte header at fixed offsets, appends `data` as it stands with no coding,
  // then optionally the 0x0C marker and the 256-colour trailer. Header palette entries fill bytes
  // 16 to 63, which holds 16 entries.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> f(128, 0);
    // Little-endian: for example, xmax 640 is written as 0x80 then 0x02, the same pair the
    // byte-exact test expects.
    auto put16 = [&](size_t at, uint16_t v) {
      f[at] = static_cast<uint8_t>(v);
      f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The manufacturer byte. The hostile-file test changes it to 11 to get a refusal.
    f[0] = 10;
    f[1] = version;
    f[2] = encoding;
    f[3] = bits;
    put16(4, xmin), put16(6, ymin), put16(8, xmax), put16(10, ymax);
    put16(12, dpi_x), put16(14, dpi_y);
    for (size_t i = 0; i < header_palette.size(); ++i) {
      f[16 + 3 * i] = header_palette[i].r;
      f[17 + 3 * i] = header_palette[i].g;
      f[18 + 3 * i] = header_palette[i].b;
    }
    f[65] = planes;
    put16(66, line_bytes);
    // The palette-info word is always 1 here. The writer test expects the writer itself to put 0
    // there for 3-plane files.
    put16(68, 1);
    f.insert(f.end(), data.begin(), data.end());
    // An empty trailer writes neither the marker nor the entries, so 24-bit and header-palette
    // files end right after the data.
    if (!trailer.empty()) {
      f.push_back(0x0C);
      for (const TRGB& c : trailer) f.insert(f.end(), {c.r, c.g, c.b});
    }
    return f;
  }
};

// Gives the run-length form of one plane line, so expected bytes can be compared with a single
// `==`.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& line) {
  std::vector<uint8_t> out;
  EncodePcxLine(line.data(), static_cast<int64_t>(line.size()), out);
  return out;
}

TEST(Pcx, RunLengthLinesFollowTheRules) {
  // A byte of 0xC0 or more alone takes a run of one; odd lines end in a literal 0.
  EXPECT_EQ(Encode({0xC0, 0x01}), (std::vector<uint8_t>{0xC1, 0xC0, 0x01}));
  // Three bytes: BF is below 0xC0 and stays literal, FF becomes C1 FF, 05 stays literal, and the
  // odd length adds a literal 0.
  EXPECT_EQ(Encode({0xBF, 0xFF, 0x05}), (std::vector<uint8_t>{0xBF, 0xC1, 0xFF, 0x05, 0x00}));
  // Runs stop at 63.
  std::vector<uint8_t> long_run(65, 0xD0);
  long_run.push_back(7);
  // 65 × D0 splits into FF D0 (0xC0|63) and C2 D0 for the remaining two, then the literal 7.
  EXPECT_EQ(Encode(long_run), (std::vector<uint8_t>{0xFF, 0xD0, 0xC2, 0xD0, 7}));
  // An empty line has even length, so no padding byte is added.
  EXPECT_EQ(Encode({}), std::vector<uint8_t>{});
}

// A 24-bit image large enough to be coded and read on two threads, 1501
// pixels wide (odd line length, padded), rows of noise and of long runs: its
// data is the plain coder's plane lines row after row, byte for byte,
// however the rows were shared out, and it reads back as it was, read ahead
// a megabyte at a time. Saved as an uncompressed file too.
TEST(Pcx, LargeImagesOnTwoThreadsAreTheRowsInOrder) {
  // The odd width pads every plane line to 1502 bytes. Each row of three lines is 4506 bytes
  // before coding.
  const int32_t w = 1501, h = 1100;
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(w, h, im24RGB));
  uint32_t seed = 99;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = io.Bitmap()->ScanLine(y);
    for (int32_t i = 0; i < 3 * w; ++i) {
      // A linear congruential step. `seed >> 30` keeps its top two bits, so noise of 0 to 3 is
      // added to a gradient.
      seed = seed * 1664525u + 1013904223u;
      // Rows with y % 7 == 3 are one value, y truncated to a byte, so they code as long runs. The
      // other rows vary from byte to byte.
      row[i] = static_cast<uint8_t>(y % 7 == 3 ? y : (i / 3 + y) + (seed >> 30));
    }
  }
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "run-length" : "uncompressed");
    io.IOParams.PcxCompression = compressed;
    const std::vector<uint8_t> file = Save(io, ftPCX);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> plane(w);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = io.Bitmap()->ScanLine(y);
      // The bitmap stores blue, green, red per pixel, so c = 2 picks red. Counting down gives the
      // file's plane order.
      for (int c = 2; c >= 0; --c) {  // red, green, blue
        for (int32_t x = 0; x < w; ++x) plane[static_cast<size_t>(x)] = row[3 * x + c];
        if (compressed) {
          // `PcxEncodedBound` sizes the buffer, and the resize keeps only the bytes the plain
          // coder reports writing.
          std::vector<uint8_t> coded(static_cast<size_t>(PcxEncodedBound(w)));
          coded.resize(static_cast<size_t>(EncodePcxLinePlain(plane.data(), w, coded.data())));
          expected.insert(expected.end(), coded.begin(), coded.end());
        } else {
          // Uncompressed lines are the plane bytes plus one 0, turning 1501 into the 1502-byte
          // line length.
          expected.insert(expected.end(), plane.begin(), plane.end());
          expected.push_back(0);
        }
      }
    }
    // A 24-bit file has no trailer palette, so header plus plane lines is the whole file.
    ASSERT_EQ(file.size(), 128 + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 128));
    const Loaded back = Load(file, ftPCX);
    ASSERT_FALSE(back.Aborted()) << back.Reason();
    for (int32_t y = 0; y < h; ++y) {
      ASSERT_EQ(std::memcmp(back.Bitmap().ScanLine(y), io.Bitmap()->ScanLine(y), static_cast<size_t>(3 * w)), 0)
          << "row " << y;
    }
    if (!compressed) continue;  // uncompressed data that is short is refused before reading
    // Cut short inside the third megabyte: the rows before the cut are kept.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 2500000);
    const Loaded part = Load(cut, ftPCX);
    EXPECT_TRUE(part.Aborted());
    EXPECT_NE(part.Reason().find("truncated at row"), std::string::npos) << part.Reason();
    EXPECT_EQ(std::memcmp(part.Bitmap().ScanLine(100), io.Bitmap()->ScanLine(100), static_cast<size_t>(3 * w)), 0);
  }
}

// A 641 x 480 photo at 96 DPI, 24-bit, default parameters, byte for byte. A
// single colour makes every line ten runs of 63, one of 11 and the literal 0.
TEST(Pcx, ByteExactExampleAndItsDcxForm) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(641, 480, im24RGB));
  const TRGB colour{0x40, 0xC8, 0x12};  // blue, green, red
  io.Bitmap()->Fill(static_cast<double>(RGBToColor(colour)));
  io.IOParams.SetDpiX(96);
  io.IOParams.SetDpiY(96);

  // xmax 640 and ymax 479 are 0x0280 and 0x01DF; both resolutions are 96.
  std::vector<uint8_t> expected = {0x0A, 0x05, 0x01, 0x08, 0, 0, 0, 0, 0x80, 0x02, 0xDF, 0x01, 96, 0, 96, 0};
  // The 48 header-palette bytes and the reserved byte 64 are zero, since 24-bit images carry no
  // header palette.
  expected.resize(16 + 48 + 1, 0);
  // 3 planes, line length 0x0282 = 642 (641 rounded up to even), and palette info 0, which the
  // writer uses for 3 planes.
  expected.insert(expected.end(), {3, 0x82, 0x02, 0, 0});
  expected.resize(128, 0);
  for (int y = 0; y < 480; ++y) {
    // Plane lines go red, green, blue in the file, whatever the bitmap's byte order.
    for (uint8_t v : {colour.r, colour.g, colour.b}) {
      // 641 = 10 × 63 + 11: ten FF runs, then CB (0xC0|11), then the literal 0 pad for the odd
      // width.
      for (int i = 0; i < 10; ++i) expected.insert(expected.end(), {0xFF, v});
      expected.insert(expected.end(), {0xCB, v, 0x00});
    }
  }
  const std::vector<uint8_t> pcx = Save(io, ftPCX);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  EXPECT_EQ(pcx, expected);

  // Four identifying bytes, then an offset table: one page at offset 12 and a zero entry ending
  // the table. The PCX follows unchanged.
  std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A, 0x0C, 0, 0, 0, 0, 0, 0, 0};
  dcx.insert(dcx.end(), expected.begin(), expected.end());
  EXPECT_EQ(Save(io, ftDCX), dcx);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;

  const Loaded back = Load(pcx, ftPCX);
  ASSERT_FALSE(back.Aborted()) << back.Reason();
  EXPECT_EQ(back.Params().DpiX, 96);
  EXPECT_EQ(back.Bitmap().PixelRGB(640, 479), colour);
}

// Width 4 (xmax 3), 4 bytes per line, 3 planes. C5 0A fills red with 0A plus green's first byte,
// 01 02 03 complete green, and C4 05 fills blue. Pixel 3 is therefore (0A, 03, 05).
TEST(Pcx, RunCarriesOverIntoTheNextPlaneLine) {
  // 3 planes of 4 bytes: C5 0A fills the red line and the first green byte.
  PcxFile f;
  f.xmax = 3;
  f.line_bytes = 4;
  f.data = {0xC5, 0x0A, 0x01, 0x02, 0x03, 0xC4, 0x05};
  const Loaded l = Load(f.Bytes(), ftPCX);
  ASSERT_FALSE(l.Aborted()) << l.Reason();
  EXPECT_EQ(l.RGBA(0, 0), (std::array<int, 4>{0x0A, 0x0A, 0x05, 255}));
  EXPECT_EQ(l.RGBA(3, 0), (std::array<int, 4>{0x0A, 0x03, 0x05, 255}));
}

// The reader takes the data through a 64 KB window: a count byte at its
// last position and the value after it, raw data across it.
TEST(Pcx, DataAcrossTheReadWindow) {
  std::vector<TRGB> ramp(256);
  // Blue is 7 throughout, and green differs from red, so a mixed-up channel or index shows in the
  // comparison.
  for (int i = 0; i < 256; ++i) ramp[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), 7};
  PcxFile f;
  // 1000 × 66 pixels, one 8-bit plane, with no padding since 1000 is even.
  f.bits = 8, f.planes = 1, f.xmax = 999, f.ymax = 65, f.line_bytes = 1000;
  f.trailer = ramp;
  std::vector<uint8_t> pixels(66000);
  // `i % 191` never reaches 0xC0, so each byte is a literal in coded form, except the two set to
  // 0xC5 below.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 191);
  pixels[65535] = pixels[65536] = 0xC5;
  f.data.assign(pixels.begin(), pixels.begin() + 65535);
  // The 65535 literals end at data offset 65534, so the count C2 sits at offset 65535 and its
  // value C5 at 65536. Together they cover pixels 65535 and 65536.
  f.data.insert(f.data.end(), {0xC2, 0xC5});
  f.data.insert(f.data.end(), pixels.begin() + 65537, pixels.end());
  for (uint8_t encoding : {1, 0}) {
    if (encoding == 0) {
      f.encoding = 0;
      // The raw form uses the pixel bytes themselves, with 0xC5 now a plain value straddling the
      // same boundary.
      f.data = pixels;
    }
    const Loaded l = Load(f.Bytes(), ftPCX);
    ASSERT_FALSE(l.Aborted()) << l.Reason();
    // Index i is pixel (i % 1000, i / 1000); for example, 65535 is (535, 65).
    for (size_t i : {size_t{0}, size_t{65534}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{65999}})
      EXPECT_EQ(l.Bitmap().PixelRGB(static_cast<int32_t>(i % 1000), static_cast<int32_t>(i / 1000)), ramp[pixels[i]])
          << int{encoding} << " " << i;
  }
}

// Four 1-bit planes make a 4-bit index per pixel. It is looked up in the header palette and
// expanded to 24-bit pixels.
TEST(Pcx, EgaPlanesGiveA16ColourMapAnd24BitPixels) {
  PcxFile f;
  f.bits = 1;
  f.planes = 4;
  f.xmax = 7;
  f.line_bytes = 2;
  for (int i = 0; i < 16; ++i) f.header_palette.push_back(TRGB{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)});
  // Pixel x has index 2x+1 (bits from plane k = bit k of the index).
  const int indices[8] = {1, 3, 5, 7, 9, 11, 13, 15};
  f.encoding = 0;
  for (int k = 0; k < 4; ++k) {
    uint8_t byte = 0;
    // The leftmost pixel is the most significant bit. For example, plane 0 of these all-odd
    // indices is 0xFF and plane 1 is 0x55.
    for (int x = 0; x < 8; ++x) byte |= static_cast<uint8_t>(((indices[x] >> k) & 1) << (7 - x));
    // Each plane line is its byte plus a 0, filling the 2-byte line length.
    f.data.insert(f.data.end(), {byte, 0});
  }
  const Loaded l = Load(f.Bytes(), ftPCX);
  ASSERT_FALSE(l.Aborted()) << l.Reason();
  EXPECT_EQ(l.Bitmap().PixelFormat(), im24RGB);
  EXPECT_EQ(l.Params().BitsPerSample, 4);
  EXPECT_EQ(l.Params().SamplesPerPixel, 1);
  EXPECT_EQ(l.Params().ColorMapCount, 16);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(l.Bitmap().PixelRGB(x, 0), f.header_palette[indices[x]]) << x;
}

TEST(Pcx, ReaderLayoutsAndParameters) {
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
  // 8-bit, one plane: indices through the trailer palette.
  PcxFile p8;
  p8.bits = 8, p8.planes = 1, p8.xmax = 2, p8.line_bytes = 4, p8.encoding = 0;
  // Width 3 in 4-byte lines: the final 0 is padding and is not a pixel.
  p8.data = {0, 200, 255, 0};
  p8.trailer = ramp;
  const Loaded l8 = Load(p8.Bytes(), ftPCX);
  ASSERT_FALSE(l8.Aborted()) << l8.Reason();
  EXPECT_EQ(l8.Bitmap().PixelRGB(1, 0), ramp[200]);
  EXPECT_EQ(l8.Params().ColorMapCount, 256);
  EXPECT_EQ(l8.Params().BitsPerSample, 8);
  EXPECT_EQ(l8.Params().SamplesPerPixel, 1);

  // 4-bit and 2-bit packed pixels through the header palette.
  PcxFile p4;
  p4.bits = 4, p4.planes = 1, p4.xmax = 2, p4.line_bytes = 2, p4.encoding = 0, p4.version = 3;
  p4.header_palette.assign(ramp.begin() + 100, ramp.begin() + 116);
  // High nibble first: 0x1F, 0x70 give indices 1, 15, 7, then a padding nibble. Through palette
  // entries 100 onward, they map to ramp[101], ramp[115] and ramp[107].
  p4.data = {0x1F, 0x70};
  const Loaded l4 = Load(p4.Bytes(), ftPCX);
  ASSERT_FALSE(l4.Aborted()) << l4.Reason();
  EXPECT_EQ(l4.Bitmap().PixelRGB(0, 0), ramp[101]);
  EXPECT_EQ(l4.Bitmap().PixelRGB(1, 0), ramp[115]);
  EXPECT_EQ(l4.Bitmap().PixelRGB(2, 0), ramp[107]);
  EXPECT_EQ(l4.Params().ColorMapCount, 16);
  EXPECT_EQ(l4.Params().PcxVersion, 3);

  PcxFile p2 = p4;
  p2.bits = 2, p2.xmax = 4;
  // Two-bit fields, high first: 0x1B is 00 01 10 11, and 0x80 gives 10 for the fifth pixel.
  p2.data = {0x1B, 0x80};  // 0 1 2 3 | 2
  const Loaded l2 = Load(p2.Bytes(), ftPCX);
  ASSERT_FALSE(l2.Aborted()) << l2.Reason();
  for (int x = 0; x < 5; ++x) EXPECT_EQ(l2.Bitmap().PixelRGB(x, 0), ramp[100 + (x < 4 ? x : 2)]) << x;

  // 1-bit: the bits as they are, in an im1g bitmap; 2 rows, rows top first.
  PcxFile p1;
  p1.bits = 1, p1.planes = 1, p1.xmax = 9, p1.ymax = 1, p1.line_bytes = 2;
  // Coded data: AA is a literal and C1 80 is a run of one, completing row 0. 55 and 40 form row 1.
  // Bit 9 is the second bit of 0x40, which is set.
  p1.data = {0xAA, 0xC1, 0x80, 0x55, 0x40};
  const Loaded l1 = Load(p1.Bytes(), ftPCX);
  ASSERT_FALSE(l1.Aborted()) << l1.Reason();
  ASSERT_EQ(l1.Bitmap().PixelFormat(), im1g);
  EXPECT_TRUE(l1.Bitmap().PixelBit(0, 0));
  EXPECT_FALSE(l1.Bitmap().PixelBit(1, 0));
  EXPECT_TRUE(l1.Bitmap().PixelBit(8, 0));
  EXPECT_FALSE(l1.Bitmap().PixelBit(0, 1));
  EXPECT_TRUE(l1.Bitmap().PixelBit(9, 1));

  // A zero resolution takes the default on both axes; a nonzero xmin counts.
  PcxFile z = p8;
  // dpi_x 0 discards dpi_y 150 as well, so both axes read 300. Width is xmax - xmin + 1 = 3.
  z.dpi_x = 0, z.dpi_y = 150, z.xmin = 5, z.xmax = 7;
  const Loaded lz = Load(z.Bytes(), ftPCX);
  ASSERT_FALSE(lz.Aborted()) << lz.Reason();
  EXPECT_EQ(lz.Params().DpiX, 300);
  EXPECT_EQ(lz.Params().DpiY, 300);
  EXPECT_EQ(lz.Params().Width, 3);
  EXPECT_EQ(lz.Params().OriginalWidth, 3);
  EXPECT_EQ(lz.Params().ImageCount, 1);
}

TEST(Pcx, WriterDepthsAndLineLengths) {
  struct Case {
    int bits, samples;
    int32_t width;
    uint8_t plane_bits, planes;
    uint16_t line_bytes;
  };
  // Expected line lengths are the bytes of one plane line rounded up to even: 9 one-bit pixels
  // give 2, 5 four-bit pixels give 3 then 4, and width 3 gives 4. Four samples are written as 3
  // planes, and the 16-bit case becomes 24-bit.
  const Case cases[] = {
      {1, 1, 9, 1, 1, 2},   {4, 1, 5, 4, 1, 4},  {8, 1, 3, 8, 1, 4},
      {8, 3, 3, 8, 3, 4},   {8, 4, 6, 8, 3, 6},  {16, 1, 5, 8, 3, 6},  // a depth without a layout: 24-bit
  };
  for (const Case& c : cases) {
    for (bool rle : {true, false}) {
      SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.samples) + (rle ? " rle" : " raw"));
      TImageIO io;
      // One-bit cases get two colours so they fit the depth; the others get up to 16.
      FillFew(*io.Bitmap(), c.width, 3, c.bits == 1 ? 2 : 16);
      io.IOParams.BitsPerSample = c.bits;
      io.IOParams.SamplesPerPixel = c.samples;
      io.IOParams.PcxCompression = rle;
      const std::vector<uint8_t> f = Save(io, ftPCX);
      ASSERT_FALSE(io.Aborted) << io.AbortReason;
      // Four samples come back as 3, since alpha has no plane here.
      EXPECT_EQ(io.IOParams.SamplesPerPixel, std::min(c.samples, 3));
      ASSERT_GE(f.size(), 128u);
      EXPECT_EQ(f[2], rle ? 1 : 0);
      EXPECT_EQ(f[3], c.plane_bits);
      EXPECT_EQ(f[65], c.planes);
      EXPECT_EQ(f[66] | (f[67] << 8), c.line_bytes);
      // Palette info is 0 for 3-plane files and 1 for the others.
      EXPECT_EQ(f[68], c.planes == 3 ? 0 : 1);
      const Loaded back = Load(f, ftPCX);
      ASSERT_FALSE(back.Aborted()) << back.Reason();
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          ASSERT_EQ(back.Bitmap().PixelAsRGB(x, y), io.Bitmap()->PixelAsRGB(x, y)) << x << "," << y;
    }
  }
}

TEST(Pcx, OldVersionBytesStayOnlyWhereTheyFitTheLayout) {
  TImageIO io;
  FillFew(*io.Bitmap(), 6, 2, 16);
  io.IOParams.PcxVersion = 3;
  // With version 3 requested, 8-bit layouts are still written as 5, while 4-bit and 1-bit keep 3.
  for (const auto& [bits, samples, version] : {std::tuple{8, 3, 5}, std::tuple{8, 1, 5}, std::tuple{4, 1, 3}, std::tuple{1, 1, 3}}) {
    io.IOParams.BitsPerSample = bits;
    io.IOParams.SamplesPerPixel = samples;
    EXPECT_EQ(Save(io, ftPCX)[1], version) << bits << "x" << samples;
  }
}

TEST(Pcx, OddWidthEightBitLinesEndInALiteralZero) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(3, 1, im24RGB));
  for (int x = 0; x < 3; ++x) io.Bitmap()->SetPixelRGB(x, 0, TRGB{static_cast<uint8_t>(x * 50), 9, 9});
  // Three colours: the exact palette, indices 0 1 2.
  io.IOParams.BitsPerSample = 8;
  io.IOParams.SamplesPerPixel = 1;
  const std::vector<uint8_t> f = Save(io, ftPCX);
  // Header, one 4-byte line, the 0x0C marker and 256 × 3 palette bytes.
  ASSERT_EQ(f.size(), 128u + 4 + 769);
  EXPECT_EQ(f[66], 4);
  // Indices 0 to 2 are below 0xC0 and have no repeats, so they stay literals; the fourth byte is
  // the pad.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.begin() + 132), (std::vector<uint8_t>{0, 1, 2, 0}));
  EXPECT_EQ(f[132], 0x0C);
}

TEST(Pcx, TwoColourImagesKeepTheirColoursInTheHeaderPalette) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(10, 2, im24RGB));
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 2; ++y) io.Bitmap()->SetPixelRGB(x, y, x % 3 ? TRGB{200, 10, 10} : TRGB{10, 250, 250});
  io.IOParams.BitsPerSample = 1;
  io.IOParams.SamplesPerPixel = 1;
  const std::vector<uint8_t> f = Save(io, ftPCX);
  ASSERT_FALSE(io.Aborted);
  // Entry 0 the darker (blue), entry 1 the brighter (yellow), red first.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 22), (std::vector<uint8_t>{10, 10, 200, 250, 250, 10}));
}

// Gives a small single-colour 24-bit PCX, used as a stream that is not DCX.
std::vector<uint8_t> PageOfColour(TRGB colour, int32_t width) {
  TImageIO io;
  EXPECT_TRUE(io.Bitmap()->Allocate(width, 2, im24RGB));
  io.Bitmap()->Fill(static_cast<double>(RGBToColor(colour)));
  return Save(io, ftPCX);
}

TEST(Dcx, PagesAreInsertedReadAndClamped) {
  const TRGB red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};
  TImageIO io;
  TMemoryStream file;
  // Red goes to page 0 of the empty stream and blue to page 1, with widths 4 and 5 telling the
  // pages apart.
  for (const auto& [colour, index] : {std::pair{red, 0}, std::pair{blue, 1}}) {
    ASSERT_TRUE(io.Bitmap()->Allocate(4 + index, 2, im24RGB));
    io.Bitmap()->Fill(static_cast<double>(RGBToColor(colour)));
    io.IOParams.DcxImageIndex = index;
    // Each DCX save starts at the stream's beginning, so the table at the front is the one
    // rewritten.
    file.SetPosition(0);
    io.SaveStreamDCX(file);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
  }
  // Insert green between them.
  ASSERT_TRUE(io.Bitmap()->Allocate(7, 2, im24RGB));
  io.Bitmap()->Fill(static_cast<double>(RGBToColor(green)));
  // Index 1 is already blue's, so green goes before it and blue moves to page 2.
  io.IOParams.DcxImageIndex = 1;
  file.SetPosition(0);
  io.SaveStreamDCX(file);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  file.SetPosition(0);
  EXPECT_EQ(CountDcxImages(file), 3);
  EXPECT_TRUE(IsDcxStream(file));
  // The table: 4 entries, pages back to back after it.
  const std::vector<uint8_t>& bytes = file.Bytes();
  // The first page starts after 4 identifying bytes and a 4-entry table: three page offsets and a
  // zero end entry.
  EXPECT_EQ(bytes[4], 4 + 4 * 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 20), (std::vector<uint8_t>{0, 0, 0, 0}));

  const TRGB expected[] = {red, green, blue};
  const int32_t widths[] = {4, 7, 5};
  for (int page = 0; page < 3; ++page) {
    const Loaded l = Load(bytes, ftDCX, page);
    ASSERT_FALSE(l.Aborted()) << l.Reason();
    EXPECT_EQ(l.Bitmap().Width(), widths[page]);
    EXPECT_EQ(l.Bitmap().PixelRGB(0, 1), expected[page]);
    EXPECT_EQ(l.Params().ImageCount, 3);
  }
  // Index 7 past the last page loads page 2, and the parameters report 2 as the index used.
  const Loaded clamped = Load(bytes, ftDCX, 7);
  ASSERT_FALSE(clamped.Aborted());
  EXPECT_EQ(clamped.Bitmap().PixelRGB(0, 0), blue);
  EXPECT_EQ(clamped.Params().DcxImageIndex, 2);
  EXPECT_EQ(clamped.Params().ImageIndex, 2);

  // An index past the pages would save nothing: it fails and keeps the file.
  const std::vector<uint8_t> before = bytes;
  // Three pages allow indices 0 to 3, and 5 is beyond that.
  io.IOParams.DcxImageIndex = 5;
  file.SetPosition(0);
  io.SaveStreamDCX(file);
  EXPECT_TRUE(io.Aborted);
  EXPECT_FALSE(io.AbortReason.empty());
  EXPECT_EQ(file.Bytes(), before);
  // A stream holding something else is left alone too.
  TMemoryStream other;
  // A plain PCX in the stream makes the DCX save fail without touching the bytes.
  other.Bytes() = PageOfColour(red, 3);
  const std::vector<uint8_t> pcx = other.Bytes();
  io.IOParams.DcxImageIndex = 0;
  io.SaveStreamDCX(other);
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(other.Bytes(), pcx);
}

TEST(Dcx, ContentTestAndDetection) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(3, 3, im24RGB));
  io.Bitmap()->Fill(0);
  TMemoryStream s;
  io.SaveStreamDCX(s);
  s.SetPosition(0);
  EXPECT_TRUE(IsDcxStream(s));
  // The content test leaves the stream position where it found it.
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(DetectStreamFormat(s), ftDCX);
  // An offset at or past the end fails the test.
  s.Bytes()[4] = static_cast<uint8_t>(s.Size());
  s.Bytes()[5] = static_cast<uint8_t>(s.Size() >> 8);
  EXPECT_FALSE(IsDcxStream(s));
  const Loaded l = Load(s.Bytes(), ftDCX);
  EXPECT_TRUE(l.Aborted());
  EXPECT_EQ(l.Reason(), "not a DCX file");
}

// Damaged and lying files end in a clean failure with a reason.
TEST(Pcx, HostileFilesFailCleanly) {
  PcxFile good;
  good.bits = 8, good.planes = 1, good.xmax = 99, good.ymax = 49, good.line_bytes = 100;
  // Every row is 50 runs of two (C2 v), so each row's coded data is exactly 100 bytes.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; x += 2) good.data.insert(good.data.end(), {static_cast<uint8_t>(0xC2), static_cast<uint8_t>(x + y)});
  good.trailer.assign(256, TRGB{1, 2, 3});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  auto edit = [&](const char* name, auto change) {
    PcxFile f = good;
    change(f);
    cases.push_back({name, f.Bytes()});
  };
  edit("line shorter than the width", [](PcxFile& f) { f.line_bytes = 20; });
  edit("no line length", [](PcxFile& f) { f.line_bytes = 0; });
  edit("16 bits", [](PcxFile& f) { f.bits = 16; });
  edit("encoding 2", [](PcxFile& f) { f.encoding = 2; });
  edit("bounds reversed", [](PcxFile& f) { f.xmin = 10, f.xmax = 2; });
  // 60000 × 60000 would be 3.6 × 10^9 pixels.
  edit("huge claimed size", [](PcxFile& f) { f.xmax = 59999, f.ymax = 59999, f.line_bytes = 60000; });
  edit("8 bits in 2 planes", [](PcxFile& f) { f.planes = 2; });
  std::vector<uint8_t> not_pcx = good.Bytes();
  not_pcx[0] = 11;
  cases.push_back({"manufacturer", not_pcx});
  const std::vector<uint8_t> whole = good.Bytes();
  // 3000 data bytes at 100 per row stop at the start of row 30.
  cases.push_back({"truncated rows", std::vector<uint8_t>(whole.begin(), whole.begin() + 128 + 3000)});
  for (const Case& c : cases) {
    const Loaded l = Load(c.bytes, ftPCX);
    EXPECT_TRUE(l.Aborted()) << c.name;
    EXPECT_FALSE(l.Reason().empty()) << c.name;
  }
  // Every prefix, and random bytes behind a valid header, end without harm.
  for (size_t n = 0; n < whole.size(); n += 37) Load(std::vector<uint8_t>(whole.begin(), whole.begin() + n), ftPCX);
  // A fixed seed makes every run mutate the same bytes and cut the same lengths.
  std::mt19937 rng(20);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> junk = whole;
    for (size_t k = 0; k < 40; ++k) junk[rng() % junk.size()] = static_cast<uint8_t>(rng());
    // The new length falls between 1 and the full size, so truncation is mixed with the damage.
    junk.resize(rng() % junk.size() + 1);
    Load(junk, ftPCX);
    Load(junk, ftDCX);
  }
}

TEST(Pcx, StreamHeaderAndParametersOnly) {
  TImageIO io;
  FillRich(*io.Bitmap(), 13, 7);
  io.StreamHeaders = true;
  TMemoryStream s;
  io.SaveStreamPCX(s);
  ASSERT_FALSE(io.Aborted);
  // With stream headers on, the PCX is preceded by 12 bytes starting "PCX2". Bytes 8 and 9 hold
  // the length of the rest, little-endian.
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().begin() + 4), "PCX2");
  EXPECT_EQ(s.Bytes()[8] | (s.Bytes()[9] << 8), static_cast<int>(s.Size()) - 12);
  s.SetPosition(0);
  TImageIO reader;
  reader.StreamHeaders = true;
  reader.LoadStreamPCX(s);
  ASSERT_FALSE(reader.Aborted) << reader.AbortReason;
  EXPECT_EQ(reader.Bitmap()->PixelRGB(12, 6), io.Bitmap()->PixelRGB(12, 6));

  TImageIO probe;
  TMemoryStream plain;
  // The stream header is stripped, so the probe sees a plain PCX. It only reads parameters and
  // leaves the bitmap empty.
  plain.Bytes() = std::vector<uint8_t>(s.Bytes().begin() + 12, s.Bytes().end());
  probe.ParamsFromStream(plain, ftPCX);
  EXPECT_EQ(probe.IOParams.Width, 13);
  EXPECT_EQ(probe.IOParams.Height, 7);
  EXPECT_TRUE(probe.Bitmap()->IsEmpty());
}

}  // namespace
}  // namespace tessaly
