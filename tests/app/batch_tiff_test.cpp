// Tessaly tests: batch runs into TIFF, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_fixture.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

// A photo-like image saved in the format of the extension.
void WritePhoto(const std::string& path, int width, int height, TTiffCompression compression = tcNone,
                int noise = 0) {
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  // A fixed seed makes the grain identical on every run, so file sizes and pixel checks repeat
  // exactly.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Grain comes from the seed's upper bits and lies in 0 to noise-1; with noise 40 a channel
      // gains at most 39, and since each ramp stays under 200 the sum stays below 256.
      const int n = noise > 0 ? static_cast<int>((seed >> 16) % static_cast<uint32_t>(noise)) : 0;
      // At the last pixel of a 640 x 480 photo red is 1117*200/1120 = 199 and green 479*200/480 =
      // 199, which the corner checks below rely on.
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>((x + y) * 200 / (width + height) + n),
                               static_cast<uint8_t>(y * 200 / height + n), static_cast<uint8_t>(x * 200 / width + n)});
    }
  // The LZW setting written here is what the TIFF output is later expected to keep.
  holder.IO().IOParams.TiffCompression = compression;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << holder.IO().AbortReason;
}

class BatchTiff : public testing::TBatchTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first; then every test starts from a 160 x 120 target converted to TIFF.
    TBatchTest::SetUp();
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "160";
    c.EdtHeight.Text = "120";
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText("*.tif");
  }
};

TEST_F(BatchTiff, PhotosOfOtherFormatsAndTiffsBecomeTiffs) {
  WritePhoto(dir.File("photo.jpg"), 640, 480);
  WritePhoto(dir.File("scan.tif"), 640, 480, tcLzw);
  form.AddPaths({dir.File("photo.jpg"), dir.File("scan.tif")});
  c.EdtPostfix.Text = "_small";
  form.DoClick();
  for (const char* name : {"photo_small.tif", "scan_small.tif"}) {
    SCOPED_TRACE(name);
    TImageHolder out;
    out.IO().LoadFile(dir.File(name));
    ASSERT_FALSE(out.IO().Aborted) << out.IO().AbortReason;
    EXPECT_EQ(out.Bitmap().Width(), 160);
    EXPECT_EQ(out.Bitmap().Height(), 120);
    // A TIFF source keeps its compression; others are written uncompressed.
    EXPECT_EQ(out.IO().IOParams.TiffCompression, std::string(name) == "scan_small.tif" ? tcLzw : tcNone);
    // Resizing keeps the source's red and green of about 199 in this corner, so both stay above
    // 150.
    const TRGB corner = out.Bitmap().PixelRGB(159, 119);
    EXPECT_GT(corner.r, 150);
    EXPECT_GT(corner.g, 150);
  }
}

TEST_F(BatchTiff, AKilobyteLimitKeepsTheTiffUnderIt) {
  // Noise keeps the LZW file well above the limit.
  WritePhoto(dir.File("scan.tif"), 800, 600, tcLzw, 40);
  form.AddPaths({dir.File("scan.tif")});
  // The target equals the source size, so only the kilobyte limit can make the output smaller.
  c.EdtWidth.Text = "800";
  c.EdtHeight.Text = "600";
  c.ChkFileSize.Checked = true;
  c.EdtLessThan.Text = "200";
  c.EdtPostfix.Text = "_limited";
  form.DoClick();
  const std::string out = dir.File("scan_limited.tif");
  ASSERT_TRUE(testing::FileExists(out));
  // The size is rounded up to whole kilobytes: 204801 bytes gives 201 and fails.
  EXPECT_LE(static_cast<int64_t>((std::filesystem::file_size(out) + 1023) / 1024), 200);
  TImageHolder check;
  check.IO().LoadFile(out);
  ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
  // A width under 800 shows the limit was met by shrinking; above 50 shows the image did not
  // collapse.
  EXPECT_LT(check.Bitmap().Width(), 800);
  EXPECT_GT(check.Bitmap().Width(), 50);
}

}  // namespace
}  // namespace tessaly
