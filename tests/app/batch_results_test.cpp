// Tessaly tests: what a user sees of a run: the result list, the preview
// before the run, outputs that would replace a file, and the command line's
// --json and --dry-run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "app/run_plan.h"
#include "app/run_report.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::FakeServices;
using testing::FileExists;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::TempDir;
namespace fs = std::filesystem;

/// A photo of noise-like content, so that encoders cannot squeeze it to nothing.
void WritePhoto(const std::string& path, int width, int height, uint8_t tint = 0) {
  // Red is the tint; green and blue follow different patterns of x and y, so neighbouring pixels
  // seldom match.
  TImageHolder holder;
  TImBitmap& b = holder.Bitmap();
  ASSERT_TRUE(b.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At x = 2, y = 1 green is 2 * 37 + 11 = 85 and blue is 2 ^ 1 = 3; the casts keep the low 8
      // bits of larger values.
      b.SetPixelRGB(x, y, TRGB{tint, static_cast<uint8_t>((x * 37 + y * 11) & 255), static_cast<uint8_t>(x ^ y)});
    }
  }
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path;
}

// Zero by default, so a load that leaves the bitmap empty reads as 0 x 0.
struct LoadedSize {
  int width = 0, height = 0;
};
// Aborted is not checked here; a failed load shows only through the sizes returned.
LoadedSize SizeOf(const std::string& path) {
  TImageHolder holder;
  holder.IO().LoadFile(path);
  return {holder.Bitmap().Width(), holder.Bitmap().Height()};
}

// The bytes are taken as they are, with no newline conversion.
std::string TextOf(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The members are built in declaration order: the form needs the services before it, and c refers
// to the form's controls, so this order must be kept.
class RunOutcome : public ::testing::Test {
 protected:
  TempDir dir;
  FakeServices services;
  TMainForm form{services};
  TWizardControls& c = form.Controls();

  void SetUp() override {
    services.message_answer = kResultCancel;
    c.ChkBackup.Checked = false;
  }
  void Custom(int w, int h) {
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = std::to_string(w);
    c.EdtHeight.Text = std::to_string(h);
  }
  // The folder is made before it is chosen, so the run and its preview see an existing folder.
  void OutputTo(const std::string& folder) {
    fs::create_directories(folder);
    c.ChooseOutputFolder(true);
    c.EdtPath.Text = folder;
  }
  void ConvertTo(const std::string& extension) {
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText("*." + extension);
  }
};

// One photo larger than 40 x 30, one smaller with enlarging off, and one truncated file: each of
// the three outcomes once.
TEST_F(RunOutcome, ResultListTellsWrittenSkippedAndFailedPhotos) {
  fs::create_directories(dir.File("in"));
  WritePhoto(dir.File("in/big.bmp"), 120, 90);
  WritePhoto(dir.File("in/small.bmp"), 20, 10);
  std::vector<uint8_t> cut = ReadFileBytes(dir.File("in/big.bmp"));
  // Half of the BMP's bytes keeps its header but cuts its pixel data short.
  cut.resize(cut.size() / 2);
  testing::WriteFileBytes(dir.File("in/cut.bmp"), cut);
  form.AddPaths({dir.File("in/big.bmp"), dir.File("in/small.bmp"), dir.File("in/cut.bmp")});
  Custom(40, 30);
  c.ChkNoZoomSmall.Checked = true;
  OutputTo(dir.File("out"));
  form.DoClick();

  // The list comes after the closing message, with every photo in list order.
  ASSERT_EQ(services.messages.size(), 1u);
  const std::vector<TBatchPhotoReport>& photos = services.shown_results;
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_EQ(photos, form.LastRun().Photos);

  const TBatchPhotoReport& big = photos[0];
  EXPECT_EQ(big.Outcome, TBatchPhotoReport::kWritten);
  EXPECT_EQ(big.OutputPath, dir.File("out/big.bmp"));
  EXPECT_EQ(big.SourceKB, 32);  // 54 + 120 * 90 * 3 bytes, rounded up
  // Sizes are rounded up to whole KB; a 40 x 30 BMP is 54 + 3600 = 3654 bytes, so 4 KB.
  EXPECT_EQ(big.OutputKB, static_cast<int64_t>((fs::file_size(dir.File("out/big.bmp")) + 1023) / 1024));
  // From 32 KB to 4 KB is 87.5% less, shown as 88%.
  EXPECT_EQ(ResultLine(big), "written: " + dir.File("out/big.bmp") + " (40 x 30, 4 KB, 88% smaller than before)");
  EXPECT_EQ(ResultLine(photos[1]), "skipped: " + dir.File("in/small.bmp") + " (smaller than the target size)");
  EXPECT_EQ(photos[2].Outcome, TBatchPhotoReport::kFailed);
  EXPECT_FALSE(photos[2].Reason.empty());
  const std::string text = ResultListText(photos);
  // Searching back from the second-last character skips the final newline, so the substring is the
  // last line: the totals.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "1 written, 1 skipped, 1 failed\n");
  EXPECT_NE(text.find("failed: " + dir.File("in/cut.bmp") + " (" + photos[2].Reason + ")\n"), std::string::npos);

  // The progress dialog named every photo with its place in the run.
  EXPECT_EQ(services.progress_photos,
            (std::vector<std::string>{"1 of 3 name:big.bmp", "2 of 3 name:small.bmp", "3 of 3 name:cut.bmp"}));
}

// A change is a percentage of the size before: 100 to 38 is 62% smaller, a 0.1% drop from 1000 to
// 999 still reads 1%, and a size before of 0 gives no text.
TEST(RunReportText, SizeChangeAndJson) {
  const struct {
    int64_t before, after;
    const char* text;
  } changes[] = {{100, 38, "62% smaller than before"}, {100, 115, "15% larger than before"},
                 {7, 7, "the same size as before"},    {1000, 999, "1% smaller than before"},
                 {0, 5, ""}};
  for (const auto& change : changes) EXPECT_EQ(SizeChangeText(change.before, change.after), change.text);

  TBatchPhotoReport r;
  r.PhotoPath = "/in/say \"hi\"\\\t\x01.bmp";
  r.Outcome = TBatchPhotoReport::kSkipped;
  // Valid UTF-8 passes through; the invalid byte and the lead byte without its continuation each
  // come out as the replacement character U+FFFD.
  r.Reason = "caf\xC3\xA9 \xFF\xC3";
  // A skipped photo carries only photo, outcome and reason keys.
  EXPECT_EQ(ResultJson(r), "{\"photo\":\"/in/say \\\"hi\\\"\\\\\\t\\u0001.bmp\",\"outcome\":\"skipped\","
                           "\"reason\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\"}");
  r.Outcome = TBatchPhotoReport::kWritten;
  r.PhotoPath = "/in/a.bmp";
  r.OutputPath = "/out/a.jpg";
  r.Width = 160;
  r.Height = 120;
  r.OutputKB = 12;
  r.SourceKB = 95;
  // A written photo carries its output, size and both KB figures, and no reason.
  EXPECT_EQ(ResultJson(r), "{\"photo\":\"/in/a.bmp\",\"outcome\":\"written\",\"output\":\"/out/a.jpg\","
                           "\"width\":160,\"height\":120,\"kb\":12,\"source_kb\":95}");
}

// The preview is worked out from the sizes the photos were added with; the
// run's outputs must have exactly the predicted sizes and paths.
TEST_F(RunOutcome, PreviewPredictsTheRunsOutputs) {
  fs::create_directories(dir.File("in"));
  // A 4:3 landscape, a portrait, one smaller than most targets and a square, each tinted
  // differently by its index.
  const std::vector<std::pair<int, int>> sizes = {{64, 48}, {30, 50}, {12, 9}, {50, 50}};
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    paths.push_back(dir.File("in/p" + std::to_string(i) + ".bmp"));
    WritePhoto(paths.back(), sizes[i].first, sizes[i].second, static_cast<uint8_t>(i * 40));
  }
  form.AddPaths(paths);

  // Each case sets the target size, keep-proportions, not-enlarging, style index, name scheme
  // index, an optional format and an optional KB limit.
  const struct {
    int w, h;
    bool keep, no_enlarge;
    int style, name_scheme;
    const char* format;
    const char* limit_kb;  // nullptr: no size limit
  } cases[] = {
      {32, 24, false, false, 0, 0, nullptr, nullptr},
      {32, 24, true, false, 0, 1, "png", nullptr},
      {20, 40, true, false, 1, 2, "tif", nullptr},
      {40, 40, true, true, 1, 0, "pcx", nullptr},
      {100, 100, false, true, 0, 1, nullptr, nullptr},
      {16, 16, true, false, 0, 0, "jpg", "3"},
  };
  // Each case writes into its own folder, out0, out1 and so on, so no output of one case meets an
  // earlier one.
  int run = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE("case " + std::to_string(run));
    Custom(k.w, k.h);
    c.ChkKeepZoom.Checked = k.keep;
    // Each change is followed by its handler, as a user's click would run it, so controls that
    // depend on it follow.
    c.KeepZoomClicked();
    c.GrpStyle.ItemIndex = k.style;
    c.ChkNoZoomSmall.Checked = k.no_enlarge;
    c.ChkFileSize.Checked = k.limit_kb != nullptr;
    c.FileSizeClicked();
    if (k.limit_kb != nullptr) c.EdtLessThan.Text = k.limit_kb;
    c.ChooseConvertFormat(k.format != nullptr);
    if (k.format != nullptr) c.CmbFormat.SelectText(std::string("*.") + k.format);
    c.CmbFilename.Select(k.name_scheme);
    c.FilenameChanged();
    c.EdtPostfix.Text = "_p";
    OutputTo(dir.File("out" + std::to_string(run++)));

    // The photo view is refreshed before the preview, and the old previews are cleared, so
    // previews[i] belongs to the i-th photo of this case.
    services.ListClear();
    form.RefreshPhotoView();
    services.previews.clear();
    form.RefreshPreview();
    // The plan is made before the run, from the sizes the photos were added with and not from the
    // files.
    const std::vector<TBatchPhotoReport> plan = form.PlanBatch();
    form.DoClick();
    const std::vector<TBatchPhotoReport>& done = form.LastRun().Photos;
    ASSERT_EQ(plan.size(), done.size());
    ASSERT_EQ(services.previews.size(), done.size());
    for (size_t i = 0; i < done.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      // The planned outcome must match the run's; on a mismatch the run's reason is printed.
      ASSERT_EQ(plan[i].Outcome, done[i].Outcome) << done[i].Reason;
      EXPECT_TRUE(plan[i].Planned);
      if (done[i].Outcome == TBatchPhotoReport::kSkipped) {
        EXPECT_EQ(plan[i].Reason, done[i].Reason);
        EXPECT_EQ(services.previews[i], "skipped");
        continue;
      }
      EXPECT_EQ(plan[i].OutputPath, done[i].OutputPath);
      const LoadedSize actual = SizeOf(done[i].OutputPath);
      EXPECT_EQ(actual.width, done[i].Width);
      EXPECT_EQ(actual.height, done[i].Height);
      // With a limit the size is found by trying encodings, so only the limit is compared.
      if (k.limit_kb != nullptr) {
        // Found by trying: the preview promises the limit, not a size.
        EXPECT_EQ(services.previews[i], std::string("under ") + k.limit_kb + " KB");
        EXPECT_LT(done[i].OutputKB, std::stoi(k.limit_kb));
        continue;
      }
      // Without a limit the preview text is "width x height" of the real output.
      EXPECT_EQ(std::to_string(actual.width) + " x " + std::to_string(actual.height), services.previews[i]);
      EXPECT_EQ(plan[i].Width, actual.width);
      EXPECT_EQ(plan[i].Height, actual.height);
    }
  }
  // Sizes that cannot make a run show no prediction.
  Custom(0, 10);
  form.RefreshPreview();
  EXPECT_EQ(services.previews[0], "?");
}

// in/a.bmp, in/a.png and in/b.bmp converted to BMP into out/, which holds an
// earlier b.bmp: a.png's output is a.bmp's, b.bmp's names an existing file.
TEST_F(RunOutcome, EachChoiceForOutputsThatNameAnExistingFile) {
  // For each choice: the expected name of a.png's output, that of b.bmp, and whether the older
  // out/b.bmp is written over.
  const struct {
    TOutputExists choice;
    const char* a_png_output;  // "" when skipped
    const char* b_output;
    bool b_replaced;
  } cases[] = {
      {TOutputExists::kReplace, "a (2).bmp", "b.bmp", true},
      {TOutputExists::kSkip, "", "", false},
      {TOutputExists::kNumber, "a (2).bmp", "b (2).bmp", false},
  };
  for (const auto& k : cases) {
    // A fresh folder per case, so outputs of one choice never meet the next.
    TempDir run_dir;
    fs::create_directories(run_dir.File("in"));
    WritePhoto(run_dir.File("in/a.bmp"), 40, 30);
    WritePhoto(run_dir.File("in/a.png"), 40, 30, 200);
    WritePhoto(run_dir.File("in/b.bmp"), 40, 30);
    fs::create_directories(run_dir.File("out"));
    // The old out/b.bmp is 7 wide, so its width afterwards tells whether it was replaced by a
    // 16-wide output.
    WritePhoto(run_dir.File("out/b.bmp"), 7, 7);
    FakeServices s;
    s.message_answer = kResultCancel;
    TMainForm f(s);
    TWizardControls& w = f.Controls();
    w.ChkBackup.Checked = false;
    w.CmbZoomSize.Select(0);
    w.EdtWidth.Text = "16";
    w.EdtHeight.Text = "12";
    w.ChooseConvertFormat(true);
    w.CmbFormat.SelectText("*.bmp");
    w.ChooseOutputFolder(true);
    w.EdtPath.Text = run_dir.File("out");
    // The choice is set before the run, so the test also checks that no question is asked.
    f.FOutputExists = k.choice;
    f.AddPaths({run_dir.File("in/a.bmp"), run_dir.File("in/a.png"), run_dir.File("in/b.bmp")});
    const std::vector<TBatchPhotoReport> plan = f.PlanBatch();
    f.DoClick();
    const std::vector<TBatchPhotoReport>& done = f.LastRun().Photos;
    ASSERT_EQ(done.size(), 3u);
    EXPECT_TRUE(s.exists_questions.empty());  // a choice made beforehand is not asked again
    EXPECT_EQ(done[0].OutputPath, run_dir.File("out/a.bmp"));
    // An empty expected name means the photo was skipped and has no output path.
    EXPECT_EQ(done[1].OutputPath, *k.a_png_output ? run_dir.File(std::string("out/") + k.a_png_output) : "");
    EXPECT_EQ(done[2].OutputPath, *k.b_output ? run_dir.File(std::string("out/") + k.b_output) : "");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(plan[i].OutputPath, done[i].OutputPath) << i;
    // Only kReplace writes over the older b.bmp; kNumber writes "b (2).bmp" beside it.
    EXPECT_EQ(SizeOf(run_dir.File("out/b.bmp")).width, k.b_replaced ? 16 : 7);
    if (k.choice == TOutputExists::kSkip) {
      EXPECT_EQ(done[1].Reason, "another photo of this run has the output name a.bmp");
      EXPECT_EQ(done[2].Reason, "b.bmp exists already");
    }
  }
}

// Outputs that would land on a source still to be read are numbered without a question; the one
// real clash with an outside file is asked once and the answer covers later clashes.
TEST_F(RunOutcome, TheWizardAsksOnceAndNeverWritesOverAPhotoStillToBeRead) {
  fs::create_directories(dir.File("in"));
  // a.png comes first: its output in.a.bmp is a photo the run has still to read.
  WritePhoto(dir.File("in/a.png"), 40, 30, 200);
  WritePhoto(dir.File("in/a.bmp"), 60, 30);
  WritePhoto(dir.File("in/c.tga"), 40, 30);
  // c.tga's output would be this existing file, which makes the question.
  WritePhoto(dir.File("in/c.bmp"), 9, 9);  // not in the run
  WritePhoto(dir.File("in/d.tga"), 40, 30);
  WritePhoto(dir.File("in/d.bmp"), 9, 9);  // not in the run
  form.AddPaths({dir.File("in/a.png"), dir.File("in/a.bmp"), dir.File("in/c.tga"), dir.File("in/d.tga")});
  Custom(20, 10);
  ConvertTo("bmp");
  // The answer given to the question is to number the output.
  services.exists_answer = TOutputExists::kNumber;
  form.DoClick();
  const std::vector<TBatchPhotoReport>& done = form.LastRun().Photos;
  ASSERT_EQ(done.size(), 4u);
  // a.bmp is still to be read when a.png's output is written, so that output is numbered.
  EXPECT_EQ(done[0].OutputPath, dir.File("in/a (2).bmp"));
  EXPECT_EQ(done[1].OutputPath, dir.File("in/a.bmp"));  // its own file, as designed
  EXPECT_EQ(done[2].OutputPath, dir.File("in/c (2).bmp"));
  EXPECT_EQ(done[3].OutputPath, dir.File("in/d (2).bmp"));
  // One question only, about c.bmp; d.bmp's clash reuses the answer.
  EXPECT_EQ(services.exists_questions, std::vector<std::string>{dir.File("in/c.bmp")});
  // c.bmp still has its width of 9, so it was not written over.
  EXPECT_EQ(SizeOf(dir.File("in/c.bmp")).width, 9);
  // The number goes before the file name's last extension; a dot in a folder name is not taken as
  // one.
  EXPECT_EQ(NumberedPath("/x.y/name", 3), "/x.y/name (3)");
  EXPECT_EQ(NumberedPath("/x/a.b.jpg", 2), "/x/a.b (2).jpg");
}

#ifdef TESSALY_BATCH_BIN
// Built only when TESSALY_BATCH_BIN gives the path of the command-line program.
TEST(BatchCliResults, JsonLinesAndADryRunThatWritesNothing) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WritePhoto(dir.File("in/big \"one\".bmp"), 60, 40);
  WritePhoto(dir.File("in/small.bmp"), 10, 10);
  testing::WriteFileBytes(dir.File("in/bad.bmp"), {'B', 'M', 1, 2, 3});
  const std::string bin = TESSALY_BATCH_BIN;
  // Paths are single-quoted for the shell, since one photo name holds spaces and double quotes.
  const std::string common = " --size 30x20 --no-enlarge --no-backup -f png '" + dir.File("in") + "'";

  // The dry run prints what the run will do, and makes no folder or file.
  const std::string plan = dir.File("plan.txt");
  // A dry run exits 0 and creates neither the output folder nor any file.
  EXPECT_EQ(RunCommand(bin + " --dry-run -o '" + dir.File("out") + "'" + common + " >'" + plan + "' 2>&1"), 0);
  EXPECT_FALSE(fs::exists(dir.File("out")));
  const std::string plan_text = TextOf(plan);
  EXPECT_NE(plan_text.find("would write: " + dir.File("out/big \"one\".png") + " (30 x 20)\n"), std::string::npos)
      << plan_text;
  EXPECT_NE(plan_text.find("would skip: " + dir.File("in/small.bmp") + " (smaller than the target size)\n"),
            std::string::npos) << plan_text;

  // --json: every line is one object that Python's parser reads back.
  const std::string lines = dir.File("lines.json");
  // Exit status 1 here follows from bad.bmp failing while the others succeed.
  EXPECT_EQ(RunCommand(bin + " --json -o '" + dir.File("out") + "'" + common + " >'" + lines + "' 2>/dev/null"), 1);
  const std::string check = dir.File("check.txt");
  // Each line is parsed as JSON on its own; the script prints the outcome, the width or None, and
  // the output path, or the photo path when there is none.
  ASSERT_EQ(RunCommand("python3 -c 'import json,sys\n"
                       "for line in open(sys.argv[1]):\n"
                       "  o=json.loads(line); print(o[\"outcome\"], o.get(\"width\"), o.get(\"output\", o[\"photo\"]))'"
                       " '" + lines + "' >'" + check + "'"),
            0);
  // The lines come in the order bad, big, small.
  EXPECT_EQ(TextOf(check), "failed None " + dir.File("in/bad.bmp") + "\nwritten 30 " + dir.File("out/big \"one\".png") +
                               "\nskipped None " + dir.File("in/small.bmp") + "\n");

  // A second run into the same folder: --exists decides, and the dry run says so.
  EXPECT_EQ(RunCommand(bin + " --dry-run --exists number -o '" + dir.File("out") + "'" + common + " >'" + plan +
                       "' 2>&1"),
            0);
  EXPECT_NE(TextOf(plan).find("would write: " + dir.File("out/big \"one\" (2).png")), std::string::npos)
      << TextOf(plan);
  // With skip, big's existing output is not written again, and the bad photo still makes the exit
  // status 1.
  EXPECT_EQ(RunCommand(bin + " -q --exists skip -o '" + dir.File("out") + "'" + common + " 2>/dev/null"), 1);
  EXPECT_FALSE(fs::exists(dir.File("out/big \"one\" (2).png")));
  EXPECT_EQ(RunCommand(bin + " -q --exists number -o '" + dir.File("out") + "'" + common + " 2>/dev/null"), 1);
  EXPECT_TRUE(fs::exists(dir.File("out/big \"one\" (2).png")));
  // An unknown --exists value ends the program with status 2.
  EXPECT_EQ(RunCommand(bin + " --exists sometimes" + common + " 2>/dev/null"), 2);
}
#endif

}  // namespace
}  // namespace tessaly
