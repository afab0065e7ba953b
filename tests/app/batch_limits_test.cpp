// Tessaly tests: a photo refused by the image limits is reported with its
// reason, and the run goes on with the next photo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "io/image_limits.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::FakeServices;
using testing::TempDir;

void WritePhoto(const std::string& path, int width, int height) {
  TImageHolder holder;
  ASSERT_TRUE(holder.Bitmap().Allocate(width, height, im24RGB));
  holder.Bitmap().Fill(static_cast<double>(RGBToColor(TRGB{20, 140, 200})));
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path;
}

TEST(BatchLimits, ARefusedPhotoIsReportedWithItsSizeAndTheRunGoesOn) {
  TempDir dir;
  FakeServices services;
  services.message_answer = kResultCancel;
  TMainForm form{services};
  TWizardControls& c = form.Controls();
  // A header claiming 70000 x 70000 over a few bytes, and a photo just over a
  // lowered side limit, between two photos that fit.
  const std::string huge = "P5 70000 70000 255\n0123456789";
  testing::WriteFileBytes(dir.File("huge.pgm"), std::vector<uint8_t>(huge.begin(), huge.end()));
  WritePhoto(dir.File("a.bmp"), 30, 20);
  WritePhoto(dir.File("wide.bmp"), 41, 20);
  WritePhoto(dir.File("b.bmp"), 40, 20);
  auto add = [&](const std::string& name, int w, int h) {
    TPhotoRecord r;
    r.PhotoPath = dir.File(name);
    r.PhotoWidth = w;
    r.PhotoHeight = h;
    r.SizeKBText = "1";
    form.PhotoList().AddCopy(r);
  };
  add("a.bmp", 30, 20);
  add("huge.pgm", 70000, 70000);
  add("wide.bmp", 41, 20);
  add("b.bmp", 40, 20);
  c.CmbZoomSize.Select(0);
  c.EdtWidth.Text = "10";
  c.EdtHeight.Text = "10";
  c.ChkBackup.Checked = false;
  std::filesystem::create_directories(dir.File("out"));
  c.EdtPath.Text = dir.File("out");
  TImageLimits lower;
  lower.MaxSide = 40;
  const TScopedImageLimits limits(lower);
  form.DoClick();
  ASSERT_EQ(services.reports.size(), 4u);
  EXPECT_EQ(services.reports[0].Outcome, TBatchPhotoReport::kWritten);
  EXPECT_EQ(services.reports[1].Outcome, TBatchPhotoReport::kFailed);
  EXPECT_EQ(services.reports[1].Reason, "image too large: 70000 x 70000");
  EXPECT_EQ(services.reports[2].Outcome, TBatchPhotoReport::kFailed);
  EXPECT_EQ(services.reports[2].Reason, "image too large: 41 x 20");
  EXPECT_EQ(services.reports[3].Outcome, TBatchPhotoReport::kWritten);
  EXPECT_EQ(form.LastRun().Failed, 2);
  EXPECT_EQ(form.LastRun().Written, 2);
}

}  // namespace
}  // namespace tessaly
