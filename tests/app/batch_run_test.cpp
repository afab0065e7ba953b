// Tessaly tests: the batch run, driven with fake services over real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::FakeServices;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
namespace fs = std::filesystem;

/// Writes a width x height 24-bit photo: a gradient, so that sizes and
/// positions can be told apart.
void WritePhoto(const std::string& path, int width, int height, uint8_t tint = 0) {
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The first field takes the tint, the second a ramp down the rows and the third a ramp
      // across the columns. The checks below read these back as .b and .r. Each ramp spans 0 to
      // 255, so at width 640, x = 639 gives 639 * 255 / 639 = 255. max(1, n - 1) keeps a one-pixel
      // side from dividing by zero.
      b.SetPixelRGB(x, y, TRGB{tint, static_cast<uint8_t>(y * 255 / std::max(1, height - 1)),
                               static_cast<uint8_t>(x * 255 / std::max(1, width - 1))});
    }
  }
  // SaveFile reports failure through Aborted rather than by throwing. An ASSERT in this void
  // helper returns only from the helper, not from the calling test.
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path;
}

// ok is false when the load aborted; width and height are then whatever the empty holder reports.
struct LoadedSize {
  int width = 0, height = 0;
  bool ok = false;
};
LoadedSize SizeOf(const std::string& path) {
  TImageHolder holder;
  holder.IO().LoadFile(path);
  return {holder.Bitmap().Width(), holder.Bitmap().Height(), !holder.IO().Aborted};
}

// Members are built in declaration order: form takes services, and c refers into form, so services
// must stay declared first.
class BatchRun : public ::testing::Test {
 protected:
  TempDir dir;
  FakeServices services;
  TMainForm form{services};
  TWizardControls& c = form.Controls();

  // Cancel answers the final message without opening the folder; the empty-list test switches to
  // OK to see the folder opened.
  void SetUp() override { services.message_answer = kResultCancel; }

  /// Adds a photo as intake records it.
  void Add(const std::string& path) { form.AddPaths({path}); }
  /// Adds a record with a size text of our choosing.
  void AddRecord(const std::string& path, const std::string& size_kb) {
    // Bypasses AddPaths so the record carries a size text of the test's choosing, while width and
    // height come from a real load.
    TPhotoRecord r;
    r.PhotoPath = path;
    const LoadedSize s = SizeOf(path);
    r.PhotoWidth = s.width;
    r.PhotoHeight = s.height;
    r.SizeKBText = size_kb;
    form.PhotoList().AddCopy(r);
  }
  void Preset(int index) {
    // ZoomSizeChanged is called as a user's change would call it. Index 5 stands for 800 x 600 and
    // index 6 for 1024 x 768, as the tests below show.
    c.CmbZoomSize.Select(index);
    c.ZoomSizeChanged();
  }
  void Custom(const std::string& w, const std::string& h) {
    // Index 0 takes the typed sizes. The texts are only parsed when DoClick runs, which is where
    // conversion errors surface.
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = w;
    c.EdtHeight.Text = h;
  }
};

// Even with no photos the progress shows (maximum 0) and the final message still appears.
TEST_F(BatchRun, EmptyListShowsTheFinalMessageWithAnEmptyFolder) {
  services.message_answer = kResultOK;
  form.DoClick();
  EXPECT_TRUE(services.progress_shown);
  EXPECT_EQ(services.progress_caption, "Processing...");
  EXPECT_EQ(services.progress_maximum, 0);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0],
            "Your image has been output to the following directory:\r\rClick OK to view the directory.");
  ASSERT_EQ(services.opened_folders.size(), 1u);  // OK opens the folder
}

// Both bad sizes throw from DoClick before any progress is shown, and the form is not left
// running.
TEST_F(BatchRun, SizesAreCheckedBeforeAnythingHappens) {
  Custom("abc", "100");
  try {
    form.DoClick();
    // Reached only if DoClick did not throw.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  Custom("0", "100");
  EXPECT_THROW(form.DoClick(), EBatchSettings);
  EXPECT_FALSE(services.progress_shown);
  EXPECT_FALSE(form.Running());
}

// 640 x 600 is not smaller on its height (600 of 600), so it is enlarged. 640 x 480 is smaller on
// both sides and is skipped.
TEST_F(BatchRun, NoEnlargeSkipsOnlyWhenBothSidesAreSmaller) {
  WritePhoto(dir.File("wide.bmp"), 640, 600);
  WritePhoto(dir.File("small.bmp"), 640, 480);
  Add(dir.File("wide.bmp"));
  Add(dir.File("small.bmp"));
  Preset(5);  // 800 x 600
  c.ChkNoZoomSmall.Checked = true;
  // Index 2 names the output stem + postfix + extension beside the source.
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_out";
  form.DoClick();
  EXPECT_EQ(SizeOf(dir.File("wide_out.bmp")).width, 800);
  EXPECT_FALSE(FileExists(dir.File("small_out.bmp")));
  // The backup is made even though the output has a new name, but only for the photo that is
  // written.
  EXPECT_TRUE(FileExists(dir.File("backup/wide.bmp")));
  EXPECT_FALSE(FileExists(dir.File("backup/small.bmp")));
  EXPECT_EQ(services.progress_values, (std::vector<int>{0, 1, 2}));  // every photo counts
}

// a's recorded 199 KB is below the 200 limit, so it is skipped. b's 200 is not, so it enters the
// search. The frames start at 19/20 of the photo (100 x 80 gives 95 x 76), not at the 800 x 600
// preset.
TEST_F(BatchRun, SizeLimitSkipsBelowAndShrinksFromTheRecordedSize) {
  WritePhoto(dir.File("a.bmp"), 100, 80);
  WritePhoto(dir.File("b.bmp"), 100, 80);
  AddRecord(dir.File("a.bmp"), "199");
  AddRecord(dir.File("b.bmp"), "200");
  Preset(5);
  c.ChkFileSize.Checked = true;
  c.EdtLessThan.Text = "200";
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_s";
  // With no backup, only the output file appears.
  c.ChkBackup.Checked = false;
  form.DoClick();
  EXPECT_FALSE(FileExists(dir.File("a_s.bmp")));
  // The first try is already 19/20 of the recorded size, and 24 KB is under the limit.
  const LoadedSize b = SizeOf(dir.File("b_s.bmp"));
  EXPECT_EQ(b.width, 95);
  EXPECT_EQ(b.height, 76);
}

TEST_F(BatchRun, ALimitNoTryCanMeetSkipsThePhotoAndWritesNothing) {
  WritePhoto(dir.File("tiny.bmp"), 11, 11);
  AddRecord(dir.File("tiny.bmp"), "1");
  Preset(5);
  c.ChkFileSize.Checked = true;
  c.ChkBackup.Checked = false;
  c.CmbFilename.Select(2);
  // A 10 x 10 BMP still takes 1 KB, and Round(10 x 19 / 20) = 10: the
  // search ends there. No size is under 0 KB.
  for (const char* limit : {"1", "0"}) {
    c.EdtLessThan.Text = limit;
    c.EdtPostfix.Text = std::string("_") + limit;
    // Cleared so that index 0 is this run's only report.
    services.reports.clear();
    form.DoClick();
    EXPECT_FALSE(FileExists(dir.File(std::string("tiny_") + limit + ".bmp")));
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_EQ(services.reports[0].Outcome, TBatchPhotoReport::kSkipped);
    EXPECT_EQ(services.reports[0].Reason, std::string("cannot get under ") + limit + " KB");
  }
}

// Any text that is not plain digits, even " 10" with a leading space or "-3", means no limit, so
// the photo is resized to 12 x 8.
TEST_F(BatchRun, LimitTextThatIsNotDigitsIsNoLimit) {
  WritePhoto(dir.File("p.bmp"), 30, 20);
  AddRecord(dir.File("p.bmp"), "5");
  Custom("12", "8");
  c.ChkFileSize.Checked = true;
  c.ChkBackup.Checked = false;
  for (const char* text : {"", " 10", "1a", "-3"}) {
    c.EdtLessThan.Text = text;
    form.DoClick();
    // With no name scheme chosen, the output replaces p.bmp, so the check reads the source path.
    EXPECT_EQ(SizeOf(dir.File("p.bmp")).width, 12) << "'" << text << "'";
    // Restores the 30 x 20 source that the run just overwrote.
    WritePhoto(dir.File("p.bmp"), 30, 20);
  }
}

// Crop covers the frame: the scale is 800 / 3000, giving 1067 x 800, which is cut to 800 wide.
// Border fits the frame: the scale is 800 / 4000, giving 800 x 600, which leaves (800 - 600) / 2 =
// 100 white rows above and below.
TEST_F(BatchRun, CropAndBorderOfA4000By3000Photo) {
  WritePhoto(dir.File("big.bmp"), 4000, 3000, 40);
  Add(dir.File("big.bmp"));
  Custom("800", "800");
  c.ChkKeepZoom.Checked = true;
  c.ChkBackup.Checked = false;
  c.CmbFilename.Select(2);

  // ItemIndex 0 crops and 1 adds borders.
  c.GrpStyle.ItemIndex = 0;
  c.EdtPostfix.Text = "_crop";
  form.DoClick();
  TImageHolder crop;
  crop.IO().LoadFile(dir.File("big_crop.bmp"));
  ASSERT_EQ(crop.Bitmap().Width(), 800);
  ASSERT_EQ(crop.Bitmap().Height(), 800);
  // 1067 x 800 cut around its centre: the left column is no longer the photo's left edge.
  EXPECT_GT(crop.Bitmap().PixelRGB(0, 400).r, 10);

  c.GrpStyle.ItemIndex = 1;
  c.EdtPostfix.Text = "_border";
  form.DoClick();
  TImageHolder border;
  border.IO().LoadFile(dir.File("big_border.bmp"));
  ASSERT_EQ(border.Bitmap().Width(), 800);
  ASSERT_EQ(border.Bitmap().Height(), 800);
  // 800 x 600 with 100-pixel white bands above and below.
  for (int y : {0, 99, 700, 799}) EXPECT_EQ(border.Bitmap().PixelRGB(400, y), (TRGB{255, 255, 255})) << y;
  for (int y : {100, 699}) EXPECT_EQ(border.Bitmap().PixelRGB(400, y).b, 40) << y;
}

// Index 1 appends "_W x H" to the stem. Only the last extension is dropped, so "a.b" stays whole.
// Both photos are written on each run; each check looks at one.
TEST_F(BatchRun, NameSchemes) {
  WritePhoto(dir.File("a.b.bmp"), 20, 10);
  WritePhoto(dir.File("holiday.bmp"), 20, 10);
  Add(dir.File("a.b.bmp"));
  Add(dir.File("holiday.bmp"));
  c.ChkBackup.Checked = false;
  Preset(6);
  c.CmbFilename.Select(1);
  form.DoClick();
  EXPECT_TRUE(FileExists(dir.File("a.b_1024 x 768.bmp")));
  Preset(5);
  form.DoClick();
  EXPECT_TRUE(FileExists(dir.File("holiday_800 x 600.bmp")));
}

// The default scheme writes over the source. The first run's backup holds the original bytes.
TEST_F(BatchRun, WritesOverTheSourceAfterItsBackupAndKeepsTheFirstBackup) {
  WritePhoto(dir.File("p.bmp"), 40, 30);
  const std::vector<uint8_t> original = ReadFileBytes(dir.File("p.bmp"));
  Add(dir.File("p.bmp"));
  Custom("20", "15");
  form.DoClick();
  EXPECT_EQ(ReadFileBytes(dir.File("backup/p.bmp")), original);
  EXPECT_EQ(SizeOf(dir.File("p.bmp")).width, 20);
  Custom("10", "5");
  form.DoClick();
  EXPECT_EQ(SizeOf(dir.File("p.bmp")).width, 10);
  EXPECT_EQ(ReadFileBytes(dir.File("backup/p.bmp")), original);  // not replaced by the second run
  // rfind(prefix, 0) is a prefix test: no file starting with ".tessaly-" may remain in the folder.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tessaly-", 0), std::string::npos) << entry.path();
  }
}

TEST_F(BatchRun, CancelTakesEffectAtTheNextPhoto) {
  for (const char* name : {"1.bmp", "2.bmp", "3.bmp"}) {
    WritePhoto(dir.File(name), 8, 8);
    Add(dir.File(name));
  }
  Custom("4", "4");
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_x";
  c.ChkBackup.Checked = false;
  // Cancel is pressed while the first photo is being worked on.
  services.on_pump = [this](int pump) {
    if (pump == 1) services.cancel();
  };
  form.DoClick();
  EXPECT_TRUE(FileExists(dir.File("1_x.bmp")));
  EXPECT_FALSE(FileExists(dir.File("2_x.bmp")));
  EXPECT_FALSE(FileExists(dir.File("3_x.bmp")));
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(form.LastRun().Cancelled);
}

// With no output path, each output lands beside its own source.
TEST_F(BatchRun, TwoFoldersWithoutAnOutputPath) {
  fs::create_directories(dir.File("one"));
  fs::create_directories(dir.File("two"));
  WritePhoto(dir.File("one/a.bmp"), 8, 8);
  WritePhoto(dir.File("two/b.bmp"), 8, 8);
  Add(dir.File("one/a.bmp"));
  Add(dir.File("two/b.bmp"));
  Custom("4", "4");
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_x";
  form.DoClick();
  EXPECT_TRUE(FileExists(dir.File("one/a_x.bmp")));
  EXPECT_TRUE(FileExists(dir.File("two/b_x.bmp")));
  ASSERT_EQ(services.messages.size(), 1u);
  // The final message names the second folder on a line of its own.
  EXPECT_NE(services.messages[0].find("\r" + dir.File("two/") + "\r"), std::string::npos);
}

TEST_F(BatchRun, AFailedSaveLeavesTheOldFileAndAFailedLoadWritesNothing) {
  WritePhoto(dir.File("good.bmp"), 8, 8);
  // "BM" plus 15 bytes: a header too short to load.
  testing::WriteFileBytes(dir.File("broken.bmp"), {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  Add(dir.File("good.bmp"));
  Add(dir.File("broken.bmp"));
  Custom("4", "4");
  c.ChkBackup.Checked = false;
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_x";
  form.DoClick();
  EXPECT_TRUE(FileExists(dir.File("good_x.bmp")));
  EXPECT_FALSE(FileExists(dir.File("broken_x.bmp")));  // not the previous photo's pixels
  // Only the unreadable photo counts as failed.
  EXPECT_EQ(form.LastRun().Failed, 1);

  // A format without a writer: the existing output stays byte for byte.
  form.PhotoList().Clear();
  Add(dir.File("good.bmp"));
  testing::WriteFileBytes(dir.File("good_x.cur"), {1, 2, 3});
  // Turns on format conversion. "*.cur" is pushed in so it can be selected, though it has no
  // writer.
  c.ChooseConvertFormat(true);
  c.CmbFormat.Items.push_back("*.cur");
  c.CmbFormat.SelectText("*.cur");
  form.DoClick();
  EXPECT_EQ(ReadFileBytes(dir.File("good_x.cur")), (std::vector<uint8_t>{1, 2, 3}));
  // Neither failure leaves a ".tessaly-" temporary behind.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tessaly-", 0), std::string::npos) << entry.path();
  }
}

// Five different failures are each reported in list order. The run goes on past each one and ends
// not running.
TEST_F(BatchRun, EveryFailureIsReportedWithItsReasonAndTheRunGoesOn) {
  WritePhoto(dir.File("good.bmp"), 8, 8);
  // A BMP cut short in its pixel data.
  std::vector<uint8_t> cut = ReadFileBytes(dir.File("good.bmp"));
  // Dropping the last 40 bytes cuts into the pixel data.
  cut.resize(cut.size() - 40);
  testing::WriteFileBytes(dir.File("cut.bmp"), cut);
  testing::WriteFileBytes(dir.File("fake.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0});
  testing::WriteFileBytes(dir.File("layers.psd"), {'8', 'B', 'P', 'S', 0, 1});
  Add(dir.File("good.bmp"));
  Add(dir.File("cut.bmp"));
  Add(dir.File("fake.png"));
  Add(dir.File("layers.psd"));
  // Added as a record because there is no file to load its size from.
  TPhotoRecord gone;
  gone.PhotoPath = dir.File("gone.bmp");
  gone.PhotoWidth = gone.PhotoHeight = 8;
  gone.SizeKBText = "1";
  form.PhotoList().AddCopy(gone);
  Custom("4", "4");
  c.ChkBackup.Checked = false;
  // Even the readable photo fails, since its output path lies in a folder that does not exist.
  c.EdtPath.Text = dir.File("missing");  // not a folder: nothing can be created there
  form.DoClick();
  EXPECT_FALSE(form.Running());
  ASSERT_EQ(services.reports.size(), 5u);
  for (const TBatchPhotoReport& r : services.reports) EXPECT_EQ(r.Outcome, TBatchPhotoReport::kFailed) << r.PhotoPath;
  EXPECT_EQ(services.reports[0].Reason,
            "Cannot create file \"" + dir.File("missing/good.bmp") + "\". No such file or directory.");
  EXPECT_FALSE(services.reports[1].Reason.empty());
  EXPECT_FALSE(services.reports[2].Reason.empty());
  EXPECT_EQ(services.reports[3].Reason, "truncated PSD header");
  EXPECT_EQ(services.reports[4].Reason,
            "Cannot open file \"" + dir.File("gone.bmp") + "\". No such file or directory.");
  EXPECT_EQ(form.LastRun().Failed, 5);
}

TEST_F(BatchRun, ABackupThatCannotBeMadeKeepsThePhotoAsItWas) {
  WritePhoto(dir.File("p.bmp"), 40, 30);
  const std::vector<uint8_t> before = ReadFileBytes(dir.File("p.bmp"));
  // A file named "backup" blocks creating the backup folder.
  testing::WriteFileBytes(dir.File("backup"), {'x'});  // a file where the folder would go
  Add(dir.File("p.bmp"));
  Custom("20", "15");
  // Backup is on by default.
  ASSERT_TRUE(c.ChkBackup.Checked);
  form.DoClick();
  // The failed backup stops the overwrite, so the source keeps its bytes.
  EXPECT_EQ(ReadFileBytes(dir.File("p.bmp")), before);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0].Outcome, TBatchPhotoReport::kFailed);
  EXPECT_EQ(services.reports[0].Reason, "could not back up " + dir.File("p.bmp") + ": Not a directory.");
  EXPECT_EQ(form.LastRun().Failed, 1);

  // Written elsewhere, the photo needs no copy to be safe.
  c.EdtPostfix.Text = "_small";
  // The "backup" file is still in place, yet the output to a new name is written and the source is
  // untouched.
  c.CmbFilename.Select(2);
  services.reports.clear();
  form.DoClick();
  EXPECT_EQ(SizeOf(dir.File("p_small.bmp")).width, 20);
  EXPECT_EQ(ReadFileBytes(dir.File("p.bmp")), before);
}

}  // namespace
}  // namespace tessaly
