// Tessaly tests: a batch of HEIC, AVIF, camera raw and JPEG photos into
// JPEG, end to end, keeping the EXIF block of a HEIC photo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fake_services.h"
#include "app/gradient_photo.h"
#include "app/main_form.h"
#include "codecs/raw_test_util.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::RunCommand;
using testing::TempDir;

using testing::WriteGradientPhoto;

// Five photos go through one run into 40 x 30 JPEGs: a HEIC made from a tagged JPEG, an AVIF, a
// DNG, a JPEG and a damaged HEIC that must fail on its own while the other four are written.
TEST(BatchHeif, MixedModernPhotosBecomeJpegs) {
  // Both tools must be on the path; without them the test fails with a hint instead of being
  // skipped.
  for (const char* program : {"heif-enc", "exiftool"})
    ASSERT_TRUE(testing::HaveProgram(program)) << program << " missing: run scripts/deps.sh";
  TempDir dir;
  // heif-enc keeps the EXIF block of a JPEG it encodes.
  WriteGradientPhoto(dir.File("source.jpg"), 160, 120);
  // The Make and Model tags written here are what the output of a.heic is checked for at the end;
  // -overwrite_original leaves no backup copy of the JPEG beside it.
  ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Tessaly -Model=Phone " + dir.File("source.jpg")), 0);
  // The encoder's output is discarded, so only its exit status tells whether a.heic was made.
  ASSERT_EQ(RunCommand("heif-enc -q 80 -o " + dir.File("a.heic") + " " + dir.File("source.jpg") + " > /dev/null 2>&1"),
            0);
  WriteGradientPhoto(dir.File("b.avif"), 160, 120);
  // The DNG is built with the default shot settings of the raw test helpers.
  testing::WriteFileBytes(dir.File("c.dng"), testing_raw::MakeDng(testing_raw::TDngShot{}));
  WriteGradientPhoto(dir.File("d.jpg"), 160, 120);
  // Sixteen bytes that begin like a HEIC file but hold no picture: the damaged photo checked after
  // the run.
  testing::WriteFileBytes(dir.File("e.heic"), {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0});

  testing::FakeServices services;
  // Any message the form shows during the run is answered with Cancel by the fake services.
  services.message_answer = kResultCancel;
  TMainForm form{services};
  TWizardControls& c = form.Controls();
  c.ChkBackup.Checked = false;
  // Name scheme 2 uses the postfix below, so "a.heic" is written as "a_small.jpg".
  c.CmbFilename.Select(2);
  c.EdtPostfix.Text = "_small";
  // Size entry 0 takes the custom width and height; 40 x 30 keeps the 4:3 shape of the 160 x 120
  // sources.
  c.CmbZoomSize.Select(0);
  c.EdtWidth.Text = "40";
  c.EdtHeight.Text = "30";
  c.ChooseConvertFormat(true);
  c.CmbFormat.SelectText("*.jpg");
  // The damaged photo is last, so the four before it show that the run reached and wrote them
  // regardless of its failure.
  form.AddPaths({dir.File("a.heic"), dir.File("b.avif"), dir.File("c.dng"), dir.File("d.jpg"), dir.File("e.heic")});
  form.DoClick();

  for (const char* stem : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(stem);
    const std::string out = dir.File(std::string(stem) + "_small.jpg");
    ASSERT_TRUE(testing::FileExists(out));
    TImageHolder check;
    check.IO().LoadFile(out);
    ASSERT_FALSE(check.IO().Aborted) << check.IO().AbortReason;
    EXPECT_EQ(check.Bitmap().Width(), 40);
    EXPECT_EQ(check.Bitmap().Height(), 30);
  }
  // With -s3, exiftool prints the bare values, one per line, in the order the tags are asked for.
  ASSERT_EQ(RunCommand("exiftool -s3 -Make -Model " + dir.File("a_small.jpg") + " > " + dir.File("tags.txt")), 0);
  const std::vector<uint8_t> tags = testing::ReadFileBytes(dir.File("tags.txt"));
  EXPECT_EQ(std::string(tags.begin(), tags.end()), "Tessaly\nPhone\n");

  // The damaged HEIC fails alone, with a reason.
  EXPECT_FALSE(testing::FileExists(dir.File("e_small.jpg")));
  bool reported = false;
  // The report is found by path rather than by index, so the test does not depend on where the
  // failure sits in the report list.
  for (const TBatchPhotoReport& r : services.reports)
    if (r.PhotoPath == dir.File("e.heic")) {
      reported = true;
      EXPECT_EQ(r.Outcome, TBatchPhotoReport::kFailed);
      EXPECT_FALSE(r.Reason.empty());
    }
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace tessaly
