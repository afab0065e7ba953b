// Tessaly tests: the TIFF writer: its tags, normalisation, strips, insert
// mode, and files that libtiff's tools and ImageMagick read with our pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiff_directory.h"
#include "tiff_test_util.h"

namespace tessaly {
namespace {

using namespace testing_tiff;
using ::tessaly::testing::ReadFileBytes;
using ::tessaly::testing::RunCommand;
using ::tessaly::testing::TempDir;

// A photo-like image: gradients with a checker of two colours.
void FillPhoto(TImBitmap& b, int w, int h) {
  // Allocation failure ends the helper through ASSERT, and the test is marked failed.
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(((x / 3 + y / 2) % 2) ? 190 : 20),
                               static_cast<uint8_t>(y * 255 / std::max(1, h - 1)),
                               static_cast<uint8_t>(x * 255 / std::max(1, w - 1))});
}

// An image of a few colours (exact in any palette of 16 or more).
void FillFew(TImBitmap& b, int w, int h, int colors, bool grey = false) {
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The index cycles through the colours along diagonals.
      const int i = (x * 7 + y * 3) % colors;
      // Shades are evenly spread, for example with 16 colours i = 1 gives 17 and i = 15 gives 255.
      const uint8_t v = static_cast<uint8_t>(i * 255 / std::max(1, colors - 1));
      // i * 40 wraps in the cast once i reaches 7, for example i = 7 gives 24.
      b.SetPixelRGB(x, y, grey ? TRGB{v, v, v} : TRGB{static_cast<uint8_t>(i * 40), v, static_cast<uint8_t>(255 - v)});
    }
}

// The save goes to memory and any abort is reported with its reason.
std::vector<uint8_t> Save(TImageIO& io) {
  TMemoryStream out;
  io.SaveStreamTIFF(out);
  EXPECT_FALSE(io.Aborted) << io.AbortReason;
  return out.Bytes();
}

// The header is read first to find the first directory, and the next-directory offset is dropped.
tiff::TDirectory FirstDirectory(TStream& stream) {
  tiff::TTiffSource source;
  uint32_t first = 0;
  stream.SetPosition(0);
  EXPECT_TRUE(tiff::ReadTiffHeader(stream, source, first));
  tiff::TDirectory dir;
  uint32_t next = 0;
  EXPECT_TRUE(dir.Read(source, first, next));
  return dir;
}

TEST(TiffWrite, DefaultPhotoIsUncompressedRgbInStripsOfAbout512K) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 1000, 600);
  io.IOParams.SetDpiX(150);
  io.IOParams.SetDpiY(72);
  const std::vector<uint8_t> bytes = Save(io);
  ASSERT_GE(bytes.size(), 8u);
  // II followed by 42 marks a little-endian classic TIFF.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  const tiff::TDirectory dir = FirstDirectory(in);
  // Compression 1 means none, photometric 2 means RGB, and resolution unit 2 means inch.
  EXPECT_EQ(dir.Integer(tiff::kCompression, 0), 1);
  EXPECT_EQ(dir.Integer(tiff::kPhotometric, 0), 2);
  EXPECT_EQ(dir.Integers(tiff::kBitsPerSample), (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_EQ(dir.Integer(tiff::kSamplesPerPixel, 0), 3);
  EXPECT_EQ(dir.Integer(tiff::kResolutionUnit, 0), 2);
  EXPECT_EQ(dir.Find(tiff::kXResolution)->type, tiff::kRational);
  EXPECT_DOUBLE_EQ(dir.Rational(tiff::kXResolution, 0), 150);
  EXPECT_DOUBLE_EQ(dir.Rational(tiff::kYResolution, 0), 72);
  // 1,800,000 bytes of rows: n = 3 strips of 200 rows.
  EXPECT_EQ(dir.Integer(tiff::kRowsPerStrip, 0), 200);
  // Each strip holds 200 rows of 1000 pixels times 3 bytes.
  EXPECT_EQ(dir.Integers(tiff::kStripByteCounts), (std::vector<uint32_t>{600000, 600000, 600000}));
  EXPECT_FALSE(dir.Has(tiff::kPredictor));
  // Entries sorted by tag.
  for (size_t i = 1; i < dir.entries.size(); ++i) EXPECT_LT(dir.entries[i - 1].tag, dir.entries[i].tag);
}

TEST(TiffWrite, LzwPredictorForRgbButNotForPalette) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 40, 30);
  io.IOParams.TiffCompression = tcLzw;
  std::vector<uint8_t> bytes = Save(io);
  TBufferStream rgb(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Predictor 2 is horizontal differencing, and compression 5 is LZW.
  EXPECT_EQ(FirstDirectory(rgb).Integer(tiff::kPredictor, 0), 2);
  EXPECT_EQ(FirstDirectory(rgb).Integer(tiff::kCompression, 0), 5);

  // One 8-bit sample per pixel is written as a palette image (photometric 3).
  io.IOParams.SamplesPerPixel = 1;
  io.IOParams.BitsPerSample = 8;
  bytes = Save(io);
  TBufferStream palette(bytes.data(), static_cast<int64_t>(bytes.size()));
  const tiff::TDirectory dir = FirstDirectory(palette);
  EXPECT_EQ(dir.Integer(tiff::kPhotometric, 0), 3);
  EXPECT_EQ(dir.Integer(tiff::kCompression, 0), 5);
  EXPECT_FALSE(dir.Has(tiff::kPredictor));
}

TEST(TiffWrite, FourBitPaletteAndJpegFallingBackToNone) {
  TImageIO io;
  FillFew(*io.Bitmap(), 9, 4, 16);
  io.IOParams.SamplesPerPixel = 1;
  io.IOParams.BitsPerSample = 4;
  // JPEG is asked for a 4-bit palette, but the file records no compression.
  io.IOParams.TiffCompression = tcJpeg;
  const std::vector<uint8_t> bytes = Save(io);
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  const tiff::TDirectory dir = FirstDirectory(in);
  EXPECT_EQ(dir.Integer(tiff::kCompression, 0), 1);
  EXPECT_EQ(dir.Integer(tiff::kPhotometric, 0), 3);
  EXPECT_EQ(dir.Integer(tiff::kBitsPerSample, 0), 4);
  // The colour map holds 3 tables of 2^4 entries.
  EXPECT_EQ(dir.Find(tiff::kColorMap)->count, 48u);
  // Rows of 9 pixels packed into 5 bytes.
  EXPECT_EQ(dir.Integer(tiff::kStripByteCounts, 0), 4 * 5);
  // And the pixels come back.
  TImageIO back;
  TBufferStream again(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The image is read back from the same bytes.
  back.LoadStreamTIFF(again);
  ASSERT_FALSE(back.Aborted);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(back.Bitmap()->PixelRGB(x, y), io.Bitmap()->PixelRGB(x, y));
}

TEST(TiffWrite, AnEmptyBitmapWritesNothing) {
  TImageIO io;
  TMemoryStream out;
  io.SaveStreamTIFF(out);
  EXPECT_TRUE(io.Aborted);
  EXPECT_FALSE(io.AbortReason.empty());
  // On abort, not even a header reaches the stream.
  EXPECT_EQ(out.Size(), 0);
}

TEST(TiffWrite, InsertModeLinksThePageAtItsIndex) {
  TempDir dir;
  // Each page is 5 by 4 pixels of one grey shade, so pixel (0, 0) identifies the page.
  auto page = [](TImageIO& io, uint8_t shade) {
    ASSERT_TRUE(io.Bitmap()->Allocate(5, 4, im24RGB));
    io.Bitmap()->Fill(static_cast<double>(RGBToColor(TRGB{shade, shade, shade})));
  };
  TImageIO io;
  TMemoryStream file;
  page(io, 10);
  io.SaveStreamTIFF(file);
  for (uint8_t shade : {20, 30}) {
    page(io, shade);
    // Index 99 is past the last page, so the page is appended.
    io.IOParams.TiffImageIndex = 99;
    TCodecProgress progress;
    file.SetPosition(0);
    // The true argument selects insert mode on an existing file, read from position 0.
    WriteTiffStream(file, true, io.Bitmap(), progress, io.IOParams);
  }
  // Pages 0 to 9 are loaded until one fails, and the red value of each is recorded.
  auto shades = [&](TMemoryStream& s) {
    std::vector<int> result;
    for (int i = 0; i < 10; ++i) {
      TImageIO reader;
      reader.IOParams.SetImageIndex(i);
      s.SetPosition(0);
      reader.LoadStreamTIFF(s);
      if (reader.Aborted) break;
      result.push_back(reader.Bitmap()->PixelRGB(0, 0).r);
    }
    return result;
  };
  ASSERT_EQ(shades(file), (std::vector<int>{10, 20, 30}));

  TMemoryStream front;
  front.Bytes() = file.Bytes();
  page(io, 40);
  io.IOParams.TiffImageIndex = 0;
  TCodecProgress progress;
  front.SetPosition(0);
  // The return value is the page count after the insert.
  EXPECT_EQ(WriteTiffStream(front, true, io.Bitmap(), progress, io.IOParams), 4);
  EXPECT_EQ(shades(front), (std::vector<int>{40, 10, 20, 30}));
  // libtiff walks the same four pages without a word.
  front.SaveToFile(dir.File("four.tif"));
  // tiffinfo -D must list four directories and write nothing to stderr.
  EXPECT_EQ(RunCommand("test $(tiffinfo -D " + dir.File("four.tif") + " 2>" + dir.File("err") +
                       " | grep -c 'TIFF Directory') = 4 && test ! -s " + dir.File("err")),
            0);

  TMemoryStream back;
  back.Bytes() = file.Bytes();
  // Index 5 is past the three pages, so the new page goes last.
  io.IOParams.TiffImageIndex = 5;
  back.SetPosition(0);
  EXPECT_EQ(WriteTiffStream(back, true, io.Bitmap(), progress, io.IOParams), 4);
  EXPECT_EQ(shades(back), (std::vector<int>{10, 20, 30, 40}));

  // A big-endian file is left alone.
  std::vector<uint8_t> big = file.Bytes();
  // MM marks a big-endian file.
  big[0] = big[1] = 'M';
  TMemoryStream be;
  be.Bytes() = big;
  bool aborted = false;
  std::string reason;
  TCodecProgress refuse;
  // The progress object points at local flags so the refusal can be seen.
  refuse.Aborted = &aborted;
  refuse.Reason = &reason;
  be.SetPosition(0);
  EXPECT_EQ(WriteTiffStream(be, true, io.Bitmap(), refuse, io.IOParams), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(be.Bytes(), big);
}

// Cases use aggregate initialisation in field order, so trailing fields keep their defaults.
struct WriteCase {
  const char* name;
  int samples, bits;
  TTiffCompression compression;
  int image;  // 0 photo, 1 sixteen colours, 2 grey ramp of 16, 3 two colours, 4 grey photo, 5 smooth
  // tolerance is the largest allowed difference in any channel, used for JPEG.
  int tolerance = 0;
  bool alpha = false;
  TImPixelLayout format = im24RGB;
  // fill_order is passed as TiffFillOrder; 2 asks for least-significant-bit-first bytes.
  int fill_order = 1;
  bool deprecated = false;  // old-style JPEG: libtiff warns about the scheme itself
};

// Every variant we write passes tiffinfo -D without a word on stderr and
// decodes in ImageMagick (libtiff underneath) with our pixels.
TEST(TiffWrite, EveryVariantReadsBackInOtherPrograms) {
  // The test cannot run without these external programs.
  for (const char* p : {"convert", "tiffinfo", "tiff2rgba"})
    ASSERT_TRUE(::tessaly::testing::HaveProgram(p)) << p << " is needed (scripts/deps.sh installs it)";
  TempDir dir;
  const std::vector<WriteCase> cases = {
      {"rgb-none", 3, 8, tcNone, 0},
      {"rgb-lzw", 3, 8, tcLzw, 0},
      {"rgb-packbits", 3, 8, tcPackBits, 0},
      {"rgb-deflate", 3, 8, tcDeflate, 0},
      {"rgb-jpeg", 3, 8, tcJpeg, 5, 8},
      {"rgb-old-jpeg", 3, 8, tcOldJpeg, 5, 8, false, im24RGB, 1, true},
      {"rgba-lzw", 3, 8, tcLzw, 0, 0, true},
      {"rgba-none", 3, 8, tcNone, 0, 0, true},
      {"palette8-lzw", 1, 8, tcLzw, 1},
      {"palette4", 1, 4, tcNone, 1},
      {"palette2-packbits", 1, 2, tcPackBits, 3},
      {"grey8-deflate", 1, 8, tcDeflate, 4},
      {"grey4", 1, 4, tcLzw, 2},
      {"bilevel", 1, 1, tcNone, 3},
      {"bilevel-lzw", 1, 1, tcLzw, 3},
      {"bilevel-packbits", 1, 1, tcPackBits, 3},
      {"bilevel-mh", 1, 1, tcCcitt1D, 3},
      {"bilevel-g3", 1, 1, tcG3Fax1D, 3},
      {"bilevel-g3-2d", 1, 1, tcG3Fax2D, 3},
      {"bilevel-g4", 1, 1, tcG4Fax, 3},
      {"bilevel-g4-lsb-first", 1, 1, tcG4Fax, 3, 0, false, im24RGB, 2},
      {"rgb48", 3, 16, tcLzw, 0, 0, false, imRGB48},
      {"grey16", 1, 16, tcDeflate, 4, 0, false, imGray16},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    TImBitmap& b = *io.Bitmap();
    // An odd width of 61 leaves packed sub-byte rows ending mid-byte.
    const int w = 61, h = 45;
    switch (c.image) {
      case 0: FillPhoto(b, w, h); break;
      case 1: FillFew(b, w, h, 16); break;
      case 2: FillFew(b, w, h, 16, true); break;
      case 3: FillFew(b, w, h, 2, true); break;
      case 4: FillFew(b, w, h, 256, true); break;
      default:
        // Case 5 sets the first byte of every 3-byte pixel to 128, leaving smoother data for JPEG.
        FillPhoto(b, w, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) b.ScanLine(y)[3 * x] = 128;
        break;
    }
    // 16-bit formats are made by converting the filled 8-bit image.
    if (c.format != im24RGB) b.ConvertToPixelFormat(c.format);
    if (c.alpha) {
      // Alpha rises by 4 per column, up to 240 at x = 60.
      TImBitmap* a = b.AlphaChannel();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a->SetPixelByte(x, y, static_cast<uint8_t>(x * 4));
    }
    // Expected pixels are taken after any conversion, so they match what was saved.
    Raster expected;
    expected.width = w;
    expected.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = b.PixelAsRGB(x, y);
        expected.rgb.insert(expected.rgb.end(), {p.r, p.g, p.b});
      }
    io.IOParams.SamplesPerPixel = c.samples;
    io.IOParams.BitsPerSample = c.bits;
    io.IOParams.TiffCompression = c.compression;
    io.IOParams.TiffFillOrder = c.fill_order;
    const std::string file = dir.File(std::string(c.name) + ".tif");
    io.SaveFileTIFF(file);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    const std::string err = dir.File("err.txt");
    // Old-style JPEG is skipped here because libtiff warns about the scheme itself.
    if (!c.deprecated) {
      EXPECT_EQ(RunCommand("tiffinfo -D " + file + " >/dev/null 2>" + err), 0);
      const std::vector<uint8_t> words = ReadFileBytes(err);
      EXPECT_EQ(words.size(), 0u) << std::string(words.begin(), words.end());
    }
    // Only the exit status of tiff2rgba is checked.
    EXPECT_EQ(RunCommand("tiff2rgba " + file + " " + dir.File("rgba.tif") + " 2>/dev/null"), 0);
    Raster theirs, ours;
    ASSERT_TRUE(MagickDecode(file, theirs, c.alpha));
    // Old-style JPEG: libtiff's reading of the interchange stream and its
    // strip is its own (it warns that the scheme is deprecated); only ours is judged.
    if (!c.deprecated) {
      EXPECT_LE(MaxDifference(theirs, expected), c.tolerance);
      // MaxDifference gives -1 when the sizes differ, so this requires equal dimensions.
      EXPECT_GE(MaxDifference(theirs, expected), 0);
    }
    ASSERT_TRUE(OurDecode(file, ours));
    // Our decoder is judged for every case, including old-style JPEG.
    EXPECT_LE(MaxDifference(ours, expected), c.tolerance);
    if (c.alpha) {
      ASSERT_EQ(theirs.alpha.size(), static_cast<size_t>(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(theirs.alpha[static_cast<size_t>(y * w + x)], x * 4);
      // Our alpha must match ImageMagick's byte for byte.
      EXPECT_EQ(ours.alpha, theirs.alpha);
    }
  }
}

}  // namespace
}  // namespace tessaly
