// Tessaly tests: fast scaling decodes large JPEG photos reduced and stays
// close to the exact path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/batch_options.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

/// A photo-like JPEG: soft shapes and gradients with a little grain.
void WritePhoto(const std::string& path, int width, int height) {
  // Builds a test photo with smooth content, so a reduced decode and an exact one can be compared
  // by PSNR.
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  // A fixed-seed linear congruential generator, so every call makes the same photo.
  uint32_t noise = 4242;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Bits 16 to 18 of the state give 0 .. 7; minus 3.5 this is grain in -3.5 .. 3.5.
      const double n = static_cast<double>((noise >> 16) & 7) - 3.5;
      const double u = double(x) / width, v = double(y) / height;
      const double wave = 40 * std::sin(u * 9 + std::cos(v * 7) * 2) * std::cos(v * 5);
      // Clamping before the cast keeps sums past 255 or below 0 from wrapping.
      auto level = [](double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); };
      b.SetPixelRGB(x, y, TRGB{level(120 + wave + 60 * u + n), level(110 - wave + 70 * v + n),
                               level(90 + wave * 0.5 + 90 * u * v + n)});
    }
  }
  holder.IO().IOParams.JpegQuality = 92;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted);
}

// PSNR in dB of two files decoded by the library; on a size mismatch or an empty bitmap it returns
// 0, which fails any threshold, and identical images give 99.
double Psnr(const std::string& a_path, const std::string& b_path) {
  TImageHolder a, b;
  a.IO().LoadFile(a_path);
  b.IO().LoadFile(b_path);
  EXPECT_FALSE(a.IO().Aborted || b.IO().Aborted);
  const TImBitmap &x = a.Bitmap(), &y = b.Bitmap();
  EXPECT_EQ(x.Width(), y.Width());
  EXPECT_EQ(x.Height(), y.Height());
  if (x.Width() != y.Width() || x.Height() != y.Height() || x.IsEmpty()) return 0;
  double sum = 0;
  for (int32_t row = 0; row < x.Height(); ++row) {
    for (int32_t col = 0; col < x.Width(); ++col) {
      const TRGB p = x.PixelAsRGB(col, row), q = y.PixelAsRGB(col, row);
      sum += std::pow(p.r - q.r, 2) + std::pow(p.g - q.g, 2) + std::pow(p.b - q.b, 2);
    }
  }
  // Mean over all three channels; for example an MSE of 6.5 gives 10 * log10(65025 / 6.5) = 40.0
  // dB, right at the test's threshold.
  const double mse = sum / (3.0 * x.Width() * x.Height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each case: the frame, the fit, the filter and the output; whether the
// photo (1600 x 1200) is decoded reduced: where it is resampled to at most
// half its size on both sides (at one half, or smaller while that keeps
// twice the resampled size).
TEST(BatchFast, ReducedDecodesStayWithin40DbOfTheExactPath) {
  TempDir dir;
  WritePhoto(dir.File("photo.jpg"), 1600, 1200);
  // For the 1600 x 1200 photo: 200 x 150 decodes at a quarter (400 x 300 is twice the target), 100
  // x 75 at an eighth (200 x 150), 533 x 400 at one half (800 x 600, as a quarter would fall below
  // twice), and 900 x 500 not at all, as 900 is over half of 1600.
  struct TCase {
    const char* name;
    int w, h;
    bool keep_ratio;
    int style;
    bool smooth;
    const char* format;
    bool reduced;
  } cases[] = {
      {"a quarter, smoothed, to JPEG", 200, 150, false, 0, true, "*.jpg", true},
      {"an eighth, smoothed, to PNG", 100, 75, false, 0, true, "*.png", true},
      {"a half, nearest samples, to PNG", 400, 300, false, 0, false, "*.png", true},
      {"cropped to a square", 160, 160, true, 0, true, "*.png", true},
      {"inside a border", 300, 120, true, 1, true, "*.bmp", true},
      {"a third, at one half", 533, 400, false, 0, true, "*.png", true},
      {"exactly half, nearest samples", 800, 600, false, 0, false, "*.png", true},
      {"more than half the photo on one side", 900, 500, false, 0, true, "*.png", false},
  };
  // Each case runs twice on a fresh form, exact first (fast 0) then fast, with different postfixes
  // so both outputs stay side by side.
  for (const TCase& k : cases) {
    std::string outputs[2];
    for (int fast = 0; fast < 2; ++fast) {
      testing::FakeServices services;
      services.message_answer = kResultCancel;
      TMainForm form(services);
      TWizardControls& c = form.Controls();
      c.ChkBackup.Checked = false;
      c.CmbFilename.Select(2);
      c.EdtPostfix.Text = fast ? "_fast" : "_exact";
      c.CmbZoomSize.Select(0);
      c.EdtWidth.Text = std::to_string(k.w);
      c.EdtHeight.Text = std::to_string(k.h);
      c.ChkKeepZoom.Checked = k.keep_ratio;
      c.GrpStyle.ItemIndex = k.style;
      c.ChkAntialias.Checked = k.smooth;
      c.ChooseConvertFormat(true);
      c.CmbFormat.SelectText(k.format);
      c.ChkFast.Checked = fast == 1;
      form.AddPaths({dir.File("photo.jpg")});
      form.DoClick();
      ASSERT_EQ(form.LastRun().Written, 1) << k.name;
      // k.format + 1 skips the "*" of "*.jpg", leaving the extension.
      outputs[fast] = dir.File(std::string("photo") + (fast ? "_fast" : "_exact") + (k.format + 1));
    }
    // Reduced cases must differ from the exact output, and the unreduced case must be
    // byte-identical: the fast option changes nothing when no reduced decode applies.
    const bool same = testing::ReadFileBytes(outputs[0]) == testing::ReadFileBytes(outputs[1]);
    EXPECT_EQ(same, !k.reduced) << k.name;
    const double psnr = Psnr(outputs[0], outputs[1]);
    EXPECT_GE(psnr, 40.0) << k.name;
  }
}

// Only JPEG photos are decoded reduced, and not with a size limit (whose
// first try is nearly the photo's own size).
TEST(BatchFast, OtherFormatsAndSizeLimitsTakeTheExactPath) {
  // The PNG is the decoded JPEG saved again, so both photos carry the same pixels.
  TempDir dir;
  WritePhoto(dir.File("photo.jpg"), 800, 600);
  {
    TImageHolder h;
    h.IO().LoadFile(dir.File("photo.jpg"));
    h.IO().SaveFile(dir.File("photo.png"));
  }
  for (const char* photo : {"photo.png", "photo.jpg"}) {
    std::vector<uint8_t> outputs[2];
    for (int fast = 0; fast < 2; ++fast) {
      testing::FakeServices services;
      services.message_answer = kResultCancel;
      TMainForm form(services);
      TWizardControls& c = form.Controls();
      c.ChkBackup.Checked = false;
      c.CmbFilename.Select(2);
      c.EdtPostfix.Text = "_out";
      c.CmbZoomSize.Select(0);
      c.EdtWidth.Text = "100";
      c.EdtHeight.Text = "75";
      c.ChkAntialias.Checked = true;
      c.ChkFast.Checked = fast == 1;
      const bool jpeg = std::string(photo) == "photo.jpg";
      // Only the JPEG run gets the 40 KB limit, so the PNG covers the non-JPEG case and the JPEG
      // covers the size-limit case.
      if (jpeg) {
        c.ChkFileSize.Checked = true;
        c.EdtLessThan.Text = "40";
      }
      form.AddPaths({dir.File(photo)});
      form.DoClick();
      // No format conversion is chosen, so each output keeps its photo's extension.
      const std::string out = dir.File(std::string("photo_out") + (jpeg ? ".jpg" : ".png"));
      outputs[fast] = testing::ReadFileBytes(out);
      // Both fast values write the same name; removing it keeps the second read from seeing the
      // first run's file if that run writes nothing.
      std::filesystem::remove(out);
    }
    EXPECT_FALSE(outputs[0].empty()) << photo;
    // Byte-identical: the fast option has no effect here.
    EXPECT_TRUE(outputs[0] == outputs[1]) << photo;
  }
}

// --fast, at any position in the arguments, sets the wizard's ChkFast; without it the box stays
// clear.
TEST(BatchFast, TheCommandLineTurnsItOn) {
  for (bool fast : {false, true}) {
    TBatchOptions o;
    std::string error;
    std::vector<std::string> args = {"--size", "80x60", "x.jpg"};
    if (fast) args.insert(args.begin(), "--fast");
    ASSERT_TRUE(ParseBatchOptions(args, o, error)) << error;
    testing::FakeServices services;
    TMainForm form(services);
    ApplyBatchOptions(o, form);
    EXPECT_EQ(form.Controls().ChkFast.Checked, fast);
  }
}

}  // namespace
}  // namespace tessaly
