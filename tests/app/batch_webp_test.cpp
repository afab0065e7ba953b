// Tessaly tests: batch runs over WebP and Photoshop photos, end to end, and
// a JPEG turned into WebP through the calls a run makes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/batch_fixture.h"
#include "app/fake_services.h"
#include "app/gradient_photo.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "raster/image_proc.h"
#include "raster/resample.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::FillGradient;
using testing::TempDir;

// A lossy WebP with an alpha channel and an EXIF block naming its camera.
void WriteWebp(const std::string& path, int width, int height) {
  TImageHolder holder;
  FillGradient(holder.Bitmap(), width, height);
  TImBitmap* alpha = holder.Bitmap().AlphaChannel();
  // Alpha is one byte per pixel here: the top half is opaque, the bottom half 128.
  for (int y = 0; y < height; ++y) std::memset(alpha->ScanLine(y), y < height / 2 ? 255 : 128, width);
  // The camera make is checked in the outputs to show that EXIF survives.
  holder.IO().IOParams.HasExif = true;
  holder.IO().IOParams.ExifMake = "WebpCam";
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << holder.IO().AbortReason;
}

// An RGB document, PackBits rows of literals, big-endian throughout.
void WritePsd(const std::string& path, uint32_t width, uint32_t height) {
  // Signature, version 1, six reserved zero bytes, then a 16-bit channel count of 3.
  std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  auto put32 = [&f](uint32_t v) { f.insert(f.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); };
  // Height comes before width, each as 32-bit big-endian.
  put32(height);
  put32(width);
  // Depth of 8 bits per channel and colour mode 3, RGB.
  f.insert(f.end(), {0, 8, 0, 3});
  // The colour mode data, image resources and layer info sections, each with length 0.
  for (int section = 0; section < 3; ++section) put32(0);
  f.insert(f.end(), {0, 0});  // raw
  // Channels are stored planar, all red rows then green then blue; red is x and green is y, and
  // both fit in a byte for 160 x 120.
  for (int c = 0; c < 3; ++c)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) f.push_back(static_cast<uint8_t>(c == 0 ? x : c == 1 ? y : 200));
  testing::WriteFileBytes(path, f);
}

class BatchWebp : public testing::TBatchTest {
 protected:
  void SetUp() override {
    TBatchTest::SetUp();
    // Every test shrinks to 40 x 30 and names its outputs with the postfix _small.
    c.EdtPostfix.Text = "_small";
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "40";
    c.EdtHeight.Text = "30";
  }
};

TEST_F(BatchWebp, WebpAndPsdPhotosBecomeJpegsKeepingTheirExif) {
  WriteWebp(dir.File("a.webp"), 160, 120);
  WritePsd(dir.File("b.psd"), 160, 120);
  form.AddPaths({dir.File("a.webp"), dir.File("b.psd")});
  c.ChooseConvertFormat(true);
  c.CmbFormat.SelectText("*.jpg");
  form.DoClick();
  // Written and Failed count the photos of the last DoClick.
  EXPECT_EQ(form.LastRun().Written, 2);
  EXPECT_EQ(form.LastRun().Failed, 0);
  for (const char* name : {"a_small.jpg", "b_small.jpg"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(testing::FileExists(dir.File(name)));
    TImageHolder check;
    check.IO().LoadFile(dir.File(name));
    ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
    EXPECT_EQ(check.Bitmap().Width(), 40);
    EXPECT_EQ(check.Bitmap().Height(), 30);
    // Only the WebP source was given EXIF.
    if (std::strcmp(name, "a_small.jpg") == 0) {
      EXPECT_EQ(check.IO().IOParams.ExifMake, "WebpCam");
    }
  }
}

TEST_F(BatchWebp, WebpPhotoKeepsItsFormatAndTransparency) {
  WriteWebp(dir.File("a.webp"), 160, 120);
  form.AddPaths({dir.File("a.webp")});
  // Without conversion the output keeps the source's .webp extension.
  c.ChooseConvertFormat(false);
  form.DoClick();
  const std::string out = dir.File("a_small.webp");
  ASSERT_TRUE(testing::FileExists(out));
  TImageHolder check;
  check.IO().LoadFileByContent(out);
  ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
  EXPECT_EQ(check.Bitmap().Width(), 40);
  EXPECT_EQ(check.Bitmap().Height(), 30);
  // The alpha channel survives resizing and writing.
  EXPECT_TRUE(check.Bitmap().HasAlphaChannel());
  EXPECT_EQ(check.IO().IOParams.ExifMake, "WebpCam");
}

// A JPEG becomes a WebP or an AVIF chosen in the output list, at the JPEG
// slider's quality, keeping its EXIF.
TEST_F(BatchWebp, JpegBecomesWebpOrAvifAtTheChosenQuality) {
  TImageHolder source;
  FillGradient(source.Bitmap(), 320, 240);
  source.IO().IOParams.HasExif = true;
  source.IO().IOParams.ExifMake = "JpegCam";
  source.IO().SaveFile(dir.File("c.jpg"));
  ASSERT_FALSE(source.IO().Aborted) << source.IO().AbortReason;
  form.AddPaths({dir.File("c.jpg")});
  c.EdtWidth.Text = "160";
  c.EdtHeight.Text = "120";
  c.ChooseConvertFormat(true);
  // With compression on, the quality set in FJpegQuality is applied to WebP and AVIF as well.
  c.ChkCompress.Checked = true;
  // The same JPEG is converted to each format in turn, at two qualities each.
  for (const std::string ext : {".webp", ".avif"}) {
    SCOPED_TRACE(ext);
    c.CmbFormat.SelectText("*" + ext);
    std::uintmax_t sizes[2] = {};
    for (int i = 0; i < 2; ++i) {
      // Quality 5 and then 95, each into its own file: c_q5.webp and c_q95.webp.
      form.FJpegQuality = i == 0 ? 5 : 95;
      c.EdtPostfix.Text = "_q" + std::to_string(form.FJpegQuality);
      form.DoClick();
      ASSERT_EQ(form.LastRun().Written, 1);
      const std::string out = dir.File("c" + c.EdtPostfix.Text + ext);
      sizes[i] = std::filesystem::file_size(out);
      TImageHolder check;
      check.IO().LoadFileByContent(out);
      ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
      // FileType shows that the file holds the chosen format, not only its extension.
      EXPECT_EQ(check.IO().IOParams.FileType, ext == ".webp" ? ftWEBP : ftAVIF);
      EXPECT_EQ(check.Bitmap().Width(), 160);
      EXPECT_EQ(check.Bitmap().Height(), 120);
      EXPECT_EQ(check.IO().IOParams.ExifMake, "JpegCam");
    }
    // The quality-95 file must be more than twice the size of the quality-5 file, showing the
    // quality reached the encoder.
    EXPECT_LT(sizes[0] * 2, sizes[1]);
  }
}

}  // namespace
}  // namespace tessaly
