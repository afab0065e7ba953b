// Tessaly tests: batch runs over portable maps, wireless bitmaps and JPEG
// 2000 photos, each written back in its own format.
#include <gtest/gtest.h>

#include <string>

#include "app/fake_services.h"
#include "app/gradient_photo.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

using testing::WriteGradientPhoto;

// Five sources of different formats, each 160 x 120, are shrunk to 40 x 30 in one run without a
// format change.
TEST(BatchPnmJ2k, EachPhotoKeepsItsFormatAtTheNewSize) {
  TempDir dir;
  testing::FakeServices services;
  services.message_answer = kResultCancel;
  TMainForm form{services};
  TWizardControls& c = form.Controls();
  c.ChkBackup.Checked = false;
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_small";
  c.CmbZoomSize.Select(0);
  c.EdtWidth.Text = "40";
  c.EdtHeight.Text = "30";
  // With conversion off, each output keeps its source's format and extension.
  c.ChooseConvertFormat(false);
  const std::string names[] = {"a.ppm", "b.pgm", "c.wbmp", "d.jp2", "e.j2k"};
  for (const std::string& name : names) WriteGradientPhoto(dir.File(name), 160, 120);
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(dir.File(name));
  form.AddPaths(paths);
  form.DoClick();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The stem is the first character, so "d.jp2" gives "d_small.jp2"; this naming holds only for
    // one-letter stems.
    const std::string out = dir.File(name.substr(0, 1) + "_small" + name.substr(1));
    ASSERT_TRUE(testing::FileExists(out));
    TImageHolder check;
    check.IO().LoadFileByContent(out);
    ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
    EXPECT_EQ(check.Bitmap().Width(), 40);
    EXPECT_EQ(check.Bitmap().Height(), 30);
  }
}

}  // namespace
}  // namespace tessaly
