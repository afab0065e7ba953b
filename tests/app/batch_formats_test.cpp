// Tessaly tests: batch runs into JPEG and PNG, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_fixture.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/codec_record.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

/// A photo-like JPEG: smooth gradients with some texture, so that quality
/// and size matter.
void WriteJpeg(const std::string& path, int width, int height, TJpegColorSpace space = jcYCbCr) {
  // Makes a textured JPEG at quality 95, so that lower qualities and size limits have something to
  // shrink.
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Five bits of the state: grain of 0 .. 31 added to each channel.
      const int n = static_cast<int>((noise >> 16) & 31);
      // No channel can wrap: red stays below 128 + 31 = 159, green below 200 + 31 = 231 and blue
      // below 220 + 31 = 251.
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>((x + y) * 255 / (width + height) / 2 + n),
                               static_cast<uint8_t>(y * 200 / height + n), static_cast<uint8_t>(x * 220 / width + n)});
    }
  }
  holder.IO().IOParams.JpegQuality = 95;
  // jcGray lets the order test make a grey JPEG with the same content.
  holder.IO().IOParams.JpegColorSpace = space;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted);
}

class BatchFormats : public testing::TBatchTest {
 protected:
  void SetUp() override {
    TBatchTest::SetUp();
  }
  // Sets a custom frame size; the sides are given as text, as a user would type them.
  void Size(const std::string& w, const std::string& h) {
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = w;
    c.EdtHeight.Text = h;
  }
};

// One form runs several times over the same photo list; each run changes a setting and the
// postfix, so earlier outputs stay for comparison.
TEST_F(BatchFormats, JpegAtAChosenQualityAndUnderAKilobyteLimit) {
  WriteJpeg(dir.File("photo.jpg"), 640, 480);
  form.AddPaths({dir.File("photo.jpg")});
  Size("320", "240");
  // The compression settings reach the writer through the chosen output format.
  c.ChooseConvertFormat(true);
  c.CmbFormat.SelectText("*.jpg");
  c.ChkCompress.Checked = true;
  form.FJpegQuality = 30;
  c.EdtPostfix.Text = "_q30";
  form.DoClick();
  form.FJpegQuality = 95;
  c.EdtPostfix.Text = "_q95";
  form.DoClick();
  const auto low = std::filesystem::file_size(dir.File("photo_q30.jpg"));
  const auto high = std::filesystem::file_size(dir.File("photo_q95.jpg"));
  // Quality 30 must give less than half the bytes of quality 95.
  EXPECT_LT(low * 2, high);

  // The limit shrinks the photo by 19/20 steps until its JPEG encoding is under it.
  const int64_t full_kb = static_cast<int64_t>((std::filesystem::file_size(dir.File("photo.jpg")) + 1023) / 1024);
  const int64_t limit = full_kb / 3;
  c.ChkFileSize.Checked = true;
  c.EdtLessThan.Text = std::to_string(limit);
  c.EdtPostfix.Text = "_limited";
  form.DoClick();
  const std::string limited = dir.File("photo_limited.jpg");
  ASSERT_TRUE(testing::FileExists(limited));
  // The output's size, rounded up to whole KB, must be strictly under the limit.
  EXPECT_LT(static_cast<int64_t>((std::filesystem::file_size(limited) + 1023) / 1024), limit);
  TImageHolder check;
  check.IO().LoadFile(limited);
  // Meeting the limit took at least one shrink from the 640-pixel original.
  EXPECT_LT(check.Bitmap().Width(), 640);
  // Each try rounds both sides again, so the ratio drifts a little.
  EXPECT_NEAR(check.Bitmap().Width() * 3.0 / 4.0, check.Bitmap().Height(), 4.0);
}

TEST_F(BatchFormats, PngWithABorderHasTransparentMargins) {
  WriteJpeg(dir.File("wide.jpg"), 400, 200);
  form.AddPaths({dir.File("wide.jpg")});
  // A 400 x 200 photo fitted into 100 x 100 becomes 100 x 50, leaving 25-row margins above (rows 0
  // .. 24) and below (rows 75 .. 99).
  Size("100", "100");
  c.ChkKeepZoom.Checked = true;
  c.GrpStyle.ItemIndex = 1;  // "Add Black Border"
  c.ChooseConvertFormat(true);
  c.CmbFormat.SelectText("*.png");
  c.EdtPostfix.Text = "_b";
  form.DoClick();
  TImageHolder out;
  out.IO().LoadFile(dir.File("wide_b.png"));
  ASSERT_FALSE(out.IO().Aborted);
  ASSERT_EQ(out.Bitmap().Width(), 100);
  ASSERT_EQ(out.Bitmap().Height(), 100);
  ASSERT_TRUE(out.Bitmap().HasAlphaChannel());
  TImBitmap* alpha = out.Bitmap().AlphaChannel();
  // 100 x 50 in the middle, 25-row margins above and below.
  for (int y : {0, 24, 75, 99}) EXPECT_EQ(alpha->PixelByte(50, y), 0) << y;
  // Rows 25 and 74 are the first and last rows of the photo itself and must be opaque.
  for (int y : {25, 74}) EXPECT_EQ(alpha->PixelByte(50, y), 255) << y;
}

// True when every pixel has equal red, green and blue, as a grey photo's output does.
bool AllGrey(const TImBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TRGB p = b.PixelAsRGB(x, y);
      if (p.r != p.g || p.g != p.b) return false;
    }
  }
  return true;
}

// A grey JPEG and a colour PNG converted to JPEG in both orders: each output must be the same
// bytes either way, and the colour one must never come out grey after the grey photo.
TEST_F(BatchFormats, PhotoOrderNeverChangesAPhotosOutput) {
  WriteJpeg(dir.File("grey.jpg"), 64, 48, jcGray);
  WriteJpeg(dir.File("tmp.jpg"), 64, 48);
  {
    TImageHolder colour;
    colour.IO().LoadFile(dir.File("tmp.jpg"));
    colour.IO().SaveFile(dir.File("colour.png"));
  }
  Size("32", "24");
  c.ChooseConvertFormat(true);
  c.CmbFormat.SelectText("*.jpg");
  std::vector<uint8_t> outputs[2][2];
  const char* orders[2][2] = {{"grey.jpg", "colour.png"}, {"colour.png", "grey.jpg"}};
  for (int order = 0; order < 2; ++order) {
    // The list is emptied so each order holds only its two photos.
    form.PhotoList().Clear();
    for (const char* name : orders[order]) form.AddPaths({dir.File(name)});
    c.EdtPostfix.Text = "_" + std::to_string(order);
    form.DoClick();
    ASSERT_EQ(form.LastRun().Written, 2);
    outputs[order][0] = testing::ReadFileBytes(dir.File("grey_" + std::to_string(order) + ".jpg"));
    outputs[order][1] = testing::ReadFileBytes(dir.File("colour_" + std::to_string(order) + ".jpg"));
    TImageHolder check;
    check.IO().LoadFile(dir.File("colour_" + std::to_string(order) + ".jpg"));
    EXPECT_FALSE(AllGrey(check.Bitmap())) << "order " << order;
  }
  EXPECT_EQ(outputs[0][0], outputs[1][0]);
  EXPECT_EQ(outputs[0][1], outputs[1][1]);
}

TEST_F(BatchFormats, CompressionReachesPhotosThatKeepTheirFormat) {
  WriteJpeg(dir.File("photo.jpg"), 320, 240);
  form.AddPaths({dir.File("photo.jpg")});
  Size("160", "120");
  // The fixture leaves format conversion off, so the JPEG is written as JPEG and compression must
  // still reach its writer.
  ASSERT_FALSE(c.ChkConvFmt.Checked);
  c.ChkCompress.Checked = true;
  for (int quality : {10, 95}) {
    form.FJpegQuality = quality;
    c.EdtPostfix.Text = "_q" + std::to_string(quality);
    form.DoClick();
  }
  // Quality 10 must give less than half the bytes of quality 95.
  EXPECT_LT(std::filesystem::file_size(dir.File("photo_q10.jpg")) * 2,
            std::filesystem::file_size(dir.File("photo_q95.jpg")));
}

// Every output format with a writer: the file written is under the limit,
// measured on its own bytes, and a limit no try can meet writes nothing.
TEST_F(BatchFormats, SizeLimitHoldsForEveryOutputFormat) {
  WriteJpeg(dir.File("photo.jpg"), 400, 300);
  form.AddPaths({dir.File("photo.jpg")});
  Size("400", "300");
  c.ChkAntialias.Checked = true;
  c.ChkKeepZoom.Checked = true;
  c.GrpStyle.ItemIndex = 1;
  c.ChooseConvertFormat(true);
  c.ChkFileSize.Checked = true;
  int formats = 0;
  for (const std::string& item : c.CmbFormat.Items) {
    // A list item reads like "*.png"; dropping the "*" leaves the extension used for the type
    // lookup and the output name.
    const std::string ext = item.substr(1);
    const int type = SaveFileTypeOfExtension(ext);
    const TImFileFormatInfo* row = FindFormatByType(type);
    const TCodecRecord* codec = FindInternalCodec(type);
    // A format whose writer is not built is left out; add-ons write through their row.
    if (row == nullptr || (row->Internal ? codec == nullptr || codec->Save == nullptr : !row->WriterPresent)) continue;
    ++formats;
    c.CmbFormat.SelectText(item);
    // Falling limits of 32, 8 and 2 KB; reports are cleared so each run's single report is the one
    // checked.
    for (int limit : {32, 8, 2}) {
      c.EdtLessThan.Text = std::to_string(limit);
      c.EdtPostfix.Text = "_" + std::to_string(limit);
      services.reports.clear();
      form.DoClick();
      ASSERT_EQ(services.reports.size(), 1u);
      const TBatchPhotoReport& r = services.reports[0];
      const std::string out = dir.File("photo_" + std::to_string(limit) + ext);
      // When no try gets under the limit, the photo is skipped with this reason and no file is
      // written.
      if (r.Outcome == TBatchPhotoReport::kSkipped) {
        EXPECT_EQ(r.Reason, "cannot get under " + std::to_string(limit) + " KB") << ext;
        EXPECT_FALSE(testing::FileExists(out)) << ext;
        continue;
      }
      ASSERT_EQ(r.Outcome, TBatchPhotoReport::kWritten) << ext << " " << limit << ": " << r.Reason;
      const auto bytes = std::filesystem::file_size(out);
      // Measured in KB rounded up, as the limit is, and strictly below it.
      EXPECT_LT((bytes + 1023) / 1024, static_cast<uintmax_t>(limit)) << ext << " " << limit;
      TImageHolder check;
      check.IO().LoadFile(out);
      EXPECT_FALSE(check.IO().Aborted) << ext;
      // An icon holds its listed sizes (64 x 64), whatever the photo's size.
      EXPECT_EQ(check.Bitmap().Width(), ext == ".ico" ? 64 : r.Width) << ext;
    }
  }
  // At least three formats must have had a writer, so the loop really covered several formats.
  EXPECT_GE(formats, 3);
}

}  // namespace
}  // namespace tessaly
