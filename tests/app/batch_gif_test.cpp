// Tessaly tests: batch runs into GIF, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_fixture.h"
#include "app/fake_services.h"
#include "app/gradient_photo.h"
#include "app/main_form.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

// A photo-like picture with many colours.
void WritePhoto(const std::string& path, int width, int height) {
  testing::WriteGrainyPhoto(path, width, height, 777);
}

class BatchGif : public testing::TBatchTest {
 protected:
  void SetUp() override {
    TBatchTest::SetUp();
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "160";
    c.EdtHeight.Text = "120";
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText("*.gif");
  }
  /// The output loaded back, checked to be a GIF of the target size.
  void ExpectGif(const std::string& path, int width, int height, TImageHolder& out) {
    ASSERT_TRUE(testing::FileExists(path)) << path;
    EXPECT_EQ(DetectFileFormat(path, false), ftGIF);
    out.IO().LoadFile(path);
    ASSERT_FALSE(out.IO().Aborted) << out.IO().AbortReason;
    EXPECT_EQ(out.Bitmap().Width(), width);
    EXPECT_EQ(out.Bitmap().Height(), height);
  }
};

TEST_F(BatchGif, PhotosBecomeGifsOfTheTargetSize) {
  WritePhoto(dir.File("photo.png"), 640, 480);
  // A GIF source is read through the frame composition and written again.
  WritePhoto(dir.File("small.png"), 200, 150);
  TImageHolder gif_source;
  gif_source.IO().LoadFile(dir.File("small.png"));
  gif_source.IO().SaveFile(dir.File("already.gif"));
  ASSERT_FALSE(gif_source.IO().Aborted);
  form.AddPaths({dir.File("photo.png"), dir.File("already.gif")});
  c.EdtPostfix.Text = "_out";
  form.DoClick();
  TImageHolder out;
  ExpectGif(dir.File("photo_out.gif"), 160, 120, out);
  // At 8 bits, the photo's colours are kept within 256 and look like it.
  EXPECT_EQ(out.IO().IOParams.ColorMapCount, 256);
  const TRGB corner = out.Bitmap().PixelAsRGB(159, 119);
  EXPECT_NEAR(corner.b, 200, 24);
  EXPECT_NEAR(corner.g, 230, 24);
  EXPECT_NEAR(corner.r, 120, 24);
  TImageHolder again;
  ExpectGif(dir.File("already_out.gif"), 160, 120, again);
}

TEST_F(BatchGif, BorderMarginsAreTransparent) {
  WritePhoto(dir.File("wide.png"), 400, 200);
  form.AddPaths({dir.File("wide.png")});
  c.EdtWidth.Text = "100";
  c.EdtHeight.Text = "100";
  c.ChkKeepZoom.Checked = true;
  c.GrpStyle.ItemIndex = 1;  // "Add Black Border"
  c.EdtPostfix.Text = "_b";
  form.DoClick();
  TImageHolder out;
  ExpectGif(dir.File("wide_b.gif"), 100, 100, out);
  ASSERT_TRUE(out.Bitmap().HasAlphaChannel());
  TImBitmap* alpha = out.Bitmap().AlphaChannel();
  for (int y : {0, 24, 75, 99}) EXPECT_EQ(alpha->PixelByte(50, y), 0) << y;
  for (int y : {26, 73}) EXPECT_EQ(alpha->PixelByte(50, y), 255) << y;
}

TEST_F(BatchGif, UnderAKilobyteLimit) {
  WritePhoto(dir.File("photo.png"), 640, 480);
  form.AddPaths({dir.File("photo.png")});
  c.EdtWidth.Text = "640";
  c.EdtHeight.Text = "480";
  // The first GIF encoding of the full photo is far above 40 KB.
  c.ChkFileSize.Checked = true;
  c.EdtLessThan.Text = "40";
  c.EdtPostfix.Text = "_limited";
  form.DoClick();
  const std::string limited = dir.File("photo_limited.gif");
  ASSERT_TRUE(testing::FileExists(limited));
  EXPECT_LT((std::filesystem::file_size(limited) + 1023) / 1024, 40u);
  TImageHolder check;
  check.IO().LoadFile(limited);
  ASSERT_FALSE(check.IO().Aborted);
  EXPECT_LT(check.Bitmap().Width(), 640);
  EXPECT_NEAR(check.Bitmap().Width() * 3.0 / 4.0, check.Bitmap().Height(), 4.0);
}

// The compression dialog's colour count is to reach the writer as
// BitsPerSample (the base-2 logarithm of the count, set after the photo's
// load and before the GIF encodings).
TEST_F(BatchGif, ChosenColourCountReachesTheWriter) {
  WritePhoto(dir.File("photo.png"), 320, 240);
  form.AddPaths({dir.File("photo.png")});
  c.ChkCompress.Checked = true;
  for (int colours : {2, 16, 256}) {
    form.FGifColors = colours;
    c.EdtPostfix.Text = "_" + std::to_string(colours);
    form.DoClick();
    TImageHolder out;
    ExpectGif(dir.File("photo_" + std::to_string(colours) + ".gif"), 160, 120, out);
    EXPECT_EQ(out.IO().IOParams.ColorMapCount, colours);
  }
}

}  // namespace
}  // namespace tessaly
