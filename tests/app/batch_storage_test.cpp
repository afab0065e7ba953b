// Tessaly tests: a batch run whose photos are larger than the memory
// threshold works through temporary files and leaves none behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/fake_services.h"
#include "app/gradient_photo.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/temporary_file.h"
#include "raster/bitmap.h"
#include "raster/bitmap_file.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;

void WritePhotoJpeg(const std::string& path, int width, int height) {
  testing::WriteGrainyPhoto(path, width, height, 99, 90);
}

bool FolderIsEmpty(const std::string& path) {
  bool empty = true;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    }
    ::closedir(dir);
  }
  return empty;
}

class BatchStorage : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir temporary;  // the folder the pixel files are made in
  testing::FakeServices services;
  TMainForm form{services};
  TWizardControls& c = form.Controls();

  void SetUp() override {
    SetTemporaryDirectory(temporary.Path());
    services.message_answer = kResultCancel;
    c.ChkBackup.Checked = false;
    c.CmbFilename.Select(2);
    // Scaled with smoothing into a frame of another shape: load, resample,
    // canvas and save all take part.
    c.CmbZoomSize.Select(0);
    c.EdtWidth.Text = "500";
    c.EdtHeight.Text = "500";
    c.ChkKeepZoom.Checked = true;
    c.GrpStyle.ItemIndex = 1;
    c.ChkAntialias.Checked = true;
  }
  void TearDown() override {
    SetProcessFileThreshold(0);
    SetTemporaryDirectory("");
  }
  // Runs the batch with the given threshold (0: the machine's own) and
  // returns how many temporary pixel files it made.
  int64_t Run(int64_t threshold, const std::string& postfix) {
    SetProcessFileThreshold(threshold);
    c.EdtPostfix.Text = postfix;
    const int64_t before = TemporaryPixelFilesMade();
    form.DoClick();
    SetProcessFileThreshold(0);
    return TemporaryPixelFilesMade() - before;
  }
};

TEST_F(BatchStorage, PhotosAboveTheThresholdGiveTheSameBytesAsInMemory) {
  // 1000 x 700 x 3 bytes, far above the lowered threshold.
  WritePhotoJpeg(dir.File("big.jpg"), 1000, 700);
  form.AddPaths({dir.File("big.jpg")});
  for (const char* format : {"*.png", "*.jpg", "*.bmp"}) {
    SCOPED_TRACE(format);
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText(format);
    const std::string ext = std::string(format).substr(1);
    // Undo copies go to files whatever the threshold; the photo's large
    // images only below it.
    const int64_t files_in_memory_run = Run(0, "_memory");
    EXPECT_GT(Run(100000, "_file"), files_in_memory_run);
    const std::string memory = dir.File("big_memory" + ext), file = dir.File("big_file" + ext);
    ASSERT_TRUE(FileExists(memory));
    ASSERT_TRUE(FileExists(file));
    EXPECT_EQ(ReadFileBytes(memory), ReadFileBytes(file));
    EXPECT_TRUE(FolderIsEmpty(temporary.Path()));
  }
  EXPECT_EQ(form.LastRun().Failed, 0);
}

TEST_F(BatchStorage, NoTemporaryFileIsLeftAfterACancelOrAnError) {
  for (const char* name : {"1.jpg", "2.jpg"}) {
    WritePhotoJpeg(dir.File(name), 800, 600);
    form.AddPaths({dir.File(name)});
  }
  testing::WriteFileBytes(dir.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
  form.AddPaths({dir.File("broken.jpg")});
  EXPECT_GT(Run(100000, "_x"), 0);
  EXPECT_EQ(form.LastRun().Failed, 1);
  EXPECT_TRUE(FolderIsEmpty(temporary.Path()));

  services.on_pump = [this, first = services.pumps + 1](int pump) {
    if (pump == first) services.cancel();
  };
  Run(100000, "_c");
  EXPECT_TRUE(form.LastRun().Cancelled);
  EXPECT_FALSE(FileExists(dir.File("2_c.jpg")));
  EXPECT_TRUE(FolderIsEmpty(temporary.Path()));
}

}  // namespace
}  // namespace tessaly
