// Tessaly tests: TIFF files made by libtiff's tools, ImageMagick and Pillow
// load with the pixels ImageMagick decodes.
#include <gtest/gtest.h>

#include "tiff_test_util.h"

namespace tessaly {
namespace {

using namespace testing_tiff;
using ::tessaly::testing::RunCommand;
using ::tessaly::testing::TempDir;

// One peer-written file: how to make it, and how it is judged against ImageMagick's decoding.
struct PeerCase {
  const char* name;
  // The words OUT, SRC, GREY, BW and PY are replaced textually in Run before the command is
  // executed.
  std::string command;  // makes OUT; SRC is the RGB source, GREY a grey one
  // The largest per-sample difference allowed between our pixels and the reference pixels.
  int tolerance = 0;
  // When set, the alpha planes are decoded too and must match exactly.
  bool alpha = false;
  bool via_libtiff = false;  // judge: tiff2rgba's RGBA rendering (read by ImageMagick)
};

// Each test gets its own temporary directory holding the shared sources made in SetUp.
class TiffReadPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // python3 is checked at its full path because PY expands to exactly that path.
    for (const char* p : {"convert", "tiffcp", "/usr/bin/python3"})
      ASSERT_TRUE(::tessaly::testing::HaveProgram(p)) << p << " is needed (scripts/deps.sh installs it)";
    // 37x23 is deliberately uneven: 16-pixel tiles leave a 5-column and a 7-row partial tile (37 =
    // 2*16 + 5, 23 = 16 + 7), and strip heights such as 5 or 7 leave a short last strip.
    WriteTestPpm(dir_.File("src.ppm"), 37, 23);
    // Three uncompressed sources for the cases: src.tif in RGB, grey.tif in grey and bw.tif in
    // 1-bit bilevel.
    ASSERT_EQ(RunCommand("cd " + dir_.Path() + " && convert src.ppm -compress none src.tif && convert src.ppm "
                         "-colorspace gray -compress none grey.tif && convert src.ppm -depth 1 -type bilevel -threshold 50% "
                         "-compress none bw.tif"), 0);
  }

  void Run(const std::vector<PeerCase>& cases) {
    for (const PeerCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::string cmd = c.command;
      auto replace = [&](const std::string& key, const std::string& value) {
        // Replaces every occurrence of the key by searching again from the start after each
        // replacement.
        for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
      };
      const std::string out = dir_.File(std::string(c.name) + ".tif");
      replace("OUT", out);
      replace("SRC", dir_.File("src.tif"));
      replace("GREY", dir_.File("grey.tif"));
      replace("BW", dir_.File("bw.tif"));
      replace("PY", "/usr/bin/python3 -c");
      // Commands run inside the temporary directory so relative names such as src.ppm resolve, and
      // their stderr is discarded.
      ASSERT_EQ(RunCommand("cd " + dir_.Path() + " && " + cmd + " 2>/dev/null"), 0) << cmd;
      Raster theirs, ours;
      std::string judged = out;
      // For libtiff-judged cases, tiff2rgba writes an uncompressed RGBA rendering. ImageMagick
      // decodes that rendering as the reference, while our reader still decodes the original file.
      if (c.via_libtiff) {
        judged = out + ".rgba.tif";
        ASSERT_EQ(RunCommand("tiff2rgba -c none " + out + " " + judged), 0);
      }
      ASSERT_TRUE(MagickDecode(judged, theirs, c.alpha));
      ASSERT_TRUE(OurDecode(out, ours)) << "our reader failed";
      EXPECT_LE(MaxDifference(ours, theirs), c.tolerance);
      EXPECT_GE(MaxDifference(ours, theirs), 0);
      if (c.alpha) {
        // The sizes are compared first so a mismatch reports plainly before the element
        // comparison.
        ASSERT_EQ(ours.alpha.size(), theirs.alpha.size());
        EXPECT_EQ(ours.alpha, theirs.alpha);
      }
    }
  }

  TempDir dir_;
};

TEST_F(TiffReadPeers, LibtiffLayoutsAndCompressions) {
  // Option meanings: "lzw:2" and "zip:2" add the horizontal predictor; -r sets rows per strip (-r
  // 5 on 23 rows gives four strips of 5 and one of 3); -t with -w and -l makes tiles. -p separate
  // stores planes apart, -B writes big-endian and -f lsb2msb reverses bit fill order. JPEG cases
  // allow larger differences because decoders differ in rounding.
  Run({
      {"none", "tiffcp -c none SRC OUT"},
      {"lzw", "tiffcp -c lzw SRC OUT"},
      {"lzw-predictor", "tiffcp -c lzw:2 SRC OUT"},
      {"packbits", "tiffcp -c packbits SRC OUT"},
      {"zip", "tiffcp -c zip SRC OUT"},
      {"zip-predictor", "tiffcp -c zip:2 SRC OUT"},
      {"odd-strips", "tiffcp -c lzw -r 5 SRC OUT"},
      {"one-row-strips", "tiffcp -c packbits -r 1 SRC OUT"},
      {"tiles", "tiffcp -c lzw:2 -t -w 16 -l 16 SRC OUT"},
      {"tiles-none", "tiffcp -c none -t -w 32 -l 16 SRC OUT"},
      {"planar", "tiffcp -c none -p separate SRC OUT"},
      {"planar-tiles", "tiffcp -c lzw:2 -p separate -t -w 16 -l 16 SRC OUT"},
      {"planar-lzw", "tiffcp -c lzw:2 -p separate -r 7 SRC OUT"},
      {"big-endian", "tiffcp -B -c none SRC OUT"},
      {"big-endian-lzw", "tiffcp -B -c lzw:2 SRC OUT"},
      {"lsb-fill-order", "tiffcp -f lsb2msb -c none SRC OUT"},
      {"grey-lzw", "tiffcp -c lzw:2 GREY OUT"},
      {"grey-big-endian-tiles", "tiffcp -B -c zip -t -w 16 -l 16 GREY OUT"},
      {"bilevel-tiles", "tiffcp -c packbits -t -w 16 -l 16 BW OUT"},
      {"jpeg", "tiffcp -c jpeg:90 -r 16 SRC OUT", 12},
      {"jpeg-tiles", "tiffcp -c jpeg:90 -t -w 16 -l 16 SRC OUT", 12},
      {"jpeg-grey", "tiffcp -c jpeg:90 GREY OUT", 6},
  });
}

// 16-bit samples and colour maps become 8 bits by their high byte here and by
// rounding in ImageMagick: a difference of 1 is allowed for them.
TEST_F(TiffReadPeers, LibtiffFaxCompressions) {
  // Group 3 and Group 4 fax data from the bilevel source must decode exactly; the cases vary
  // strips, bit fill order and byte order.
  Run({
      {"g3", "tiffcp -c g3 BW OUT"},
      {"g3-2d", "tiffcp -c g3:2d BW OUT"},
      {"g4", "tiffcp -c g4 BW OUT"},
      {"g4-strips", "tiffcp -c g4 -r 5 BW OUT"},
      {"g3-lsb-first", "tiffcp -c g3:2d -f lsb2msb BW OUT"},
      {"g4-big-endian", "tiffcp -B -c g4 BW OUT"},
  });
}

// Bilevel CCITT data marked RGB is read as WhiteIsZero, the fax convention:
// as the same file marked WhiteIsZero reads in ImageMagick.
TEST_F(TiffReadPeers, CcittMarkedRgbReadsAsWhiteIsZero) {
  // The file is compressed with Group 4 and its tag 262 (photometric) is set to 0, WhiteIsZero, so
  // that ImageMagick decodes the reference.
  const std::string file = dir_.File("marked.tif");
  ASSERT_EQ(RunCommand("tiffcp -c g4 " + dir_.File("bw.tif") + " " + file + " && tiffset -s 262 0 " + file), 0);
  Raster theirs, ours;
  ASSERT_TRUE(MagickDecode(file, theirs));
  // The same file is then marked RGB (2) for our reader, which must produce exactly the same
  // pixels.
  ASSERT_EQ(RunCommand("tiffset -s 262 2 " + file), 0);
  ASSERT_TRUE(OurDecode(file, ours));
  EXPECT_EQ(MaxDifference(ours, theirs), 0);
}

TEST_F(TiffReadPeers, ImageMagickSampleLayouts) {
  // Bit depths of 2, 4, 10, 12 and 16, grey and RGB, both byte orders, bilevel in both polarities,
  // palettes of 1 to 8 bits, and alpha made with -fx as a gradient across columns (i/w) or rows
  // (j/h).
  Run({
      {"rgb16", "convert src.ppm -depth 16 -compress lzw OUT", 1},
      {"rgb12", "convert src.ppm -depth 12 -compress lzw OUT", 1},
      {"rgb4", "convert src.ppm -depth 4 OUT", 1},
      {"rgb2", "convert src.ppm -depth 2 OUT", 1},
      {"grey10", "convert src.ppm -colorspace gray -depth 10 OUT", 1},
      {"grey12-big-endian", "convert src.ppm -colorspace gray -depth 12 -endian MSB -compress zip OUT", 1},
      {"rgb16-big-endian", "convert src.ppm -depth 16 -endian MSB -compress none OUT", 1},
      {"grey8", "convert src.ppm -colorspace gray -depth 8 OUT"},
      {"grey16", "convert src.ppm -colorspace gray -depth 16 -compress zip OUT", 1},
      {"grey4", "convert src.ppm -colorspace gray -depth 4 OUT"},
      {"grey2", "convert src.ppm -colorspace gray -depth 2 OUT"},
      {"bilevel", "convert src.ppm -depth 1 -type bilevel -threshold 50% OUT"},
      {"bilevel-white-is-zero", "convert src.ppm -depth 1 -type bilevel -threshold 50% -define tiff:photometric=min-is-white OUT"},
      {"palette8", "convert src.ppm -colors 200 -type palette OUT", 1},
      {"palette4", "convert src.ppm -colors 12 -type palette -depth 4 OUT", 1},
      {"palette1", "convert src.ppm -colors 2 -type palette -depth 1 OUT"},
      {"rgba", "convert src.ppm -alpha set -channel A -fx 'i/w' -compress lzw OUT", 1, true},
      {"grey-alpha", "convert src.ppm -colorspace gray -alpha set -channel A -fx 'j/h' OUT", 1, true},
  });
}

// Uncompressed YCbCr with its chroma in blocks, made by a small script:
// libtiff's own RGBA rendering converts it as we do, within rounding
// (ImageMagick reads subsampled blocks its own way).
TEST_F(TiffReadPeers, SubsampledYCbCr) {
  // The YCbCr generator script sits beside the test data folder; its arguments after OUT are the
  // horizontal and vertical subsampling factors.
  const std::string script = std::string(TESSALY_TEST_DATA) + "/../codecs/make_ycbcr_tiff.py";
  // Every case sets via_libtiff with a tolerance of 2, so libtiff's RGBA rendering is the
  // reference.
  Run({
      {"ycbcr-1x1", "/usr/bin/python3 " + script + " OUT 1 1", 2, false, true},
      {"ycbcr-2x1", "/usr/bin/python3 " + script + " OUT 2 1", 2, false, true},
      {"ycbcr-2x2", "/usr/bin/python3 " + script + " OUT 2 2", 2, false, true},
      {"ycbcr-4x2", "/usr/bin/python3 " + script + " OUT 4 2", 2, false, true},
  });
}

TEST_F(TiffReadPeers, PillowModes) {
  // Prefix shared by the Pillow scripts; each is passed to "python3 -c" in double quotes, and OUT
  // sits inside single-quoted Python strings, so the output path must contain no quotes.
  const std::string open = "from PIL import Image; im = Image.open('src.ppm'); ";
  Run({
      {"pil-rgb-lzw", "PY \"" + open + "im.save('OUT', compression='tiff_lzw')\""},
      {"pil-rgb-deflate", "PY \"" + open + "im.save('OUT', compression='tiff_adobe_deflate')\""},
      {"pil-rgb-packbits", "PY \"" + open + "im.save('OUT', compression='packbits')\""},
      {"pil-grey", "PY \"" + open + "im.convert('L').save('OUT')\""},
      {"pil-bilevel", "PY \"" + open + "im.convert('1').save('OUT')\""},
      {"pil-palette", "PY \"" + open + "im.convert('P', palette=Image.ADAPTIVE, colors=50).save('OUT')\"", 1},
      {"pil-grey16", "PY \"" + open + "im.convert('L').convert('I;16').save('OUT')\""},
      {"pil-ycbcr", "PY \"" + open + "im.convert('YCbCr').save('OUT')\"", 2},
      {"pil-rgba", "PY \"" + open + "im.putalpha(Image.linear_gradient('L').resize(im.size)); im.save('OUT')\"", 0,
       true},
  });
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// TiffGetTile reads one tile alone: the tile's size and its pixels.
TEST(TiffReadTiles, OneTileAlone) {
  ::tessaly::testing::TempDir dir;
  // 37x23 with 16x16 tiles gives 3 tiles across (ceil(37/16)) and 2 down.
  testing_tiff::WriteTestPpm(dir.File("src.ppm"), 37, 23);
  const std::string file = dir.File("tiles.tif");
  ASSERT_EQ(::tessaly::testing::RunCommand("cd " + dir.Path() + " && convert src.ppm -compress none src.tif && tiffcp -c lzw -t -w 16 -l 16 src.tif " + file), 0);
  TImageIO whole;
  whole.LoadFileTIFF(file);
  ASSERT_FALSE(whole.Aborted);
  TImageIO one;
  // Tiles are counted across each row first: 4 / 3 = row 1 and 4 % 3 = column 1, both 0-based, so
  // the tile starts at pixel (16, 16). The second row of tiles holds 23 - 16 = 7 image rows.
  one.IOParams.TiffGetTile = 4;  // second row of tiles, second column (3 tiles across)
  one.LoadFileTIFF(file);
  ASSERT_FALSE(one.Aborted) << one.AbortReason;
  ASSERT_EQ(one.Bitmap()->Width(), 16);
  ASSERT_EQ(one.Bitmap()->Height(), 16);
  // The image ends 7 rows into this tile; the rest is the tile's padding.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(one.Bitmap()->PixelRGB(x, y), whole.Bitmap()->PixelRGB(16 + x, 16 + y));
}

}  // namespace
}  // namespace tessaly
