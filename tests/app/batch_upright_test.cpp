// Tessaly tests: photos turned upright by their orientation tag in a batch.
#include <gtest/gtest.h>

#include "app/batch_options.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

// A 64 x 48 photo, left half red, stored sideways: orientation 6 says
// "turn 90 degrees clockwise to view".
void WriteSidewaysPhoto(const std::string& path, int orientation = 6) {
  TImageHolder holder;
  ASSERT_TRUE(holder.Bitmap().Allocate(64, 48, im24RGB));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      holder.Bitmap().SetPixelRGB(x, y, x < 32 ? TRGB{0, 0, 255} : TRGB{255, 255, 255});
    }
  }
  holder.IO().IOParams.JpegQuality = 95;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted);
  ASSERT_EQ(testing::RunCommand("exiftool -q -overwrite_original -Orientation#=" + std::to_string(orientation) + " '" + path + "'"), 0)
      << "exiftool is missing: scripts/deps.sh installs it";
}

TEST(BatchUpright, PhotosAreTurnedBeforeTheSizeRulesAndWrittenWithOrientationOne) {
  TempDir dir;
  const std::string photo = dir.File("side.jpg");
  WriteSidewaysPhoto(photo);
  for (bool upright : {false, true}) {
    testing::FakeServices services;
    services.message_answer = kResultCancel;
    TMainForm form(services);
    TBatchOptions o;
    std::string error;
    std::vector<std::string> args = {"--size", "24x32", "--keep-ratio", "--style", "border", "--postfix",
                                     upright ? "_up" : "_as", "--no-backup", photo};
    if (upright) args.insert(args.begin(), "--upright");
    ASSERT_TRUE(ParseBatchOptions(args, o, error)) << error;
    ApplyBatchOptions(o, form);
    form.AddPaths({photo});
    const TPhotoRecord r = form.PhotoList().GetCopy(0);
    // Intake records what the user sees.
    EXPECT_EQ(r.PhotoWidth, upright ? 48 : 64);
    EXPECT_EQ(r.PhotoHeight, upright ? 64 : 48);
    form.DoClick();
    ASSERT_EQ(form.LastRun().Written, 1);
    TImageHolder out;
    out.IO().LoadFile(dir.File(upright ? "side_up.jpg" : "side_as.jpg"));
    ASSERT_FALSE(out.IO().Aborted);
    ASSERT_EQ(out.Bitmap().Width(), 24);
    ASSERT_EQ(out.Bitmap().Height(), 32);
    if (upright) {
      // Turned clockwise, the red half is on top and fills the frame.
      EXPECT_GT(out.Bitmap().PixelAsRGB(12, 4).r, 200);
      EXPECT_LT(out.Bitmap().PixelAsRGB(12, 4).g, 60);
      EXPECT_GT(out.Bitmap().PixelAsRGB(12, 28).g, 200);
      EXPECT_EQ(out.IO().IOParams.ExifOrientation, 1);
    } else {
      // As stored: a landscape fitted into a portrait frame, white margins.
      EXPECT_GT(out.Bitmap().PixelAsRGB(12, 1).g, 200);
    }
  }
}

// Every orientation: those that swap the sides (5 to 8) fill a portrait
// frame, the others are fitted into it with margins; each is written with
// orientation 1.
TEST(BatchUpright, EveryOrientationIsWrittenUprightAtThePresetsFrame) {
  TempDir dir;
  std::vector<std::string> photos;
  for (int k = 1; k <= 8; ++k) {
    photos.push_back(dir.File("o" + std::to_string(k) + ".jpg"));
    WriteSidewaysPhoto(photos.back(), k);
  }
  testing::FakeServices services;
  services.message_answer = kResultCancel;
  TMainForm form(services);
  TBatchOptions o;
  std::string error;
  std::vector<std::string> args = {"--upright", "--size", "24x32", "--keep-ratio", "--style", "border",
                                   "--postfix", "_up", "--no-backup"};
  args.insert(args.end(), photos.begin(), photos.end());
  ASSERT_TRUE(ParseBatchOptions(args, o, error)) << error;
  ApplyBatchOptions(o, form);
  form.AddPaths(photos);
  form.DoClick();
  ASSERT_EQ(form.LastRun().Written, 8);
  for (int k = 1; k <= 8; ++k) {
    TImageHolder out;
    out.IO().LoadFile(dir.File("o" + std::to_string(k) + "_up.jpg"));
    ASSERT_EQ(out.Bitmap().Width(), 24) << k;
    ASSERT_EQ(out.Bitmap().Height(), 32) << k;
    EXPECT_EQ(out.IO().IOParams.ExifOrientation, 1) << k;
    // One half of the photo is red: a frame it fills shows red in its top
    // or bottom row; a landscape fitted into it leaves white margins there.
    auto white = [&](int y) {
      const TRGB p = out.Bitmap().PixelAsRGB(12, y);
      return p.r > 200 && p.g > 200 && p.b > 200;
    };
    EXPECT_EQ(white(1) && white(30), k <= 4) << k;
  }
}

}  // namespace
}  // namespace tessaly
