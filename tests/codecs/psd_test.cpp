// Tessaly tests: the merged image of Photoshop documents built in code, in
// every colour mode and depth, and damaged documents.
#include <gtest/gtest.h>

#include "codecs/psd_test_util.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "raster/color_space.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace testing_psd;

// A 5 x 3 ramp: sample (x, y) of channel c.
uint8_t Sample(int32_t x, int32_t y, int c) { return static_cast<uint8_t>(x * 50 + y * 17 + c * 60); }

// Builds one channel as h rows of w bytes, x running fastest, which is the rows-back-to-back
// layout BuildPsd reads; for example, Plane8(1) starts 60, 110, 160, 210, 260 wrapped to 4.
std::vector<uint8_t> Plane8(int c, uint32_t w = 5, uint32_t h = 3) {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.push_back(Sample(x, y, c));
  return p;
}

// Words whose high byte is the 8-bit sample and low byte differs from it.
std::vector<uint8_t> Plane16(int c) {
  // Each sample is two bytes, big-endian as the document stores them, with the 8-bit ramp value on
  // top and x * 40 + 3 below; for example, x = 4 gives a low byte of 163.
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) p.insert(p.end(), {Sample(x, y, c), static_cast<uint8_t>(x * 40 + 3)});
  return p;
}
// Rebuilds the word that Plane16 stored at (x, y), so the expectations follow the same formula as
// the planes.
uint16_t Word(int32_t x, int32_t y, int c) { return static_cast<uint16_t>(Sample(x, y, c) << 8 | (x * 40 + 3)); }
uint8_t Rounded(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

TImageIO& Load(TImageIO& io, const std::vector<uint8_t>& bytes, bool native = false) {
  // The native flag asks for 16-bit formats such as imRGB48 to be kept instead of reduced to 8
  // bits, as the sixteen-bit test checks.
  io.SetNativePixelFormat(native);
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  io.LoadStream(in);
  return io;
}

TEST(PsdCodec, RowReadsAndDetectsButHasNoWriter) {
  const TImFileFormatInfo* row = FindFormatByType(ftPSD);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->ReaderPresent);
  EXPECT_FALSE(row->WriterPresent);
  // Mode 1 with a single plane is a one-channel grey document, small enough to detect from its
  // bytes alone.
  const std::vector<uint8_t> file = BuildPsd(Doc(5, 3, 1, {Plane8(0)}));
  TBufferStream in(file.data(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(DetectStreamFormat(in), ftPSD);
  // A save by the name fails and leaves no file.
  testing::TempDir dir;
  TImageIO io;
  Load(io, file);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  // The .psd name selects the PSD row, which has no writer, so the save must abort before any file
  // is created.
  io.SaveFile(dir.File("out.psd"));
  EXPECT_TRUE(io.Aborted);
  EXPECT_FALSE(testing::FileExists(dir.File("out.psd")));
}

TEST(PsdCodec, ColourModesAndDepthsGiveTheirPixels) {
  // Grey, RGB with alpha and CMYK, raw and PackBits, large-document form.
  for (int compression : {0, 1}) {
    // Version 2 makes BuildPsd write the layer-section length and each PackBits row count as 4
    // bytes instead of 2 bytes.
    for (int version : {1, 2}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + " version " + std::to_string(version));
      TImageIO grey;
      Load(grey, BuildPsd(Doc(5, 3, 1, {Plane8(0)}, compression, 8, version)));
      ASSERT_FALSE(grey.Aborted) << grey.AbortReason;
      ASSERT_EQ(grey.Bitmap()->PixelFormat(), im8g);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(grey.Bitmap()->PixelByte(x, y), Sample(x, y, 0));

      TImageIO rgba;
      // In RGB mode a fourth plane becomes the alpha channel rather than a colour.
      Load(rgba, BuildPsd(Doc(5, 3, 3, {Plane8(0), Plane8(1), Plane8(2), Plane8(3)}, compression, 8, version)));
      ASSERT_FALSE(rgba.Aborted) << rgba.AbortReason;
      const TImBitmap& b = *rgba.Bitmap();
      ASSERT_EQ(b.PixelFormat(), im24RGB);
      ASSERT_TRUE(b.HasAlphaChannel());
      for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
          // TRGB's brace order is blue, green, red, as the palette check below confirms, so plane
          // 2 comes first.
          EXPECT_EQ(b.PixelAsRGB(x, y), (TRGB{Sample(x, y, 2), Sample(x, y, 1), Sample(x, y, 0)}));
          EXPECT_EQ(b.ExistingAlphaChannel()->PixelByte(x, y), Sample(x, y, 3));
        }
      }
      // The alpha plane counts among the samples per pixel, giving 4 rather than 3.
      EXPECT_EQ(rgba.IOParams.SamplesPerPixel, 4);
    }
  }
}

TEST(PsdCodec, SixteenBitKeepsWordsWhenNativeAndRoundsOtherwise) {
  const std::vector<uint8_t> rgb = BuildPsd(Doc(5, 3, 3, {Plane16(0), Plane16(1), Plane16(2)}, 1, 16));
  // The grey document is raw while the RGB one is PackBits, so both storage paths are read at 16
  // bits.
  const std::vector<uint8_t> grey = BuildPsd(Doc(5, 3, 1, {Plane16(0)}, 0, 16));
  TImageIO io;
  Load(io, rgb, true);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_EQ(io.Bitmap()->PixelFormat(), imRGB48);
  EXPECT_EQ(io.IOParams.BitsPerSample, 16);
  // Row 2 is read as words to see the exact 16-bit values, with no rounding through PixelAsRGB.
  const TRGB48* row = reinterpret_cast<const TRGB48*>(io.Bitmap()->ScanLine(2));
  EXPECT_EQ(row[4], (TRGB48{Word(4, 2, 0), Word(4, 2, 1), Word(4, 2, 2)}));
  // The same io is loaded again; each Load replaces the previous bitmap and format.
  Load(io, rgb, false);
  ASSERT_EQ(io.Bitmap()->PixelFormat(), im24RGB);
  EXPECT_EQ(io.Bitmap()->PixelAsRGB(4, 2),
            (TRGB{Rounded(Word(4, 2, 2)), Rounded(Word(4, 2, 1)), Rounded(Word(4, 2, 0))}));
  Load(io, grey, true);
  ASSERT_EQ(io.Bitmap()->PixelFormat(), imGray16);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(io.Bitmap()->ScanLine(1))[3], Word(3, 1, 0));
  Load(io, grey, false);
  ASSERT_EQ(io.Bitmap()->PixelFormat(), im8g);
  EXPECT_EQ(io.Bitmap()->PixelByte(3, 1), Rounded(Word(3, 1, 0)));
}

TEST(PsdCodec, IndexedBitmapAndCmykDocuments) {
  // Indexed: a 768-byte table of reds, greens, blues and a transparent entry.
  std::vector<uint8_t> table(768);
  // The table holds 256 reds, then 256 greens, then 256 blues, so entry i is red i, green 255 - i
  // and blue 7.
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(i);
    table[256 + i] = static_cast<uint8_t>(255 - i);
    table[512 + i] = 7;
  }
  // Pixel (1, 0) holds index 50, because Sample(1, 0, 0) is 50. Resource 1047 names that index as
  // transparent, as a big-endian word {0, 50}, so only that pixel's alpha is 0.
  const uint8_t clear = Sample(1, 0, 0);
  TImageIO io;
  TPsdLayout indexed = Doc(5, 3, 2, {Plane8(0)});
  indexed.ColorModeData = table;
  indexed.Resources = Resource(1047, {0, clear});
  Load(io, BuildPsd(indexed));
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_EQ(io.Bitmap()->PixelFormat(), im8p);
  // The index is kept as stored, not expanded through the table.
  EXPECT_EQ(io.Bitmap()->PixelByte(2, 1), Sample(2, 1, 0));
  EXPECT_EQ(io.Bitmap()->PaletteColor(200), (TRGB{7, 55, 200}));
  ASSERT_TRUE(io.Bitmap()->HasAlphaChannel());
  EXPECT_EQ(io.Bitmap()->ExistingAlphaChannel()->PixelByte(1, 0), 0);
  EXPECT_EQ(io.Bitmap()->ExistingAlphaChannel()->PixelByte(2, 0), 255);

  // Bitmap mode: 1 is black in the document.
  Load(io, BuildPsd(Doc(10, 2, 0, {{0xF0, 0x40, 0x00, 0xC0}}, 1, 1)));
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_EQ(io.Bitmap()->PixelFormat(), im1g);
  EXPECT_EQ(io.Bitmap()->PixelAsRGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(io.Bitmap()->PixelAsRGB(4, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(io.Bitmap()->PixelAsRGB(9, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(io.Bitmap()->PixelAsRGB(0, 1), (TRGB{255, 255, 255}));

  // CMYK: stored as 255 = no ink, turned into RGB by the plain rule here.
  const bool managed = CMYKColorManagement();
  SetCMYKColorManagement(false);
  Load(io, BuildPsd(Doc(5, 3, 4, {Plane8(0), Plane8(1), Plane8(2), Plane8(3)}, 1)));
  SetCMYKColorManagement(managed);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_EQ(io.Bitmap()->PixelFormat(), im24RGB);
  EXPECT_FALSE(io.Bitmap()->HasAlphaChannel());
  for (int32_t x = 0; x < 5; ++x) {
    const TCMYK ink{Sample(x, 2, 0), Sample(x, 2, 1), Sample(x, 2, 2), Sample(x, 2, 3)};
    EXPECT_EQ(io.Bitmap()->PixelAsRGB(x, 2), CMYKToRGBPlain(ink));
  }
}

TEST(PsdCodec, ResolutionAndSizeComeFromAParametersOnlyRead) {
  // 150 dpi across, 100 pixels per centimetre down.
  std::vector<uint8_t> res;
  // The resolution resource stores 16.16 fixed-point values, each followed by two unit words. Here
  // 150 is per inch, and 100 per centimetre becomes 100 * 2.54 = 254 dpi.
  Put32(res, 150 << 16);
  Put16(res, 1);
  Put16(res, 1);
  Put32(res, 100 << 16);
  Put16(res, 2);
  Put16(res, 2);
  TPsdLayout layout = Doc(5, 3, 1, {Plane8(0)});
  layout.Resources = Resource(1005, res);
  // A non-empty layer section must be skipped by its length before the merged image is read.
  layout.Layers = {1, 2, 3, 4};
  const std::vector<uint8_t> file = BuildPsd(layout);
  testing::TempDir dir;
  const std::string path = dir.File("doc.psd");
  testing::WriteFileBytes(path, file);
  EXPECT_TRUE(TImageIO::MeasuresWithoutDecoding(path));
  TImageIO io;
  int32_t w = 0, h = 0;
  // Measuring reports the header size and leaves the bitmap empty, as checked below.
  ASSERT_TRUE(io.MeasureFile(path, w, h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_TRUE(io.Bitmap()->IsEmpty());
  io.LoadFile(path);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  EXPECT_EQ(io.IOParams.DpiX, 150);
  EXPECT_EQ(io.IOParams.DpiY, 254);
}

TEST(PsdCodec, DamagedDocumentsFailWithAReason) {
  const std::vector<uint8_t> good = BuildPsd(Doc(5, 3, 3, {Plane8(0), Plane8(1), Plane8(2)}, 1));
  // Every cut of the file fails cleanly.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TImageIO io;
    TBufferStream in(good.data(), static_cast<int64_t>(cut));
    io.LoadStreamPSD(in);
    EXPECT_TRUE(io.Aborted);
    EXPECT_FALSE(io.AbortReason.empty());
  }
  // This copies the good file and overwrites the bytes starting at offset at; the patch must fit
  // inside the file.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // The header is 26 bytes, followed by 4-byte lengths of the empty colour-mode, resource and
  // layer sections, so the compression word sits at offset 38.
  const size_t compression_at = 26 + 3 * 4;  // header, then three empty sections
  // In the header, offset 4 is the version, 12 the channel count, 14 the height, 18 the width, 22
  // the depth and 24 the mode. 0x7530 is 30000, and {0, 1, 0, 0} is a height of 65536. Offset 40
  // is the first PackBits row count.
  const Case cases[] = {
      {"huge-claimed-size", with(14, {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30}), "PSD file too short for 30000 x 30000 pixels"},
      {"beyond-largest-size", with(14, {0, 1, 0, 0, 0, 0, 0, 5}), "image size 5 x 65536 impossible"},
      {"version-3", with(4, {0, 3}), "PSD version 3 unknown"},
      {"no-channels", with(12, {0, 0}), "0 channels impossible"},
      {"lab", with(24, {0, 9}), "Lab documents not supported"},
      {"32-bit", with(22, {0, 32}), "32-bit RGB documents not supported"},
      {"zip", with(compression_at, {0, 2}), "ZIP-compressed merged image not supported"},
      {"row-count-past-end", with(compression_at + 2, {0xFF, 0xFF}), "truncated at row 0"},
      {"cmyk-with-three-channels", with(24, {0, 4}), "3 channels too few for the colour mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    TBufferStream in(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    // The PSD reader is called directly, so detection cannot reject the damaged bytes first.
    io.LoadStreamPSD(in);
    EXPECT_TRUE(io.Aborted);
    EXPECT_EQ(io.AbortReason, c.reason);
  }
}

TEST(PsdCodec, PackBitsRowsThatRunShortOrLongStillFillTheRow) {
  // Row 0 packs 3 bytes of 5, row 1 packs 7: the short row ends in zeros,
  // the long one is cut; neither disturbs the next row.
  std::vector<uint8_t> f = BuildPsd(Doc(5, 3, 1, {Plane8(0)}));
  // This drops the raw file's compression word and its 15 pixel bytes, so the tail can be
  // rewritten as PackBits.
  f.erase(f.end() - 15 - 2, f.end());
  Put16(f, 1);
  // Each row count includes the literal's header byte: 1 + 3, 1 + 7 and 1 + 5.
  for (uint32_t n : {4u, 8u, 6u}) Put16(f, n);
  f.insert(f.end(), {2, 9, 8, 7});                 // literal of three
  f.insert(f.end(), {6, 1, 2, 3, 4, 5, 6, 7});     // literal of seven
  f.insert(f.end(), {4, 11, 12, 13, 14, 15});      // literal of five
  TImageIO io;
  Load(io, f);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  // Row 0 is padded with zeros after its three bytes, and row 1 keeps only its first five. Row 2
  // still starts where the counts place it.
  const uint8_t expect[3][5] = {{9, 8, 7, 0, 0}, {1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}};
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(io.Bitmap()->PixelByte(x, y), expect[y][x]) << x << "," << y;
}

}  // namespace
}  // namespace tessaly
