// Tessaly tests: the PNG reader on files of other programs, crafted files
// and damaged ones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codecs/png/png_codec.h"
#include "codecs/png_test_util.h"

namespace tessaly {
namespace {

using namespace tessaly::testing_png;

// Pillow writes the fixtures named pil-* into the directory given as its first argument, all
// 23x17. Alpha is 255 except where (x + y) is a multiple of 5, so every RGBA-derived file has some
// pixels that are not opaque. The 16-bit grey file multiplies each level by 256 and adds 77, so
// its low bytes are not zero. The two-entry palette file is saved once plain and once with entry 0
// transparent.
const char* const kFixtureScript = R"PY(
import sys
from PIL import Image
d = sys.argv[1]
w, h = 23, 17
im = Image.new('RGBA', (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        px[x, y] = (x * 11 % 256, y * 15 % 256, (x * y * 7) % 256, 255 if (x + y) % 5 else (x * 40) % 256)
im.save(d + '/pil-rgba8.png')
im.convert('RGB').save(d + '/pil-rgb8.png')
im.convert('LA').save(d + '/pil-la8.png')
im.convert('L').save(d + '/pil-l8.png')
im.convert('L').point(lambda v: 255 if v > 100 else 0).convert('1').save(d + '/pil-1.png')
im.convert('L').convert('I').point(lambda v: v * 256 + 77).convert('I;16').save(d + '/pil-i16.png')
im.convert('RGB').quantize(200).save(d + '/pil-pal8.png')
p = im.convert('RGB').quantize(150)
p.save(d + '/pil-pal8-trns.png', transparency=bytes((i * 37) % 256 for i in range(150)))
two = Image.new('P', (w, h))
two.putpalette([200, 30, 40, 10, 60, 220])
two.putdata([int((x * 3 + y) % 7 < 3) for y in range(h) for x in range(w)])
two.save(d + '/pil-pal1.png', bits=1)
two.save(d + '/pil-pal1-trns.png', bits=1, transparency=0)
im.convert('RGB').quantize(16).save(d + '/pil-pal4.png', bits=4)
)PY";

// One peer file and what its IHDR and our decoded result must show. Source and Coder sit last with
// defaults, so only cases derived from a file other than the RGBA one, or needing a forced coder,
// have to set them.
struct TPeerCase {
  const char* Name;
  const char* MagickCommand;  // empty: written by the script; else the arguments of convert
  int BitDepth, ColorType, Interlace;
  TImPixelLayout Format;
  bool HasAlpha;
  const char* Source = "pil-rgba8";  // what convert starts from
  const char* Coder = "";            // a coder prefix for the output name
};

// ---------------------------------------------------------------- reading

TEST(PngRead, FilesOfOtherProgramsDecodeAsTheyDo) {
  // A missing peer fails the test rather than skipping it, so a machine without the tools cannot
  // pass silently.
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  const std::string script = dir.File("make.py");
  // The ofstream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before Python runs it.
  std::ofstream(script) << kFixtureScript;
  ASSERT_EQ(RunCommand(std::string(kPython) + " " + script + " " + dir.Path()), 0);

  // The ImageMagick cases all start from a Pillow file, so their rows must stay after the Pillow
  // ones, whose script has already run. Only 1-bit grey is expected to keep its own format (im1g).
  // Every other depth and colour type decodes to 24-bit RGB, with alpha in a separate mask.
  const TPeerCase cases[] = {
      {"pil-rgba8", "", 8, 6, 0, im24RGB, true},
      {"pil-rgb8", "", 8, 2, 0, im24RGB, false},
      {"pil-la8", "", 8, 4, 0, im24RGB, true},
      {"pil-l8", "", 8, 0, 0, im24RGB, false},
      {"pil-1", "", 1, 0, 0, im1g, false},
      {"pil-i16", "", 16, 0, 0, im24RGB, false},
      {"pil-pal8", "", 8, 3, 0, im24RGB, false},
      {"pil-pal8-trns", "", 8, 3, 0, im24RGB, true},
      {"pil-pal1", "", 1, 3, 0, im24RGB, false},
      {"pil-pal1-trns", "", 1, 3, 0, im24RGB, true},
      {"pil-pal4", "", 4, 3, 0, im24RGB, false},
      {"im-grey2", "-alpha off -colorspace gray -define png:bit-depth=2 -define png:color-type=0", 2, 0, 0, im24RGB, false},
      {"im-grey4", "-alpha off -colorspace gray -define png:bit-depth=4 -define png:color-type=0", 4, 0, 0, im24RGB, false},
      {"im-grey16", "-alpha off -colorspace gray -depth 16 -evaluate multiply 0.99 -define png:bit-depth=16 -define png:color-type=0", 16, 0, 0, im24RGB, false},
      {"im-greyalpha16", "-colorspace gray -depth 16 -evaluate multiply 0.99 -define png:bit-depth=16 -define png:color-type=4", 16, 4, 0, im24RGB, true},
      {"im-rgb16", "-alpha off -depth 16 -evaluate multiply 0.99 -define png:bit-depth=16 -define png:color-type=2", 16, 2, 0, im24RGB, false},
      {"im-rgba16", "-depth 16 -evaluate multiply 0.99 -define png:bit-depth=16 -define png:color-type=6", 16, 6, 0, im24RGB, true},
      {"im-rgb8-interlaced", "-alpha off -interlace PNG -define png:color-type=2", 8, 2, 1, im24RGB, false},
      {"im-rgba8-interlaced", "-interlace PNG -define png:color-type=6", 8, 6, 1, im24RGB, true},
      {"im-rgba16-interlaced", "-interlace PNG -depth 16 -evaluate multiply 0.99 -define png:bit-depth=16 -define png:color-type=6", 16, 6, 1, im24RGB, true},
      {"im-greyalpha8-interlaced", "-interlace PNG -colorspace gray -define png:color-type=4", 8, 4, 1, im24RGB,
       true},
      {"im-pal8-interlaced", "-interlace PNG -alpha off -colors 40 -define png:color-type=3 -define png:bit-depth=8",
       8, 3, 1, im24RGB, false},
      {"im-grey1-interlaced",
       "-alpha off -interlace PNG -colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0", 1, 0, 1,
       im1g, false},
      {"im-pal1-interlaced",
       "-interlace PNG -define png:bit-depth=1 -define png:color-type=3", 1, 3, 1, im24RGB, false, "pil-pal1", "PNG8:"},
  };
  for (const TPeerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(std::string(c.Name) + ".png");
    // An empty command means the script already wrote the file. Otherwise convert builds it from
    // Source, and a Coder prefix such as PNG8: forces its output coder.
    if (*c.MagickCommand != '\0') {
      ASSERT_EQ(RunCommand("convert '" + dir.File(std::string(c.Source) + ".png") + "' " + c.MagickCommand + " " + c.Coder + "'" + path + "'"), 0);
    }
    const auto bytes = ReadFileBytes(path);
    // The IHDR is checked first, so a peer that silently wrote another depth, colour type or
    // interlace fails here and not in the pixel comparison.
    const THeaderFields header = HeaderOf(bytes);
    ASSERT_EQ(header.BitDepth, c.BitDepth);
    ASSERT_EQ(header.ColorType, c.ColorType);
    ASSERT_EQ(header.Interlace, c.Interlace);

    const auto loaded = Load(bytes);
    ASSERT_FALSE(loaded->Aborted);
    EXPECT_EQ(loaded->Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(loaded->Mask != nullptr, c.HasAlpha);
    if (loaded->Mask != nullptr) {
      // No alpha fixture is fully opaque, so a mask that came back full would mean the
      // transparency was lost.
      EXPECT_FALSE(loaded->Mask->Full());
    }
    EXPECT_EQ(loaded->Params.BitsPerSample, c.BitDepth);
    EXPECT_EQ(loaded->Params.PngInterlaced, c.Interlace != 0);
    // Indexed by PNG colour type: 0 grey gives 1 sample, 2 RGB gives 3, 3 palette gives 1, 4
    // grey+alpha gives 2 and 6 RGBA gives 4. Types 1 and 5 do not exist and hold 0.
    const int samples[] = {1, 0, 3, 1, 2, 0, 4};
    EXPECT_EQ(loaded->Params.SamplesPerPixel, samples[c.ColorType]);
    EXPECT_EQ(loaded->Params.Width, 23);
    EXPECT_EQ(loaded->Params.Height, 17);
    const auto ours = RGBAOf(loaded->Bitmap, loaded->Mask.get());
    EXPECT_EQ(ours, MagickRGBA(dir, path));
    // Pillow is compared only up to 8 bits, while ImageMagick is the reference for 16-bit files as
    // well.
    if (c.BitDepth <= 8) {
      EXPECT_EQ(ours, PillowRGBA(dir, path));
    }
    if (c.ColorType == 3) {
      ASSERT_GT(loaded->Params.ColorMapCount, 0);
      EXPECT_EQ(loaded->Params.ColorMapCount, static_cast<int>(loaded->Params.ColorMap.size()));
    }
  }
}

// Palettes of any colours at every depth, and transparency tables of several
// levels, shorter than the palette (the rest opaque): crafted files that
// ImageMagick and Pillow decode, and we must decode the same.
TEST(PngRead, PalettesAndTransparencyAsPeersDecode) {
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  auto palette = [](int count) {
    std::vector<uint8_t> p;
    // The uint8_t casts wrap, so for example entry 5 has red 5 * 53 + 7 = 272, stored as 16, and
    // blue 75.
    for (int i = 0; i < count; ++i) p.insert(p.end(), {uint8_t(i * 53 + 7), uint8_t(250 - i * 15), uint8_t(i * i * 3)});
    return p;
  };
  // Rows of packed indices: every index of the palette appears.
  auto packed = [](int width, int height, int depth, int count) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < height; ++y) {
      // A row takes (width * depth + 7) / 8 bytes. Width 11 at depth 1 gives 2 bytes, at depth 4
      // gives 6, at depth 8 gives 11.
      std::vector<uint8_t> row(static_cast<size_t>((width * depth + 7) / 8), 0);
      for (int x = 0; x < width; ++x) {
        const int index = (x + 3 * y) % count;
        // Samples pack from the high bit down. At depth 2, x = 1 goes to byte 0 with shift 8 - 2 -
        // 2 = 4. At depth 1, x = 9 goes to byte 1 with shift 8 - 1 - 1 = 6.
        row[static_cast<size_t>(x * depth / 8)] |= static_cast<uint8_t>(index << (8 - depth - (x * depth) % 8));
      }
      rows.push_back(row);
    }
    return rows;
  };
  struct Case {
    const char* Name;
    int Depth, Type, Count;  // Count: palette entries (or grey levels used)
    std::vector<TChunk> Extra;
    bool HasAlpha;
    bool Pillow = true;  // Pillow 9 compares a grey tRNS level after widening the samples
  };
  // Each transparency table that is shorter than its palette leaves the later entries opaque.
  // pal1-one-entry has a 1-bit image whose only index is 0. grey2-trns marks grey level 2 of a
  // 2-bit image as transparent.
  const Case cases[] = {
      {"pal1-colours", 1, 3, 2, {{"PLTE", palette(2)}}, false},
      {"pal1-one-entry", 1, 3, 1, {{"PLTE", palette(1)}}, false},
      {"pal1-trns-levels", 1, 3, 2, {{"PLTE", palette(2)}, {"tRNS", {100, 200}}}, true},
      {"pal2", 2, 3, 4, {{"PLTE", palette(4)}}, false},
      {"pal2-trns-short", 2, 3, 4, {{"PLTE", palette(4)}, {"tRNS", {0, 128}}}, true},
      {"pal4-trns-levels", 4, 3, 16, {{"PLTE", palette(16)}, {"tRNS", {0, 30, 60, 90, 250}}}, true},
      {"pal8-trns-short", 8, 3, 10, {{"PLTE", palette(10)}, {"tRNS", {255, 17, 0}}}, true},
      {"grey2-trns", 2, 0, 4, {{"tRNS", {0, 2}}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto bytes = MakePng(11, 5, c.Depth, c.Type, packed(11, 5, c.Depth, c.Count), c.Extra);
    const std::string path = dir.File(std::string(c.Name) + ".png");
    WriteFileBytes(path, bytes);
    // pngcheck must accept each crafted file first, so a disagreement below is about decoding, not
    // about a malformed file.
    ASSERT_EQ(RunCommand("pngcheck -q '" + path + "' >/dev/null"), 0);
    const auto loaded = Load(bytes);
    ASSERT_FALSE(loaded->Aborted) << loaded->Params.Width;
    EXPECT_EQ(loaded->Mask != nullptr, c.HasAlpha);
    const auto ours = RGBAOf(loaded->Bitmap, loaded->Mask.get());
    EXPECT_EQ(ours, MagickRGBA(dir, path));
    if (c.Pillow) {
      EXPECT_EQ(ours, PillowRGBA(dir, path));
    }
  }
}

TEST(PngRead, NativeGreyKeepsItsDepth) {
  std::vector<std::vector<uint8_t>> rows8 = {{0, 100, 255}, {7, 8, 9}};
  // The second argument to Load asks for the file's own layout, so an 8-bit grey file stays one
  // byte per pixel.
  auto loaded = Load(MakePng(3, 2, 8, 0, rows8), true);
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), im8g);
  EXPECT_EQ(loaded->Bitmap.ScanLine(0)[1], 100);
  EXPECT_EQ(loaded->Bitmap.ScanLine(1)[2], 9);

  std::vector<std::vector<uint8_t>> rows16 = {{0x12, 0x34, 0xFF, 0xFE}};
  loaded = Load(MakePng(2, 1, 16, 0, rows16), true);
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), imGray16);
  EXPECT_EQ(loaded->Bitmap.PixelWord(0, 0), 0x1234);  // little-endian in memory
  EXPECT_EQ(loaded->Bitmap.PixelWord(1, 0), 0xFFFE);
  EXPECT_EQ(loaded->Params.BitsPerSample, 16);

  // Without the native switch the same file is 24-bit with the high bytes.
  loaded = Load(MakePng(2, 1, 16, 0, rows16));
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), im24RGB);
  // In 24-bit form pixel 1 fills bytes 3 to 5. Byte 5 is the high byte 0xFF of the sample 0xFFFE,
  // so only the high byte of each 16-bit sample is kept.
  EXPECT_EQ(loaded->Bitmap.ScanLine(0)[0], 0x12);
  EXPECT_EQ(loaded->Bitmap.ScanLine(0)[5], 0xFF);

  // A native palette file stays indexed, with its palette.
  const std::vector<TChunk> plte = {{"PLTE", {10, 20, 30, 40, 50, 60}}};
  loaded = Load(MakePng(2, 1, 8, 3, {{1, 0}}, plte), true);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), im8p);
  EXPECT_EQ(loaded->Bitmap.ScanLine(0)[0], 1);
  // Palette entry 1 is red 40, green 50, blue 60. The expectations here list TRGB members as blue,
  // green, red, so it reads {60, 50, 40}.
  EXPECT_EQ(loaded->Bitmap.PaletteColor(1), (TRGB{60, 50, 40}));
  EXPECT_EQ(loaded->Mask, nullptr);

  // Transparency stays with the native indices and levels as an alpha plane:
  // the table's levels, entries beyond it opaque; the transparent grey 0.
  const std::vector<TChunk> plte_trns = {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {90}}};
  const auto with_trns = MakePng(3, 1, 8, 3, {{1, 0, 2}}, plte_trns);
  loaded = Load(with_trns, true);
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), im8p);
  ASSERT_NE(loaded->Mask, nullptr);
  const auto expanded = Load(with_trns);  // the ordinary path gives the same colours and alpha
  EXPECT_EQ(RGBAOf(loaded->Bitmap, loaded->Mask.get()), RGBAOf(expanded->Bitmap, expanded->Mask.get()));
  EXPECT_EQ(loaded->Mask->GetPixel(1, 0), 90);
  EXPECT_EQ(loaded->Mask->GetPixel(2, 0), 255);
  // The samples are 0x1234, 0x0007 and 0x1235, and tRNS names 0x1234. Only pixel 0 becomes
  // transparent, so the match uses all 16 bits and not just the high byte, which 0x1235 shares.
  loaded = Load(MakePng(3, 1, 16, 0, {{0x12, 0x34, 0, 7, 0x12, 0x35}}, {{"tRNS", {0x12, 0x34}}}), true);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), imGray16);
  ASSERT_NE(loaded->Mask, nullptr);
  EXPECT_EQ(loaded->Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(loaded->Mask->GetPixel(2, 0), 255);
  loaded = Load(MakePng(2, 1, 8, 0, {{5, 6}}, {{"tRNS", {0, 6}}}), true);
  ASSERT_EQ(loaded->Bitmap.PixelFormat(), im8g);
  ASSERT_NE(loaded->Mask, nullptr);
  EXPECT_EQ(loaded->Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(loaded->Mask->GetPixel(1, 0), 0);
}

TEST(PngRead, OneBitTransparencyBecomesAlpha) {
  // White (bit set) is the transparent grey; palette entry 0 is the transparent colour.
  auto loaded = Load(MakePng(2, 1, 1, 0, {{0x80}}, {{"tRNS", {0, 1}}}));
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_NE(loaded->Mask, nullptr);
  EXPECT_EQ(RGBAOf(loaded->Bitmap, loaded->Mask.get()), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 255}));
  // The row byte 0x40 gives pixel 0 index 0 and pixel 1 index 1. The one-byte tRNS clears entry 0
  // (1, 2, 3), and entry 1 (4, 5, 6) stays opaque.
  loaded = Load(MakePng(2, 1, 1, 3, {{0x40}}, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"tRNS", {0}}}));
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_NE(loaded->Mask, nullptr);
  EXPECT_EQ(RGBAOf(loaded->Bitmap, loaded->Mask.get()), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 255}));
}

TEST(PngRead, ResolutionFromPhysicalChunk) {
  struct Case {
    std::vector<TChunk> Extra;
    int DpiX, DpiY;
  };
  auto phys = [](uint32_t x, uint32_t y, uint8_t unit) {
    std::vector<uint8_t> d(9, 0);
    for (int i = 0; i < 4; ++i) {
      d[i] = static_cast<uint8_t>(x >> (24 - 8 * i));
      d[4 + i] = static_cast<uint8_t>(y >> (24 - 8 * i));
    }
    d[8] = unit;
    return std::vector<TChunk>{{"pHYs", d}};
  };
  const Case cases[] = {
      {phys(2835, 2835, 1), 72, 72},
      {phys(11811, 3937, 1), 300, 100},
      {phys(2835, 2835, 0), 300, 300},  // an aspect ratio only
      {{}, 300, 300},
  };
  for (const Case& c : cases) {
    const auto loaded = Load(MakePng(1, 1, 8, 2, {{1, 2, 3}}, c.Extra), false, true);
    ASSERT_FALSE(loaded->Aborted);
    EXPECT_EQ(loaded->Params.DpiX, c.DpiX);
    EXPECT_EQ(loaded->Params.DpiY, c.DpiY);
  }
}

TEST(PngRead, BackgroundAtTheImagesOwnDepth) {
  struct Case {
    const char* Name;
    int Depth, Type;
    std::vector<uint8_t> Row;
    std::vector<TChunk> Extra;
    TRGB Expected;
  };
  const TRGB preset{1, 2, 3};
  const Case cases[] = {
      {"palette index", 8, 3, {0}, {{"PLTE", {1, 2, 3, 200, 100, 50}}, {"bKGD", {1}}}, TRGB{50, 100, 200}},
      {"palette index outside", 8, 3, {0}, {{"PLTE", {1, 2, 3}}, {"bKGD", {5}}}, preset},
      {"grey 8", 8, 0, {0}, {{"bKGD", {0, 200}}}, TRGB{200, 200, 200}},
      {"grey 16", 16, 0, {0, 0}, {{"bKGD", {0xAB, 0xCD}}}, TRGB{0xAB, 0xAB, 0xAB}},
      {"grey 2", 2, 0, {0}, {{"bKGD", {0, 2}}}, TRGB{170, 170, 170}},
      {"rgb 8", 8, 2, {0, 0, 0}, {{"bKGD", {0, 250, 0, 128, 0, 7}}}, TRGB{7, 128, 250}},
      {"rgb 16", 16, 2, {0, 0, 0, 0, 0, 0}, {{"bKGD", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}}, TRGB{0x9A, 0x56, 0x12}},
      {"none", 8, 2, {0, 0, 0}, {}, preset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record is built by hand so that PngBackground can be preset before ReadPngStream runs.
    // The preset is what the cases without a usable bKGD must still show.
    auto loaded = std::make_unique<TLoaded>();
    loaded->Params.PngBackground = preset;
    const auto bytes = MakePng(1, 1, c.Depth, c.Type, {c.Row}, c.Extra);
    TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TCodecProgress progress;
    progress.Aborted = &loaded->Aborted;
    ReadPngStream(stream, loaded->Bitmap, loaded->Params, false, progress, &loaded->Mask);
    EXPECT_FALSE(loaded->Aborted);
    EXPECT_EQ(loaded->Params.PngBackground, c.Expected);
  }
}

TEST(PngRead, TextChunksBeforeTheImage) {
  // The zTXt layout is the keyword, a null terminator, compression method 0, then the zlib stream.
  std::vector<uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const char* zipped_text = "packed words";
  uLongf size = 64;
  std::vector<uint8_t> packed(size);
  // compress replaces size, which started as the 64-byte capacity, with the compressed length. The
  // insert below relies on that to copy only the stream.
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(zipped_text), std::strlen(zipped_text));
  ztxt.insert(ztxt.end(), packed.begin(), packed.begin() + static_cast<long>(size));
  const std::vector<TChunk> extra = {{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'S', 'e', 'a'}}, {"zTXt", ztxt}};
  const auto loaded = Load(MakePng(1, 1, 8, 0, {{9}}, extra));
  ASSERT_FALSE(loaded->Aborted);
  EXPECT_EQ(loaded->Params.PngTextKeys, (std::vector<std::string>{"Title", "Comment"}));
  EXPECT_EQ(loaded->Params.PngTextValues, (std::vector<std::string>{"Sea", "packed words"}));
}

TEST(PngRead, DamagedFilesEndCleanly) {
  TImBitmap picture;
  MakePicture(picture, 40, 30);
  TIOParamsVals params;
  TImMask mask;
  mask.Allocate(40, 30, 8);
  mask.Fill(128);
  const auto good = Save(picture, params, &mask);
  params.PngInterlaced = true;
  const auto interlaced = Save(picture, params, &mask);

  // Every cut of the file fails, and never reads past what it has.
  for (const auto* file : {&good, &interlaced}) {
    // Cuts step by 7 from the empty file up to, but never including, the whole file, so every
    // tried length is incomplete.
    for (size_t cut = 0; cut < file->size(); cut += 7) {
      const std::vector<uint8_t> part(file->begin(), file->begin() + static_cast<long>(cut));
      EXPECT_TRUE(Load(part)->Aborted) << cut;
    }
  }
  // A flipped byte in the image data fails the checksum.
  auto corrupt = good;
  // Twenty bytes from the end lies before the 12-byte IEND chunk and the 4-byte CRC of the chunk
  // ahead of it.
  corrupt[good.size() - 20] ^= 0x55;
  EXPECT_TRUE(Load(corrupt)->Aborted);

  // Random bytes behind the signature, and random bytes alone.
  std::mt19937 random(7);
  for (int trial = 0; trial < 50; ++trial) {
    // The noise is 0 to 399 bytes long. Even trials prepend the 8-byte signature, so the reader
    // gets past the signature check before meeting garbage.
    std::vector<uint8_t> noise(static_cast<size_t>(random() % 400));
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    if (trial % 2 == 0) noise.insert(noise.begin(), good.begin(), good.begin() + 8);
    EXPECT_TRUE(Load(noise)->Aborted);
  }

  // A header that claims a picture the file cannot hold is refused before
  // anything is allocated for it.
  const auto huge = MakePng(1000000, 1000000, 8, 6, {{1, 2, 3, 4}});
  const auto lying = Load(huge);
  EXPECT_TRUE(lying->Aborted);
  EXPECT_TRUE(lying->Bitmap.IsEmpty());
  EXPECT_EQ(lying->Mask, nullptr);
  EXPECT_TRUE(Load(MakePng(1000001, 1, 8, 0, {{0}}))->Aborted);  // beyond the width limit

  // A text chunk announcing nearly 2 GB in a file of a few bytes: the library
  // only warns about the length, so its allocation must be refused for it.
  auto long_text = MakePng(1, 1, 8, 0, {{0}});
  // 33 bytes keep the 8-byte signature and the 25-byte IHDR chunk. The appended bytes then form a
  // tEXt chunk whose big-endian length starts 0x6F, followed by three data bytes and no CRC.
  long_text.resize(33);
  long_text.insert(long_text.end(), {0x6F, 0, 0, 0, 't', 'E', 'X', 't', 'a', 0, 'b'});
  EXPECT_TRUE(Load(long_text)->Aborted);
}

TEST(PngRead, ContentTest) {
  const auto png = MakePng(1, 1, 8, 0, {{0}});
  struct Case {
    std::vector<uint8_t> Bytes;
    bool Expected;
  };
  const Case cases[] = {
      {png, true},
      {{0x89, 'P', 'N', 'G'}, true},
      {{0x89, 'P', 'N'}, false},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    // The two leading bytes and SetPosition(2) check that IsPngStream looks from the current
    // position and restores it afterwards.
    stream.Write("xy", 2);
    if (!c.Bytes.empty()) stream.Write(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    stream.SetPosition(2);
    EXPECT_EQ(IsPngStream(stream), c.Expected);
    EXPECT_EQ(stream.Position(), 2);
  }
}

}  // namespace
}  // namespace tessaly
