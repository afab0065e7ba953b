// Tessaly tests: camera raw files (DNG built here) develop with the
// camera's white balance and orientation, measure without developing, fail
// cleanly when damaged, and match dcraw_emu's development.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codecs/raw/raw_codec.h"
#include "codecs/raw_test_util.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;
using namespace testing_raw;

// A grey card on the left half, pure red on the right; a white block marks
// the top-left corner so a turn shows.
TDngShot MarkedScene(int orientation) {
  TDngShot shot;
  shot.orientation = orientation;
  shot.scene = [](int x, int y, double rgb[3]) {
    if (x < 8 && y < 8) {
      rgb[0] = rgb[1] = rgb[2] = 0.9;
    } else if (x < 32) {
      rgb[0] = rgb[1] = rgb[2] = 0.25;
    } else {
      rgb[0] = 0.5, rgb[1] = 0.02, rgb[2] = 0.02;
    }
  };
  return shot;
}

int Brightness(TRGB p) { return (p.r + p.g + p.b) / 3; }

class RawRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const TDngShot& shot) {
    testing::WriteFileBytes(dir.File(name), MakeDng(shot));
    return dir.File(name);
  }
  TempDir dir;
};

TEST_F(RawRead, CameraWhiteBalanceMakesTheGreyCardGrey) {
  TImageHolder h;
  h.IO().LoadFile(Write("card.dng", MarkedScene(1)));
  ASSERT_FALSE(h.IO().Aborted) << h.IO().AbortReason;
  ASSERT_EQ(h.Bitmap().PixelFormat(), im24RGB);
  EXPECT_EQ(h.Bitmap().Width(), 64);
  EXPECT_EQ(h.Bitmap().Height(), 48);
  EXPECT_EQ(h.IO().IOParams.FileType, ftRAW);
  // The sensor recorded the card with red at half and blue at 0.8 of green;
  // the camera's balance undoes that.
  const TRGB card = h.Bitmap().PixelAsRGB(20, 30);
  EXPECT_LE(std::abs(card.r - card.g), 4) << int(card.r) << " " << int(card.g) << " " << int(card.b);
  EXPECT_LE(std::abs(card.b - card.g), 4);
  EXPECT_GT(card.g, 60);
  const TRGB red = h.Bitmap().PixelAsRGB(50, 30);
  EXPECT_GT(red.r, 2 * red.g);
  EXPECT_GT(red.r, 2 * red.b);
}

TEST_F(RawRead, OrientationTurnsThePhotoAndMeasuringAgrees) {
  struct Case {
    int orientation;
    int width, height;
    int mark_x, mark_y;  // where the top-left white block lands
  };
  const Case cases[] = {{1, 64, 48, 2, 2}, {3, 64, 48, 61, 45}, {6, 48, 64, 45, 2}, {8, 48, 64, 2, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = Write("turn.dng", MarkedScene(c.orientation));
    TImageHolder h;
    ASSERT_TRUE(h.Bitmap().Allocate(3, 3, im8g));
    int32_t w = 0, ht = 0;
    ASSERT_TRUE(TImageIO::MeasuresWithoutDecoding(path));
    ASSERT_TRUE(h.IO().MeasureFile(path, w, ht)) << h.IO().AbortReason;
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(ht, c.height);
    EXPECT_EQ(h.Bitmap().Width(), 3);  // measuring developed nothing
    h.IO().LoadFile(path);
    ASSERT_FALSE(h.IO().Aborted) << h.IO().AbortReason;
    EXPECT_EQ(h.Bitmap().Width(), c.width);
    EXPECT_EQ(h.Bitmap().Height(), c.height);
    EXPECT_GT(Brightness(h.Bitmap().PixelAsRGB(c.mark_x, c.mark_y)), 200);
    EXPECT_LT(Brightness(h.Bitmap().PixelAsRGB(c.width / 2, c.height / 2)), 200);
  }
}

TEST_F(RawRead, DamagedFilesFailWithAReason) {
  const std::vector<uint8_t> good = MakeDng(MarkedScene(1));
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.emplace_back("empty", std::vector<uint8_t>());
  cases.emplace_back("random bytes", std::vector<uint8_t>(5000, 0x5A));
  cases.emplace_back("header only", std::vector<uint8_t>(good.begin(), good.begin() + 8));
  // The directory sits behind the pixels: cutting the file loses it.
  cases.emplace_back("cut", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  // Width 60000 x height 48 of 16-bit samples from a 6 KB strip.
  std::vector<uint8_t> lying = good;
  const uint32_t ifd = lying[4] | lying[5] << 8 | lying[6] << 16;
  for (uint32_t e = ifd + 2; e + 12 <= lying.size(); e += 12)
    if (lying[e] == 0x00 && lying[e + 1] == 0x01) {  // tag 256
      lying[e + 8] = 0x60, lying[e + 9] = 0xEA;
      break;
    }
  cases.emplace_back("lying width", lying);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    testing::WriteFileBytes(dir.File("bad.dng"), bytes);
    TImageHolder h;
    h.IO().LoadFile(dir.File("bad.dng"));
    EXPECT_TRUE(h.IO().Aborted);
    EXPECT_FALSE(h.IO().AbortReason.empty());
  }
}

TEST_F(RawRead, DngIsRawOnlyByItsNameAndTiffStaysTiff) {
  const std::string dng = Write("photo.dng", MarkedScene(1));
  EXPECT_EQ(DetectFileFormat(dng, true), ftRAW);
  for (const char* ext : {"ARW", "RW2", "NEF", "NRW", "DNG", "CR2"}) {
    const TImFileFormatInfo* row = FindFormatByExtension(ext);
    ASSERT_NE(row, nullptr) << ext;
    EXPECT_EQ(row->FileType, ftRAW) << ext;
  }
  TImageHolder tiff;
  ASSERT_TRUE(tiff.Bitmap().Allocate(20, 10, im24RGB));
  tiff.IO().SaveFile(dir.File("plain.tif"));
  EXPECT_EQ(DetectFileFormat(dir.File("plain.tif"), true), ftTIFF);
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(dir.File("plain.tif"));
  TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(DetectStreamFormat(stream), ftTIFF);
}

TEST_F(RawRead, DevelopsAsDcrawEmuDoes) {
  ASSERT_TRUE(testing::HaveProgram("dcraw_emu")) << "dcraw_emu missing: run scripts/deps.sh";
  TDngShot shot = MarkedScene(6);
  shot.scene = [](int x, int y, double rgb[3]) {
    rgb[0] = 0.1 + 0.8 * x / 64.0, rgb[1] = 0.1 + 0.6 * y / 48.0, rgb[2] = 0.5 - 0.3 * x / 64.0;
  };
  const std::string path = Write("ramp.dng", shot);
  // -w: the camera's white balance; the rest are dcraw_emu's defaults
  // (sRGB, 8 bits, turned by the file): a portable pixmap beside the file.
  ASSERT_EQ(testing::RunCommand("dcraw_emu -w " + path + " > /dev/null 2>&1"), 0);
  TImageHolder theirs, ours;
  theirs.IO().LoadFile(path + ".ppm");
  ASSERT_FALSE(theirs.IO().Aborted) << theirs.IO().AbortReason;
  ours.IO().LoadFile(path);
  ASSERT_FALSE(ours.IO().Aborted) << ours.IO().AbortReason;
  ASSERT_EQ(ours.Bitmap().Width(), theirs.Bitmap().Width());
  ASSERT_EQ(ours.Bitmap().Height(), theirs.Bitmap().Height());
  int worst = 0;
  for (int y = 0; y < ours.Bitmap().Height(); ++y)
    for (int x = 0; x < ours.Bitmap().Width(); ++x) {
      const TRGB a = ours.Bitmap().PixelAsRGB(x, y), b = theirs.Bitmap().PixelAsRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace tessaly
