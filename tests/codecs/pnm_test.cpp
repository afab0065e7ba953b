// Tessaly tests: the portable-map reader and writer, with files that netpbm,
// ImageMagick and Pillow write and read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/pnm/pnm.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing;

// Copies the characters only; no terminating zero is added.
std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// a is taken by value so it can be extended and returned without touching the caller's vector.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One load through the I/O object, the way every photo is loaded.
struct TLoaded {
  // Each load gets a fresh TImageIO, so parameters and comments from an earlier load cannot leak
  // into the next.
  std::unique_ptr<TImageIO> io = std::make_unique<TImageIO>();
  TImBitmap& Bitmap() { return *io->Bitmap(); }
  // Reading through PixelAsRGB lets the tests compare pixels whatever format the reader chose.
  TRGB Pixel(int32_t x, int32_t y) { return Bitmap().PixelAsRGB(x, y); }
};

// Failures are not returned; they show up as io->Aborted and io->AbortReason on the result.
std::unique_ptr<TLoaded> LoadPxm(const std::vector<uint8_t>& data, bool native = false) {
  auto loaded = std::make_unique<TLoaded>();
  loaded->io->SetNativePixelFormat(native);
  TBufferStream stream(data.data(), static_cast<int64_t>(data.size()));
  loaded->io->LoadStreamPXM(stream);
  return loaded;
}

std::vector<uint8_t> SavePxm(TImageIO& io) {
  TMemoryStream out;
  io.SaveStreamPXM(out);
  return out.Bytes();
}

// Grey puts the same value in all three fields, so field order does not matter for it.
TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }
// TRGB stores its fields blue first, so this helper takes red, green, blue and reorders them.
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// ---------------------------------------------------------------- the examples

TEST(PnmRead, BinaryGreymapWithMaximum15AndComment) {
  // Samples are scaled from maximum 15 to 255; the comment text is kept without the '#' and
  // without surrounding spaces and tabs.
  auto l = LoadPxm(Concat(Bytes("P5\n#   a comment line \t\n2 2\n15\n"), {0, 15, 7, 8}));
  ASSERT_FALSE(l->io->Aborted) << l->io->AbortReason;
  EXPECT_EQ(l->Pixel(0, 0), Grey(0));
  EXPECT_EQ(l->Pixel(1, 0), Grey(255));
  // 7 * 255 / 15 = 119, and 8 * 255 / 15 = 136 below.
  EXPECT_EQ(l->Pixel(0, 1), Grey(119));
  EXPECT_EQ(l->Pixel(1, 1), Grey(136));
  EXPECT_EQ(l->io->IOParams.PxmComments, std::vector<std::string>{"a comment line"});
  EXPECT_EQ(l->io->IOParams.BitsPerSample, 8);
  EXPECT_EQ(l->io->IOParams.SamplesPerPixel, 1);
  EXPECT_EQ(l->io->IOParams.FileType, ftPXM);
}

TEST(PnmRead, AsciiBitmapZeroIsWhite) {
  // In plain bitmaps '1' is black, and a true PixelBit is white, so the '0' at (0, 0) reads as
  // true.
  auto l = LoadPxm(Bytes("P1\n2 2\n0 1\n1 0\n"));
  ASSERT_FALSE(l->io->Aborted);
  ASSERT_EQ(l->Bitmap().PixelFormat(), im1g);
  EXPECT_TRUE(l->Bitmap().PixelBit(0, 0));
  EXPECT_FALSE(l->Bitmap().PixelBit(1, 0));
  EXPECT_FALSE(l->Bitmap().PixelBit(0, 1));
  EXPECT_TRUE(l->Bitmap().PixelBit(1, 1));
}

TEST(PnmRead, BinaryBitmapSetBitsBlackAndWrittenBackUnchanged) {
  // 10 pixels wide: two bytes a row, the padding bits of the second byte set.
  const std::vector<uint8_t> file = Concat(Bytes("P4 10 2\n"), {0x80, 0x7F, 0x01, 0xC0});
  auto l = LoadPxm(file);
  ASSERT_FALSE(l->io->Aborted);
  ASSERT_EQ(l->Bitmap().PixelFormat(), im1g);
  // Row 0 is 0x80 0x7F: pixel 0 is the only set bit of the first byte; in the second byte, pixel 8
  // is clear and pixel 9 is set.
  EXPECT_FALSE(l->Bitmap().PixelBit(0, 0));  // set bit: black
  EXPECT_TRUE(l->Bitmap().PixelBit(1, 0));
  EXPECT_TRUE(l->Bitmap().PixelBit(8, 0));
  EXPECT_FALSE(l->Bitmap().PixelBit(9, 0));
  // Row 1 is 0x01 0xC0: pixel 7 is the last bit of the first byte, and pixels 8 and 9 are both
  // set.
  EXPECT_TRUE(l->Bitmap().PixelBit(6, 1));
  EXPECT_FALSE(l->Bitmap().PixelBit(7, 1));
  EXPECT_FALSE(l->Bitmap().PixelBit(9, 1));
  // Saving must reproduce the file byte for byte, including the header spelling "P4 10 2\n" and
  // the unused bits in each row's last byte.
  EXPECT_EQ(SavePxm(*l->io), file);
}

TEST(PnmWrite, PixmapHeaderOf641By480) {
  TImageIO io;
  // 641 wide gives 641 * 3 = 1923 bytes per row; an odd width shows that the raster has no row
  // padding.
  ASSERT_TRUE(io.Bitmap()->Allocate(641, 480, im24RGB));
  io.Bitmap()->Fill(0x00204080);
  io.IOParams.BitsPerSample = 8;
  io.IOParams.SamplesPerPixel = 3;
  const std::vector<uint8_t> out = SavePxm(io);
  const std::string header = "P6 641 480 255\n";
  ASSERT_EQ(out.size(), header.size() + 480u * 1923u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + header.size()), header);
  // The fill value's 0x80 byte must come out first, as red, and its 0x20 byte third, as blue.
  EXPECT_EQ(out[header.size()], 0x80);  // red first
  EXPECT_EQ(out[header.size() + 2], 0x20);
}

// ---------------------------------------------------------------- reading, table of cases

struct TReadCase {
  const char* name;
  std::vector<uint8_t> file;
  bool native;
  int32_t width, height;
  TImPixelLayout format;
  int bits, samples;
  // The expected pixels at the two corners, compared through PixelAsRGB.
  TRGB first, last;  // pixels (0, 0) and (width - 1, height - 1)
};

TEST(PnmRead, Variants) {
  // Worked scalings: 50 of 100 gives 50 * 255 / 100 = 127; 16 above maximum 15 gives 255. A 16-bit
  // greymap is scaled to 8 bits unless native, where it stays imGray16 and shows its high byte
  // 0x12. 500 of 1000 gives 127. A 9-wide P4 row 0x00 0x80 has pixels 0-7 white and pixel 8 black.
  // Plain bitmaps need no separators between digits.
  const TReadCase cases[] = {
      {"comments in odd places", Bytes("P3#after magic\n#own line\n2#after width\n1 255#end\n1 2 3 #in raster\n 4 5 6"),
       false, 2, 1, im24RGB, 8, 3, Rgb(1, 2, 3), Rgb(4, 5, 6)},
      {"ASCII greymap maximum 100", Bytes("P2 2 1 100 50 100"), false, 2, 1, im24RGB, 8, 1, Grey(127), Grey(255)},
      {"sample above the maximum counts as it", Concat(Bytes("P5 2 1 15\n"), {16, 255}), false, 2, 1, im24RGB, 8, 1,
       Grey(255), Grey(255)},
      {"pixmap maximum 15 scaled", Concat(Bytes("P6 1 1 15\n"), {15, 7, 0}), false, 1, 1, im24RGB, 8, 3,
       Rgb(255, 119, 0), Rgb(255, 119, 0)},
      {"16-bit greymap", Concat(Bytes("P5 2 1 65535\n"), {0x12, 0x34, 0xFF, 0xFF}), false, 2, 1, im24RGB, 16, 1,
       Grey(0x1234 * 255 / 65535), Grey(255)},
      {"16-bit greymap native", Concat(Bytes("P5 2 1 65535\n"), {0x12, 0x34, 0xFF, 0xFF}), true, 2, 1, imGray16, 16, 1,
       Grey(0x12), Grey(255)},
      {"16-bit pixmap keeps the high byte", Concat(Bytes("P6 1 1 65535\n"), {0x12, 0xFF, 0x80, 0x00, 0x01, 0x01}),
       false, 1, 1, im24RGB, 16, 3, Rgb(0x12, 0x80, 0x01), Rgb(0x12, 0x80, 0x01)},
      {"16-bit pixmap maximum 1000 scaled", Concat(Bytes("P6 1 1 1000\n"), {0x03, 0xE8, 0x01, 0xF4, 0, 0}), false, 1,
       1, im24RGB, 16, 3, Rgb(255, 127, 0), Rgb(255, 127, 0)},
      {"binary bitmap 9 wide", Concat(Bytes("P4\n9 1\n"), {0x00, 0x80}), false, 9, 1, im1g, 1, 1, Grey(255), Grey(0)},
      {"ASCII bitmap without separators", Bytes("P1 3 1 011"), false, 3, 1, im1g, 1, 1, Grey(255), Grey(0)},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = LoadPxm(c.file, c.native);
    // An ASSERT inside the loop ends the whole test at the first failing case; SCOPED_TRACE names
    // that case in the message.
    ASSERT_FALSE(l->io->Aborted) << l->io->AbortReason;
    ASSERT_EQ(l->Bitmap().Width(), c.width);
    ASSERT_EQ(l->Bitmap().Height(), c.height);
    EXPECT_EQ(l->Bitmap().PixelFormat(), c.format);
    EXPECT_EQ(l->io->IOParams.BitsPerSample, c.bits);
    EXPECT_EQ(l->io->IOParams.SamplesPerPixel, c.samples);
    // PNM carries no resolution, so the default DPI must be reported.
    EXPECT_EQ(l->io->IOParams.DpiX, TIOParamsVals::kDefaultDpi);
    EXPECT_EQ(l->Pixel(0, 0), c.first);
    EXPECT_EQ(l->Pixel(c.width - 1, c.height - 1), c.last);
  }
}

TEST(PnmRead, NativeWordsAreScaledToTheFullRange) {
  // Native 16-bit samples are stretched to 0..65535: 500 of 1000 gives 500 * 65535 / 1000 = 32767.
  auto l = LoadPxm(Concat(Bytes("P5 1 1 1000\n"), {0x01, 0xF4}), true);  // 500 of 1000
  ASSERT_FALSE(l->io->Aborted);
  EXPECT_EQ(l->Bitmap().PixelWord(0, 0), 500 * 65535 / 1000);
  // With maximum 65535, native words are kept as read, big-endian, giving imRGB48.
  auto c = LoadPxm(Concat(Bytes("P6 1 1 65535\n"), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), true);
  ASSERT_EQ(c->Bitmap().PixelFormat(), imRGB48);
  EXPECT_EQ(c->Bitmap().PixelRGB48(0, 0), (TRGB48{0x1234, 0x5678, 0x9ABC}));
}

TEST(PnmRead, RefusedWithAReason) {
  // Each malformed file must abort with exactly this reason string; a header that parses but whose
  // raster is too short, as with 30000 x 30000, counts as truncated image data rather than as too
  // large.
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n1234"), "PAM files are not supported"},
      {Bytes("BM not a map"), "not a portable map"},
      {Bytes("P5 2 2 0\n1234"), "bad maximum sample value"},
      {Bytes("P5 2 2 65536\n12345678"), "maximum sample value above 65535"},
      {Bytes("P5 0 2 255\n"), "bad width or height"},
      {Bytes("P5 2 x 255\n1234"), "bad width or height"},
      {Bytes("P6 2 2"), "truncated header"},
      {Bytes("P5 2 2 255\n123"), "truncated image data"},
      {Bytes("P5 30000 30000 255\n1234"), "truncated image data"},
      {Bytes("P5 99999999999999999999 2 255\n"), "image too large: 1099511627776 x 2"},
      {Bytes("P2 2 1 255 1 2x"), "bad sample value at row 0"},
      {Bytes("P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 "), "truncated at row 1"},
      {Bytes("P1 4 1 01 \n #c\n"), "truncated at row 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto l = LoadPxm(c.file);
    EXPECT_TRUE(l->io->Aborted);
    EXPECT_EQ(l->io->AbortReason, c.reason);
  }
}

TEST(PnmRead, ShortAsciiRasterLeavesClearedRows) {
  // Only 3 of the 6 samples are present: the load aborts, but the bitmap is kept, and rows never
  // reached read as 0.
  auto l = LoadPxm(Bytes("P2 2 3 255 9 9 9"));
  ASSERT_TRUE(l->io->Aborted);
  EXPECT_EQ(l->Pixel(1, 0), Grey(9));
  EXPECT_EQ(l->Pixel(0, 1), Grey(0));
  EXPECT_EQ(l->Pixel(1, 2), Grey(0));
}

// The same TImageIO is reused, so the second load must clear the first photo's comments.
TEST(PnmRead, CommentsBelongToTheirPhoto) {
  TImageIO io;
  // The single byte 'x' is the whole raster of the 1 x 1 greymap.
  std::vector<uint8_t> with = Bytes("P5 #first\n1 1 255\nx");
  TBufferStream a(with.data(), static_cast<int64_t>(with.size()));
  io.LoadStreamPXM(a);
  ASSERT_EQ(io.IOParams.PxmComments, std::vector<std::string>{"first"});
  std::vector<uint8_t> without = Bytes("P5 1 1 255\nx");
  TBufferStream b(without.data(), static_cast<int64_t>(without.size()));
  io.LoadStreamPXM(b);
  EXPECT_TRUE(io.IOParams.PxmComments.empty());
}

// ParamsFromStream reads only the header: the size is filled in and the bitmap stays empty.
TEST(PnmRead, ProbeGivesTheSizeWithoutPixels) {
  TImageIO io;
  const std::vector<uint8_t> file = Concat(Bytes("P6 3 2 255\n"), std::vector<uint8_t>(18, 7));
  TBufferStream stream(file.data(), static_cast<int64_t>(file.size()));
  io.ParamsFromStream(stream, ftPXM);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IOParams.Width, 3);
  EXPECT_EQ(io.IOParams.Height, 2);
  EXPECT_TRUE(io.Bitmap()->IsEmpty());
}

TEST(PnmRead, EveryPrefixAndRandomBytesEndCleanly) {
  std::vector<uint8_t> valid[] = {Concat(Bytes("P6 #c\n3 2 65535\n"), std::vector<uint8_t>(36, 0x41)),
                                  Bytes("P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 2\n"), Bytes("P1 3 2 010 101")};
  for (const auto& file : valid) {
    // The ASCII pixmap is complete once its last digit is there.
    const size_t complete = file[1] == '3' ? file.size() - 1 : file.size();
    for (size_t n = 0; n <= file.size(); ++n) {
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
      auto l = LoadPxm(prefix);
      // Every shorter prefix, down to the empty file, must abort, and a complete one must not.
      EXPECT_EQ(l->io->Aborted, n < complete) << n;
    }
  }
  // Random tails after a valid magic number only have to load without crashing; nothing is
  // asserted about the result.
  std::mt19937 random(22);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> file = Bytes(i % 2 ? "P5 " : "P1 ");
    const int extra = static_cast<int>(random() % 64);
    // About a quarter of the bytes are spaces; the rest are characters from '0' through 'z'.
    for (int k = 0; k < extra; ++k) file.push_back(static_cast<uint8_t>(random() % 4 == 0 ? ' ' : '0' + random() % 75));
    // Bit 1 of i switches native loading on and off.
    LoadPxm(file, (i & 2) != 0);
  }
}

TEST(PnmDetect, ContentTest) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {{"P6 1 1 255\n...", true}, {"P1#c\n#d\n3\n4\n", true}, {"P4 0 3\n", false}, {"P7 3 3 255", false},
               {"P6 x 3 255", false},     {"Q6 3 3 255", false},        {"P6", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> data = Bytes(c.text);
    TBufferStream stream(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    EXPECT_EQ(IsPxmStream(stream), c.expected);
    // Detection must leave the stream where it found it, whatever the answer.
    EXPECT_EQ(stream.Position(), 0);
  }
  std::vector<uint8_t> map = Bytes("P5 1 1 255\n\x7f");
  TBufferStream stream(map.data(), static_cast<int64_t>(map.size()));
  // Detection from content alone must pick the portable-map format.
  EXPECT_EQ(DetectStreamFormat(stream), ftPXM);
}

// ---------------------------------------------------------------- writing

TEST(PnmWrite, FormChosenByDepthAndPixelFormat) {
  struct TWriteCase {
    const char* name;
    TImPixelLayout format;
    int bits, samples;
    const char* header;
    size_t row_bytes;
  };
  // Expected choices: a 1-bit format or bits 1 gives P4; one sample gives P5; 16 bits or an
  // imRGB48 bitmap gives maximum 65535 with two bytes per sample (3 * 3 * 2 = 18 per row); an im8g
  // bitmap with bits 16 gives an 8-bit P6. A 3-pixel P4 row takes 1 byte.
  const TWriteCase cases[] = {
      {"1-bit", im1g, 8, 3, "P4 3 2\n", 1},
      {"bits 1 from colour", im24RGB, 1, 1, "P4 3 2\n", 1},
      {"grey", im24RGB, 8, 1, "P5 3 2 255\n", 3},
      {"16-bit from 24", im24RGB, 16, 3, "P6 3 2 65535\n", 18},
      {"48-bit", imRGB48, 8, 3, "P6 3 2 65535\n", 18},
      {"colour", im24RGB, 8, 3, "P6 3 2 255\n", 9},
      {"grey bitmap of 16 bits", im8g, 16, 1, "P6 3 2 255\n", 9},
  };
  for (const TWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    ASSERT_TRUE(io.Bitmap()->Allocate(3, 2, c.format));
    // Fill takes a value in the bitmap's own terms: a bit value, a grey level, or a packed colour.
    io.Bitmap()->Fill(c.format == im1g ? 1.0 : c.format == im8g ? 200.0 : static_cast<double>(0x00C08040));
    io.IOParams.BitsPerSample = c.bits;
    io.IOParams.SamplesPerPixel = c.samples;
    const std::vector<uint8_t> out = SavePxm(io);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    const std::string header = c.header;
    ASSERT_GE(out.size(), header.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + header.size()), header);
    // Two rows after the header and nothing more: no trailing bytes.
    EXPECT_EQ(out.size(), header.size() + 2 * c.row_bytes);
  }
}

TEST(PnmWrite, SamplesOfEachForm) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(1, 1, im24RGB));
  io.Bitmap()->SetPixelRGB(0, 0, Rgb(200, 100, 50));
  io.IOParams.BitsPerSample = 8;
  io.IOParams.SamplesPerPixel = 1;
  std::vector<uint8_t> out = SavePxm(io);
  // Grey is weighted 21/71/8 percent: (4200 + 7100 + 400) / 100 = 117.
  EXPECT_EQ(out.back(), (21 * 200 + 71 * 100 + 8 * 50) / 100);
  io.IOParams.BitsPerSample = 16;
  io.IOParams.SamplesPerPixel = 3;
  out = SavePxm(io);
  // Writing 8-bit samples at 16 bits repeats each byte (byte * 257, big-endian).
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 6, out.end()), (std::vector<uint8_t>{200, 200, 100, 100, 50, 50}));
  ASSERT_TRUE(io.Bitmap()->Allocate(1, 1, imRGB48));
  io.Bitmap()->SetPixelRGB48(0, 0, TRGB48{0x1234, 0x5678, 0x9ABC});
  out = SavePxm(io);
  // 48-bit words are written big-endian as stored.
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 6, out.end()), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
}

TEST(PnmWrite, CommentsStayOneLineEachAndReadBack) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(2, 1, im24RGB));
  io.Bitmap()->Fill(0);
  io.IOParams.BitsPerSample = 8;
  io.IOParams.SamplesPerPixel = 3;
  io.IOParams.PxmComments = {"made here", "two\nlines 9 9"};
  const std::vector<uint8_t> out = SavePxm(io);
  // The last 6 bytes are the 2 x 1 x 3 raster and are left out of the text.
  const std::string text(out.begin(), out.end() - 6);
  // Each comment becomes its own "# " line after the magic; the newline inside the second comment
  // becomes a space, so "9 9" can never be read as a size.
  EXPECT_EQ(text, "P6 \n# made here\n\n# two lines 9 9\n2 1 255\n");
  auto back = LoadPxm(out);
  ASSERT_FALSE(back->io->Aborted);
  EXPECT_EQ(back->Bitmap().Width(), 2);
  EXPECT_EQ(back->io->IOParams.PxmComments, (std::vector<std::string>{"made here", "two lines 9 9"}));
}

TEST(PnmWrite, EmptyBitmapIsAFailure) {
  TImageIO io;
  TMemoryStream out;
  io.SaveStreamPXM(out);
  // An empty bitmap aborts, and nothing at all is written.
  EXPECT_TRUE(io.Aborted);
  EXPECT_EQ(out.Size(), 0);
}

// ---------------------------------------------------------------- peers

// A decoding that does not come from our reader: a peer's plain (ASCII)
// rendering of the file, parsed here.
struct TPlain {
  // The digit after 'P'; only 1 has no maximum, so maximum defaults to 1.
  int magic = 0;
  int32_t width = 0, height = 0;
  int32_t maximum = 1;
  std::vector<int32_t> samples;
  // Only P3 has three samples per pixel; P1 and P2 have one.
  int Channels() const { return magic == 3 ? 3 : 1; }
};

// Parses only the plain forms P1, P2 and P3; '#' comments run to the end of the line. It returns
// false if the text ends before width * height * channels samples are read; anything after them is
// ignored.
bool ParsePlain(const std::vector<uint8_t>& text, TPlain& out) {
  size_t at = 0;
  auto skip = [&] {
    while (at < text.size()) {
      if (text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else if (std::isspace(text[at])) {
        ++at;
      } else {
        break;
      }
    }
  };
  auto number = [&](int32_t& v) {
    skip();
    if (at >= text.size() || !std::isdigit(text[at])) return false;
    v = 0;
    while (at < text.size() && std::isdigit(text[at])) v = v * 10 + (text[at++] - '0');
    return true;
  };
  skip();
  if (at + 2 > text.size() || text[at] != 'P') return false;
  out.magic = text[at + 1] - '0';
  at += 2;
  if (!number(out.width) || !number(out.height)) return false;
  if (out.magic != 1 && !number(out.maximum)) return false;
  // Example: a 13 x 7 P3 needs 13 * 7 * 3 = 273 samples.
  const size_t count = static_cast<size_t>(out.width) * out.height * out.Channels();
  out.samples.clear();
  while (out.samples.size() < count) {
    skip();
    if (at >= text.size()) return false;
    if (out.magic == 1) {
      // P1 samples are single characters, so "011" yields three samples with no separators.
      out.samples.push_back(text[at++] - '0');
    } else {
      int32_t v;
      if (!number(v)) return false;
      out.samples.push_back(v);
    }
  }
  return true;
}

class PnmPeers : public ::testing::Test {
 protected:
  // Any missing tool fails the test in SetUp instead of skipping it.
  void SetUp() override {
    for (const char* program : {"pnmtoplainpnm", "pamdepth", "ppmtopgm", "pgmtopbm", "convert"})
      ASSERT_TRUE(HaveProgram(program)) << program << " is missing: scripts/deps.sh installs it";
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null"), 0) << "Pillow is missing";
    // A 13 x 7 pixmap of many colours, ours to describe, no one's to decode.
    std::vector<uint8_t> ref = Bytes("P6\n13 7\n255\n");
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x)
        for (int c = 0; c < 3; ++c) ref.push_back(static_cast<uint8_t>((x * 19 + y * 37 + c * 85) % 256));
    WriteFileBytes(dir_.File("ref.ppm"), ref);
  }

  // Commands run inside the test's directory, so file names stay relative; the result is true on
  // exit status 0.
  bool Run(const std::string& command) { return RunCommand("cd " + dir_.Path() + " && " + command) == 0; }

  // netpbm's plain rendering is used as an independent decoding; its error output is thrown away.
  bool PlainOf(const std::string& file, TPlain& plain) {
    if (!Run("pnmtoplainpnm " + file + " > plain.txt 2>/dev/null")) return false;
    return ParsePlain(ReadFileBytes(dir_.File("plain.txt")), plain);
  }

  // The bitmap must show the plain decoding's pixels, scaled as our reader
  // scales (the high byte for maximum-65535 pixmaps).
  void ExpectPixels(TImBitmap& bitmap, const TPlain& plain) {
    ASSERT_EQ(bitmap.Width(), plain.width);
    ASSERT_EQ(bitmap.Height(), plain.height);
    int mismatches = 0;
    for (int32_t y = 0; y < plain.height; ++y) {
      for (int32_t x = 0; x < plain.width; ++x) {
        const size_t at = (static_cast<size_t>(y) * plain.width + x) * plain.Channels();
        auto scale = [&](int32_t v) -> uint8_t {
          // In P1, 1 is black.
          if (plain.magic == 1) return v ? 0 : 255;
          // Only P3 uses the high byte at maximum 65535; a P2 at 65535 takes the scaled path, v *
          // 255 / 65535, matching the 16-bit greymap case in Variants.
          if (plain.magic == 3 && plain.maximum == 65535) return static_cast<uint8_t>(v >> 8);
          // Example: 500 of maximum 1000 gives 127; the product is computed in 64 bits.
          return static_cast<uint8_t>(int64_t{v} * 255 / plain.maximum);
        };
        const TRGB expected = plain.Channels() == 1 ? Grey(scale(plain.samples[at]))
                                                    : Rgb(scale(plain.samples[at]), scale(plain.samples[at + 1]),
                                                          scale(plain.samples[at + 2]));
        // Only the first three mismatches are reported, so a bad decode does not flood the output.
        if (bitmap.PixelAsRGB(x, y) != expected && ++mismatches < 4)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }

  TempDir dir_;
};

TEST_F(PnmPeers, TheirFilesLoadWithTheirPixels) {
  const struct {
    const char* name;
    const char* command;
  } variants[] = {
      {"netpbm P6", "cp ref.ppm f"},
      {"netpbm P3", "pnmtoplainpnm ref.ppm > f"},
      {"netpbm P5", "ppmtopgm ref.ppm > f"},
      {"netpbm P2", "ppmtopgm ref.ppm | pnmtoplainpnm > f"},
      {"netpbm P4", "ppmtopgm ref.ppm | pgmtopbm -threshold > f"},
      {"netpbm P1", "ppmtopgm ref.ppm | pgmtopbm -threshold | pnmtoplainpnm > f"},
      {"netpbm 16-bit P6", "pamdepth 65535 ref.ppm > f"},
      {"netpbm 16-bit P5", "ppmtopgm ref.ppm | pamdepth 65535 > f"},
      {"netpbm P6 maximum 1000", "pamdepth 1000 ref.ppm > f"},
      {"netpbm P6 maximum 100", "pamdepth 100 ref.ppm > f"},
      {"netpbm P5 maximum 31", "ppmtopgm ref.ppm | pamdepth 31 > f"},
      {"netpbm P2 maximum 7", "ppmtopgm ref.ppm | pamdepth 7 | pnmtoplainpnm > f"},
      {"ImageMagick P6", "convert ref.ppm PPM:f"},
      {"ImageMagick 16-bit P6", "convert ref.ppm -depth 16 PPM:f"},
      {"ImageMagick P3", "convert ref.ppm -compress none PPM:f"},
      {"ImageMagick P5", "convert ref.ppm -colorspace gray PGM:f"},
      {"ImageMagick P4", "convert ref.ppm -monochrome PBM:f"},
      {"ImageMagick comment", "convert ref.ppm -set comment 'made by a peer' PPM:f"},
      {"Pillow P5", "/usr/bin/python3 -c \"from PIL import Image; Image.open('ref.ppm').convert('L').save('f', 'PPM')\""},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    // Each variant writes the peer's file as f, decodes it to plain form, then renames it to f.ppm
    // before it is loaded.
    ASSERT_TRUE(Run(v.command));
    TPlain plain;
    ASSERT_TRUE(PlainOf("f", plain));
    ASSERT_EQ(std::rename(dir_.File("f").c_str(), dir_.File("f.ppm").c_str()), 0);
    TImageIO io;
    io.LoadFile(dir_.File("f.ppm"));
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    ExpectPixels(*io.Bitmap(), plain);
    // Only this variant checks that the peer's comment is read back.
    if (std::string(v.name) == "ImageMagick comment") {
      EXPECT_EQ(io.IOParams.PxmComments, std::vector<std::string>{"made by a peer"});
    }
  }
}

TEST_F(PnmPeers, OurFilesLoadInThem) {
  const struct {
    const char* name;
    TImPixelLayout format;
    int bits, samples;
  } forms[] = {{"P4", im1g, 1, 1}, {"P5", im24RGB, 8, 1}, {"P6", im24RGB, 8, 3}, {"P6 16-bit", im24RGB, 16, 3}};
  TImageIO source;
  // The reference is loaded once with our own reader and copied into a fresh TImageIO for each
  // form.
  source.LoadFile(dir_.File("ref.ppm"));
  ASSERT_FALSE(source.Aborted);
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    TImageIO io;
    io.Bitmap()->Assign(*source.Bitmap());
    // P4 needs a 1-bit bitmap; the other forms are chosen by BitsPerSample and SamplesPerPixel.
    if (form.format == im1g) io.Bitmap()->ConvertToPixelFormat(im1g);
    io.IOParams.BitsPerSample = form.bits;
    io.IOParams.SamplesPerPixel = form.samples;
    io.IOParams.PxmComments = {"ours"};
    io.SaveFile(dir_.File("ours.ppm"));
    ASSERT_FALSE(io.Aborted);
    // The expected pixels, from what we wrote.
    TImBitmap& ours = *io.Bitmap();
    TPlain netpbm, magick;
    ASSERT_TRUE(PlainOf("ours.ppm", netpbm));
    const char* magick_form = form.format == im1g ? "PBM" : form.samples == 1 ? "PGM" : "PPM";
    // ImageMagick is asked for the same family with -compress none, so its output is a plain form
    // ParsePlain can read.
    ASSERT_TRUE(Run(std::string("convert ours.ppm -compress none ") + magick_form + ":magick.pnm"));
    ASSERT_TRUE(ParsePlain(ReadFileBytes(dir_.File("magick.pnm")), magick));
    for (TPlain* plain : {&netpbm, &magick}) {
      // Both peers must see the form that was written: P1 for P4, P2 for P5, P3 for P6.
      ASSERT_EQ(plain->magic, form.format == im1g ? 1 : form.samples == 1 ? 2 : 3);
      if (plain->maximum == 65535) {
        // Each byte was written as byte x 257: the high byte is the pixel.
        ExpectPixels(ours, *plain);
        continue;
      }
      for (int32_t y = 0; y < ours.Height(); ++y) {
        for (int32_t x = 0; x < ours.Width(); ++x) {
          const TRGB p = ours.PixelAsRGB(x, y);
          const size_t at = (static_cast<size_t>(y) * ours.Width() + x) * plain->Channels();
          if (plain->magic == 1) {
            // A 0 sample is white, so the sample must be 0 exactly when red is 255.
            ASSERT_EQ(plain->samples[at] == 0, p.r == 255) << x << "," << y;
          } else if (plain->magic == 2) {
            // The grey sample must equal the grey the bitmap's colour gives.
            ASSERT_EQ(plain->samples[at], GreyOf(p)) << x << "," << y;
          } else {
            // Comparing red and blue checks that channel order survives the round trip.
            ASSERT_EQ(plain->samples[at], p.r);
            ASSERT_EQ(plain->samples[at + 2], p.b);
          }
        }
      }
    }
    // Pillow reads the 8-bit forms.
    if (form.bits != 16) {
      // Pillow only has to report the 13 x 7 size and load the pixels without error.
      ASSERT_TRUE(Run("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('ours.ppm'); "
                      "assert im.size == (13, 7), im.size; im.load()\""));
    }
  }
}

}  // namespace
}  // namespace tessaly
