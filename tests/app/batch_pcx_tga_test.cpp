// Tessaly tests: batch runs into PCX, DCX and Targa, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_fixture.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

/// A 24-bit photo of two halves, saved by extension (alpha on the right
/// half at 0 when asked).
void WritePhoto(const std::string& path, int width, int height, bool alpha = false) {
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixelRGB(x, y, x < width / 2 ? TRGB{200, 40, 10} : TRGB{10, 220, 90});
  if (alpha) {
    TImBitmap* a = b.AlphaChannel();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) a->SetPixelByte(x, y, x < width / 2 ? 255 : 0);
  }
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << holder.IO().AbortReason;
}

class BatchPcxTga : public testing::TBatchTest {
 protected:
  void SetUp() override {
    TBatchTest::SetUp();
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "40";
    c.EdtHeight.Text = "30";
  }

  /// Loads an output and checks its size and the colours of its two halves.
  void ExpectPhoto(const std::string& name, bool alpha_expected) {
    SCOPED_TRACE(name);
    TImageHolder out;
    out.IO().LoadFile(dir.File(name));
    ASSERT_FALSE(out.IO().Aborted) << out.IO().AbortReason;
    ASSERT_EQ(out.Bitmap().Width(), 40);
    ASSERT_EQ(out.Bitmap().Height(), 30);
    EXPECT_EQ(out.Bitmap().PixelAsRGB(5, 15), (TRGB{200, 40, 10}));
    EXPECT_EQ(out.Bitmap().PixelAsRGB(35, 15), (TRGB{10, 220, 90}));
    EXPECT_EQ(out.Bitmap().HasAlphaChannel(), alpha_expected);
    if (alpha_expected) {
      EXPECT_EQ(out.Bitmap().AlphaChannel()->PixelByte(35, 15), 0);
    }
  }
};

TEST_F(BatchPcxTga, PhotosOfEveryKindConvertToEachFormat) {
  WritePhoto(dir.File("a.bmp"), 80, 60);
  WritePhoto(dir.File("b.png"), 80, 60, true);
  WritePhoto(dir.File("c.pcx"), 80, 60);
  WritePhoto(dir.File("d.tga"), 80, 60, true);
  form.AddPaths({dir.File("a.bmp"), dir.File("b.png"), dir.File("c.pcx"), dir.File("d.tga")});
  c.ChooseConvertFormat(true);
  for (const char* format : {"*.pcx", "*.tga", "*.dcx"}) {
    SCOPED_TRACE(format);
    c.CmbFormat.SelectText(format);
    c.EdtPostfix.Text = "_out";
    form.DoClick();
    const std::string ext = std::string(format).substr(1);
    for (const char* photo : {"a", "b", "c", "d"}) {
      // Targa keeps transparency; PCX and DCX have none.
      const bool alpha = ext == ".tga" && (photo == std::string("b") || photo == std::string("d"));
      ExpectPhoto(std::string(photo) + "_out" + ext, alpha);
    }
  }
  // A DCX output is a fresh one-page file each time, never a growing one.
  TImageIO io;
  TFileStream dcx(dir.File("a_out.dcx"), TFileMode::fmOpenRead);
  EXPECT_TRUE(IsKnownImageFile(dir.File("a_out.dcx")));
  io.LoadStreamDCX(dcx);
  EXPECT_EQ(io.IOParams.ImageCount, 1);
}

TEST_F(BatchPcxTga, PhotosKeepTheirOwnFormat) {
  WritePhoto(dir.File("c.pcx"), 80, 60);
  WritePhoto(dir.File("d.tga"), 80, 60, true);
  WritePhoto(dir.File("e.dcx"), 80, 60);
  form.AddPaths({dir.File("c.pcx"), dir.File("d.tga"), dir.File("e.dcx")});
  c.EdtPostfix.Text = "_small";
  form.DoClick();
  ExpectPhoto("c_small.pcx", false);
  ExpectPhoto("d_small.tga", true);
  ExpectPhoto("e_small.dcx", false);
}

}  // namespace
}  // namespace tessaly
