// Tessaly tests: batch runs into icons, end to end.
#include <gtest/gtest.h>

#include <vector>

#include "app/batch_fixture.h"
#include "app/gradient_photo.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::WriteGradientPhoto;

// Every test of this fixture converts into icons; the size is set per test through Size.
class BatchIco : public testing::TBatchTest {
 protected:
  void SetUp() override {
    TBatchTest::SetUp();
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText("*.ico");
  }
  // Width and height are strings so a test can reuse them in the output postfix.
  void Size(const std::string& w, const std::string& h) {
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = w;
    c.EdtHeight.Text = h;
  }
  // The directory of an icon file: (width byte, height byte, bits of the image).
  static std::vector<std::vector<int>> Directory(const std::string& path) {
    // The entries are read from the raw bytes, so the check covers what the file holds and not
    // only what the loader makes of it.
    const std::vector<uint8_t> b = testing::ReadFileBytes(path);
    std::vector<std::vector<int>> entries;
    // A file shorter than the 6-byte header, or whose type byte is not 1, gives an empty list,
    // which fails any expected directory.
    if (b.size() < 6 || b[2] != 1) return entries;
    // The entry count is a little-endian 16-bit value at bytes 4 and 5; bytes 1, 0 mean one entry.
    for (int i = 0; i < (b[4] | b[5] << 8); ++i) {
      const size_t e = 6 + 16 * static_cast<size_t>(i);
      // The image offset is little-endian at bytes 12 to 15 of the entry; the top byte is widened
      // before its 24-bit shift so the shift is not done in int.
      const size_t offset = b[e + 12] | b[e + 13] << 8 | b[e + 14] << 16 | static_cast<size_t>(b[e + 15]) << 24;
      // Byte 14 past the image offset is the bit-count field of a BMP info header, the third value
      // of each entry.
      entries.push_back({b[e], b[e + 1], b[offset + 14]});
    }
    return entries;
  }
};

// Two batch widths, 320 and 1000, over a wide and a tall source must each give one 64 x 64 8-bit
// image and nothing else.
TEST_F(BatchIco, OneSixtyFourPixelIconWhateverTheBatchSize) {
  WriteGradientPhoto(dir.File("wide.png"), 640, 480);
  WriteGradientPhoto(dir.File("tall.bmp"), 300, 500);
  form.AddPaths({dir.File("wide.png"), dir.File("tall.bmp")});
  for (const char* width : {"320", "1000"}) {
    Size(width, "240");
    c.EdtPostfix.Text = std::string("_") + width;
    form.DoClick();
    for (const char* name : {"wide", "tall"}) {
      const std::string path = dir.File(std::string(name) + "_" + width + ".ico");
      ASSERT_TRUE(testing::FileExists(path)) << path;
      // Exactly one directory entry is allowed; a second size in the file would fail this.
      EXPECT_EQ(Directory(path), (std::vector<std::vector<int>>{{64, 64, 8}})) << path;
      TImageHolder check;
      check.IO().LoadFile(path);
      ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
      EXPECT_EQ(check.Bitmap().Width(), 64);
      EXPECT_EQ(check.Bitmap().Height(), 64);
    }
  }
}

TEST_F(BatchIco, BorderMarginsBecomeTransparent) {
  // A 2:1 source kept in proportion inside 100 x 100 leaves a 100 x 50 picture with bordered
  // margins above and below.
  WriteGradientPhoto(dir.File("wide.png"), 400, 200);
  form.AddPaths({dir.File("wide.png")});
  Size("100", "100");
  c.ChkKeepZoom.Checked = true;
  c.GrpStyle.ItemIndex = 1;  // "Add Black Border"
  c.EdtPostfix.Text = "_b";
  form.DoClick();
  TImageHolder out;
  out.IO().LoadFile(dir.File("wide_b.ico"));
  ASSERT_FALSE(out.IO().Aborted) << out.IO().AbortReason;
  // The icon is 64 wide even though 100 was asked for.
  ASSERT_EQ(out.Bitmap().Width(), 64);
  ASSERT_TRUE(out.Bitmap().HasAlphaChannel());
  // The 100 x 50 band in the middle, scaled to 64 x 32: margins of 16 rows.
  TImBitmap* alpha = out.Bitmap().AlphaChannel();
  // Column 32 is the middle; rows 15 to 17 and 46 to 48, at the edges of the band, are left
  // unchecked.
  for (int y : {0, 14, 49, 63}) EXPECT_EQ(alpha->PixelByte(32, y), 0) << y;
  for (int y : {18, 45}) EXPECT_EQ(alpha->PixelByte(32, y), 255) << y;
}

}  // namespace
}  // namespace tessaly
