// Tessaly tests: the size limit's search for the first frame under the limit.
#include "app/size_limit_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/codec_record.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

struct TOutcome {
  int found;
  int tries;
};

template <class Bytes>
TOutcome Search(const std::vector<std::pair<int, int>>& frames, bool predicted, int64_t limit_kb, Bytes bytes) {
  TSizeLimitSearch search(frames, predicted);
  std::vector<bool> seen(frames.size());
  for (int index; (index = search.Next()) >= 0;) {
    EXPECT_FALSE(seen[static_cast<size_t>(index)]) << "frame " << index << " encoded twice";
    seen[static_cast<size_t>(index)] = true;
    search.Record(index, bytes(frames[static_cast<size_t>(index)]), limit_kb);
  }
  return {search.Found(), search.Tries()};
}

TEST(SizeLimitSearch, FramesShrinkByNineteenTwentiethsUntilNeitherSideChanges) {
  const auto frames = SizeLimitFrames(400, 300);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0], std::make_pair(380, 285));
  EXPECT_EQ(frames[1], std::make_pair(361, 271));  // 270.75 rounds up
  const auto last = frames.back();
  EXPECT_EQ(std::lround(last.first * 19.0 / 20.0), last.first);
  EXPECT_EQ(std::lround(last.second * 19.0 / 20.0), last.second);
  EXPECT_TRUE(SizeLimitFrames(1, 1).empty());
  EXPECT_EQ(SizeLimitFrames(10, 20).size(), SizeLimitFrames(20, 10).size());
}

// Wherever encodings shrink with the frame (the photo's bytes grow with its
// pixels at any power, plus fixed headers), the predicted search ends at
// the frame the plain one ends at, with a handful of encodings.
TEST(SizeLimitSearch, PredictedEndsAtThePlainSearchsFrame) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  int worst = 0;
  for (int round = 0; round < 400; ++round) {
    const int w = 50 + static_cast<int>(unit(random) * 6000), h = 50 + static_cast<int>(unit(random) * 4000);
    const auto frames = SizeLimitFrames(w, h);
    const double per_pixel = 0.02 + unit(random) * 3, power = 0.6 + unit(random) * 0.6;
    const double header = unit(random) * 20000;
    auto bytes = [&](const std::pair<int, int>& f) {
      return static_cast<int64_t>(header + per_pixel * std::pow(double(f.first) * f.second, power));
    };
    const int64_t full_kb = bytes({w, h}) / 1024 + 1;
    // Limits from below the smallest frame's size to above the first's.
    const int64_t limit = 1 + static_cast<int64_t>(std::pow(unit(random), 3) * double(full_kb) * 1.2);
    const TOutcome plain = Search(frames, false, limit, bytes);
    const TOutcome predicted = Search(frames, true, limit, bytes);
    ASSERT_EQ(predicted.found, plain.found) << w << " x " << h << " limit " << limit << " KB";
    worst = std::max(worst, predicted.tries);
  }
  EXPECT_LE(worst, 12);
}

TEST(SizeLimitSearch, NoFramesOrNoneUnderEndsWithNothingFound) {
  auto big = [](const std::pair<int, int>&) { return int64_t{1} << 40; };
  EXPECT_EQ(Search({}, true, 100, big).found, -1);
  EXPECT_EQ(Search({}, true, 100, big).tries, 0);
  const auto frames = SizeLimitFrames(300, 200);
  EXPECT_EQ(Search(frames, true, 100, big).found, -1);
  EXPECT_EQ(Search(frames, false, 100, big).found, -1);
  // Everything under: the first frame, whatever the search.
  auto tiny = [](const std::pair<int, int>&) { return int64_t{10}; };
  EXPECT_EQ(Search(frames, true, 2, tiny).found, 0);
}

/// A photo-like JPEG: gradients with some texture.
void WritePhoto(const std::string& path, int width, int height) {
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  uint32_t noise = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 15);
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>((x * y) % 200 + n), static_cast<uint8_t>(y * 200 / height + n),
                               static_cast<uint8_t>(x * 220 / width + n)});
    }
  }
  holder.IO().IOParams.JpegQuality = 92;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted);
}

// Every output format with a writer, at limits near the full frame's size,
// well below it and near the smallest frames: the predicted search writes
// the very bytes the plain one writes, and reports the same.
TEST(BatchSizeLimit, PredictedAndPlainSearchesWriteTheSameBytes) {
  TempDir dir;
  WritePhoto(dir.File("photo.jpg"), 360, 270);
  int formats = 0;
  for (bool keep_ratio : {false, true}) {
    testing::FakeServices services;
    services.message_answer = kResultCancel;
    TMainForm form(services);
    TWizardControls& c = form.Controls();
    c.ChkBackup.Checked = false;
    c.CmbFilename.Select(2);
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "360";
    c.EdtHeight.Text = "270";
    c.ChkAntialias.Checked = true;
    c.ChkKeepZoom.Checked = keep_ratio;
    c.GrpStyle.ItemIndex = 0;
    c.ChooseConvertFormat(true);
    c.ChkFileSize.Checked = true;
    form.AddPaths({dir.File("photo.jpg")});
    for (const std::string& item : c.CmbFormat.Items) {
      const std::string ext = item.substr(1);
      const int type = SaveFileTypeOfExtension(ext);
      const TCodecRecord* codec = FindInternalCodec(type);
      if (codec == nullptr || codec->Save == nullptr || type == ftICO) continue;
      ++formats;
      c.CmbFormat.SelectText(item);
      // The whole photo's size in this format sets the limits.
      TImageHolder whole;
      whole.IO().LoadFile(dir.File("photo.jpg"));
      TMemoryStream encoded;
      whole.IO().SaveStream(encoded, type);
      const int64_t full_kb = (encoded.Size() + 1023) / 1024;
      for (int64_t limit : {full_kb, full_kb / 4 + 1, full_kb / 40 + 1}) {
        std::vector<uint8_t> written[2];
        std::vector<std::string> said[2];
        for (int predicted = 0; predicted < 2; ++predicted) {
          SetSizeLimitPredicted(predicted == 1);
          c.EdtLessThan.Text = std::to_string(limit);
          c.EdtPostfix.Text = "_" + std::to_string(predicted);
          services.reports.clear();
          form.DoClick();
          ASSERT_EQ(services.reports.size(), 1u);
          const TBatchPhotoReport& r = services.reports[0];
          said[predicted] = {std::to_string(int(r.Outcome)), r.Reason, std::to_string(r.Width),
                             std::to_string(r.Height)};
          const std::string out = dir.File("photo_" + std::to_string(predicted) + ext);
          if (testing::FileExists(out)) {
            written[predicted] = testing::ReadFileBytes(out);
            std::filesystem::remove(out);
          }
        }
        SetSizeLimitPredicted(true);
        EXPECT_EQ(said[1], said[0]) << ext << " at " << limit << " KB";
        EXPECT_TRUE(written[1] == written[0]) << ext << " at " << limit << " KB";
      }
    }
  }
  EXPECT_GE(formats, 6);
}

}  // namespace
}  // namespace tessaly
