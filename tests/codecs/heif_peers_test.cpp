// Tessaly tests: HEIC and AVIF files made by heif-enc load with the pixels
// heif-convert decodes, and our AVIF files decode in heif-convert close to
// our pixels, turned as we asked and with their EXIF block.
#include <gtest/gtest.h>

#include <string>

#include "codecs/heif_test_util.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace testing_heif;
using testing::RunCommand;
using testing::TempDir;

class HeifPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"heif-enc", "heif-convert", "exiftool", "convert"})
      ASSERT_TRUE(testing::HaveProgram(program)) << program << " missing: run scripts/deps.sh";
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  // heif-convert's decoding of a file, as a PNG read back by our PNG reader.
  void PeerDecode(const std::string& heif, TImageHolder& holder) {
    const std::string png = heif + ".png";
    ASSERT_EQ(RunCommand("heif-convert --quiet " + heif + " " + png + " > /dev/null 2>&1"), 0) << heif;
    LoadOrFail(holder, png);
  }
  TempDir dir;
};

TEST_F(HeifPeers, FilesOfHeifEncLoadAsHeifConvertShowsThem) {
  TImBitmap rgb;
  FillRamps(rgb, 61, 45);
  TImageHolder source;
  source.Bitmap().Assign(rgb);
  source.IO().SaveFile(File("rgb.png"));
  ASSERT_EQ(RunCommand("convert " + File("rgb.png") + " -alpha set -channel A -fx i/w -depth 8 PNG32:" + File("rgba.png")),
            0);
  ASSERT_EQ(RunCommand("convert " + File("rgb.png") + " -depth 16 " + File("rgb16.png")), 0);
  ASSERT_EQ(RunCommand("convert " + File("rgb.png") + " -colorspace gray -depth 8 " + File("grey.png")), 0);

  struct Case {
    const char* name;
    std::string options, input;
    bool alpha;
  };
  const std::vector<Case> cases = {
      {"rgb.heic", "-q 80", "rgb.png", false},
      {"rgba.heic", "-q 80", "rgba.png", true},
      {"deep.heic", "-q 80 -b 10", "rgb16.png", false},
      {"grey.heic", "-q 80", "grey.png", false},
      {"rgb.avif", "-A -q 80", "rgb.png", false},
      {"rgb444.avif", "-A -q 80 -p chroma=444", "rgb.png", false},
      {"lossless.avif", "-A -L -p chroma=444", "rgb.png", false},
      {"rgba.avif", "-A -q 80", "rgba.png", true},
      {"deep.avif", "-A -q 80 -b 12", "rgb16.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunCommand("heif-enc " + c.options + " -o " + File(c.name) + " " + File(c.input) + " > /dev/null 2>&1"),
              0);
    TImageHolder ours, theirs;
    LoadOrFail(ours, File(c.name));
    PeerDecode(File(c.name), theirs);
    EXPECT_EQ(ours.Bitmap().HasAlphaChannel(), c.alpha);
    // The same library decodes both; only the reduction of deep samples to
    // 8 bits may round differently.
    EXPECT_LE(MaxDifference(ours.Bitmap(), theirs.Bitmap()), 1);
  }
}

TEST_F(HeifPeers, OurAvifDecodesInHeifConvertCloseToOurPixels) {
  struct Case {
    int width, height;
    bool alpha;
  };
  const Case cases[] = {{1, 1, false}, {37, 23, false}, {37, 23, true}, {128, 96, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " alpha" : ""));
    TImageHolder ours;
    FillRamps(ours.Bitmap(), c.width, c.height);
    if (c.alpha) AddAlphaRamp(ours.Bitmap());
    TImBitmap source;
    source.Assign(ours.Bitmap());
    ours.IO().IOParams.AVIF_Quality = 90;
    ours.IO().SaveFile(File("ours.avif"));
    ASSERT_FALSE(ours.IO().Aborted) << ours.IO().AbortReason;
    TImageHolder theirs;
    PeerDecode(File("ours.avif"), theirs);
    EXPECT_EQ(theirs.Bitmap().HasAlphaChannel(), c.alpha);
    EXPECT_LE(MaxDifference(source, theirs.Bitmap()), 16);
  }
}

TEST_F(HeifPeers, ExifAndOrientationTravelThroughAvif) {
  // A JPEG photo stored sideways with its EXIF orientation 6 (turn 90
  // degrees clockwise to view).
  TImageHolder jpeg;
  FillRamps(jpeg.Bitmap(), 40, 30);
  jpeg.IO().SaveFile(File("side.jpg"));
  ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Tessaly -Model=Probe -Orientation#=6 " + File("side.jpg")),
            0);
  TImageHolder photo;
  LoadOrFail(photo, File("side.jpg"));
  ASSERT_EQ(photo.IO().IOParams.ExifOrientation, 6);
  photo.IO().SaveFile(File("side.avif"));
  ASSERT_FALSE(photo.IO().Aborted) << photo.IO().AbortReason;

  // The file turns itself: heif-convert and our reader both show it upright.
  TImageHolder theirs, back;
  PeerDecode(File("side.avif"), theirs);
  EXPECT_EQ(theirs.Bitmap().Width(), 30);
  EXPECT_EQ(theirs.Bitmap().Height(), 40);
  LoadOrFail(back, File("side.avif"));
  EXPECT_LE(MaxDifference(back.Bitmap(), theirs.Bitmap()), 0);
  EXPECT_EQ(back.IO().IOParams.ExifMake, "Tessaly");
  EXPECT_EQ(back.IO().IOParams.ExifOrientation, 1);

  // exiftool finds the camera in the AVIF, and in a JPEG saved from what we
  // read, whose orientation now says upright.
  ASSERT_EQ(RunCommand("exiftool -s3 -Make " + File("side.avif") + " > " + File("make.txt")), 0);
  const std::vector<uint8_t> make = testing::ReadFileBytes(File("make.txt"));
  EXPECT_EQ(std::string(make.begin(), make.end()), "Tessaly\n");
  back.IO().SaveFile(File("upright.jpg"));
  ASSERT_EQ(RunCommand("exiftool -s3 -n -Make -Model -Orientation " + File("upright.jpg") + " > " + File("tags.txt")), 0);
  const std::vector<uint8_t> tags = testing::ReadFileBytes(File("tags.txt"));
  EXPECT_EQ(std::string(tags.begin(), tags.end()), "Tessaly\nProbe\n1\n");
}

}  // namespace
}  // namespace tessaly
