// Tessaly tests: tessaly-batch against the batch run it drives.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_options.h"
#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::TempDir;
namespace fs = std::filesystem;

#ifdef TESSALY_BATCH_BIN
// Runs one set of options two ways and requires the same output bytes: once in process (parse,
// apply to a TMainForm, DoClick) and once through the built tessaly-batch binary. Any drift
// between the command line and the wizard run shows up as a byte difference.
TEST(BatchCli, WritesTheSameFilesAsTheBatchRun) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  // Widths 60, 70 and 80 against a height of 40, so each photo meets the 32 x 24 keep-ratio frame
  // from a different shape; the uint8_t casts wrap the gradient, which only makes the pattern
  // busier.
  for (int i = 0; i < 3; ++i) {
    TImageHolder holder;
    ASSERT_TRUE(holder.Bitmap().Allocate(60 + 10 * i, 40, im24RGB));
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < holder.Bitmap().Width(); ++x) {
        holder.Bitmap().SetPixelRGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 6), uint8_t(i * 80)});
      }
    }
    holder.IO().SaveFile(dir.File("in/p" + std::to_string(i) + ".bmp"));
  }
  // Options both runs share; only the output folder differs.
  const std::vector<std::string> args = {"--size", "32x24", "--keep-ratio", "--style", "border", "--smooth",
                                         "--name", "size", "--no-backup", "-q"};

  std::vector<std::string> direct_args = args;
  direct_args.insert(direct_args.end(), {"-o", dir.File("direct"), dir.File("in")});
  TBatchOptions options;
  std::string error;
  ASSERT_TRUE(ParseBatchOptions(direct_args, options, error)) << error;
  // The direct run's output folder is made here, while the command-line run's nested folder
  // "cli/made/here" is not, so its files can only be found there if the binary creates that path.
  fs::create_directories(dir.File("direct"));
  testing::FakeServices services;
  TMainForm form(services);
  ApplyBatchOptions(options, form);
  form.AddPaths(options.Paths);
  form.DoClick();
  ASSERT_EQ(form.LastRun().Written, 3);

  std::string command = std::string(TESSALY_BATCH_BIN);
  // Each argument is wrapped in single quotes so the shell passes paths with spaces whole; a path
  // containing a quote would break the command.
  for (const std::string& a : args) command += " '" + a + "'";
  command += " -o '" + dir.File("cli/made/here") + "' '" + dir.File("in") + "'";
  ASSERT_EQ(RunCommand(command), 0) << command;

  // The loop walks the direct folder only, so a file the binary wrote in addition would go
  // unnoticed; the count of 3 ties the comparison to the three photos.
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir.File("direct"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(ReadFileBytes(entry.path().string()), ReadFileBytes(dir.File("cli/made/here/" + name))) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 3);
  // "--name size" puts the frame size, written "32 x 24" with spaces, after the photo's stem.
  EXPECT_TRUE(fs::exists(dir.File("direct/p0_32 x 24.bmp")));
}

// Exit statuses: 0 for --help, 2 for option errors (no size, an unknown option, a zero side), 1
// when options are fine but a photo fails.
TEST(BatchCli, ExitStatus) {
  TempDir dir;
  const std::string bin = TESSALY_BATCH_BIN;
  EXPECT_EQ(RunCommand(bin + " --help >/dev/null"), 0);
  EXPECT_EQ(RunCommand(bin + " '" + dir.Path() + "' 2>/dev/null"), 2);  // no size
  EXPECT_EQ(RunCommand(bin + " --size 10x10 --bogus x 2>/dev/null"), 2);
  // Sixteen bytes behind a BMP signature: a header too short to load, so the run fails on the
  // photo.
  testing::WriteFileBytes(dir.File("bad.bmp"), {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(RunCommand(bin + " -q --size 10x10 --no-backup '" + dir.File("bad.bmp") + "' 2>/dev/null"), 1);
  // The same bad file with a zero width still gives 2: the options are rejected before any photo
  // is tried.
  EXPECT_EQ(RunCommand(bin + " -q --size 0x10 '" + dir.File("bad.bmp") + "' 2>/dev/null"), 2);
}

TEST(BatchCli, OnePhotoALineWithItsReasonThenTheCountsAndTheFolder) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  TImageHolder holder;
  ASSERT_TRUE(holder.Bitmap().Allocate(20, 10, im24RGB));
  holder.IO().SaveFile(dir.File("in/good.bmp"));
  std::vector<uint8_t> cut = ReadFileBytes(dir.File("in/good.bmp"));
  // Dropping the last 100 bytes damages the pixel data; only the "(" that opens the reason is
  // checked, not its wording.
  cut.resize(cut.size() - 100);
  testing::WriteFileBytes(dir.File("in/damaged.bmp"), cut);
  testing::WriteFileBytes(dir.File("in/layers.psd"), {'8', 'B', 'P', 'S', 0, 1});
  const std::string log = dir.File("log.txt");
  const std::string bin = TESSALY_BATCH_BIN;
  // The exit status is not checked here; stdout and stderr both go into the log, so every line is
  // searched in one text.
  RunCommand(bin + " --size 10x5 --postfix _s -o '" + dir.File("out") + "' '" + dir.File("in") + "' >'" + log +
             "' 2>&1");
  const std::vector<uint8_t> bytes = ReadFileBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("written: " + dir.File("out/good_s.bmp")), std::string::npos) << text;
  EXPECT_NE(text.find("failed: " + dir.File("in/damaged.bmp") + " ("), std::string::npos) << text;
  EXPECT_NE(text.find("failed: " + dir.File("in/layers.psd") + " (truncated PSD header)"),
            std::string::npos) << text;
  EXPECT_NE(text.find("output folder: " + dir.File("out")), std::string::npos) << text;
  // A command-line run must print no prompt that waits for the user.
  EXPECT_EQ(text.find("Click OK"), std::string::npos) << text;
}

#endif

// Parses and applies options without running anything, then reads the controls the wizard would
// use.
TEST(BatchCli, OptionsFillTheWizardsControls) {
  TBatchOptions o;
  std::string error;
  ASSERT_TRUE(ParseBatchOptions({"--preset", "13", "-f", "png", "--png-level", "9", "--max-kb", "300", "x.bmp"},
                                o, error));
  testing::FakeServices services;
  TMainForm form(services);
  ApplyBatchOptions(o, form);
  const TWizardControls& c = form.Controls();
  // Preset 13 names the 1920 x 1080 entry of the size list.
  EXPECT_EQ(c.CmbZoomSize.Text, "1920 x 1080");
  EXPECT_EQ(c.CmbFormat.Text, "*.png");
  EXPECT_TRUE(c.ChkConvFmt.Checked);
  EXPECT_TRUE(c.ChkCompress.Checked);
  EXPECT_EQ(form.FPngLevel, 9);
  EXPECT_EQ(form.FJpegQuality, 80);  // unset ones keep the I/O defaults
  EXPECT_EQ(form.FGifColors, 256);
  EXPECT_TRUE(c.ChkFileSize.Checked);
  EXPECT_EQ(c.EdtLessThan.Text, "300");
  // Backups stay on unless --no-backup is given.
  EXPECT_TRUE(c.ChkBackup.Checked);
  // A postfix alone asks for the postfix scheme; a scheme named wins.
  ASSERT_TRUE(ParseBatchOptions({"--size", "8x8", "--postfix", "_web", "x.bmp"}, o, error));
  // NameScheme 2 is the postfix scheme and 1 the size scheme, as the CLI test above names its
  // outputs.
  EXPECT_EQ(o.NameScheme, 2);
  TBatchOptions named;
  ASSERT_TRUE(ParseBatchOptions({"--size", "8x8", "--postfix", "_web", "--name", "size", "x.bmp"}, named, error));
  EXPECT_EQ(named.NameScheme, 1);
  // Each rejected list: no size, a size with one number, preset 20, an unknown format, no paths, 3
  // GIF colours, a zero width, a negative height.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"x.bmp"}, {"--size", "10", "x"}, {"--preset", "20", "x"},
                                             {"--size", "1x1", "-f", "xyz", "x"}, {"--size", "1x1"},
                                             {"--size", "1x1", "--gif-colors", "3", "x"},
                                             {"--size", "0x10", "x"}, {"--size", "10x-1", "x"}}) {
    TBatchOptions ignored;
    EXPECT_FALSE(ParseBatchOptions(bad, ignored, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tessaly
