// Tessaly tests: samples asked for as stored, read into the image holder's
// legacy storage, which keeps neither 16-bit samples nor CMYK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/peer_pam_util.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "raster/bitmap.h"
#include "raster/color_space.h"

namespace tessaly {
namespace {

using namespace testing_pam;
using testing::TempDir;

// The legacy storage turns 16-bit grey into 8-bit grey and refuses 48-bit RGB
// and CMYK: a reader asked for its samples as stored reads such files as it
// would without being asked, instead of writing 16-bit samples into 8-bit
// rows or failing.
TEST(NativeIntoLegacyStorage, WideAndCmykFilesReadAsTheirEightBitForm) {
  RequirePrograms({"convert"});
  TempDir dir;
  TImBitmap photo;
  FillPhoto(photo, 45, 29);
  WritePam(photo, dir.File("photo.pam"));
  const std::string p = dir.File("photo.pam");
  const std::string grey = p + " -colorspace gray -type grayscale -depth 16 ";
  const std::string wide = p + " -depth 16 ";
  const std::string cmyk = p + " -colorspace cmyk ";
  const std::pair<const char*, std::string> cases[] = {
      {"grey16.png", grey}, {"grey16.tif", grey}, {"grey16.pgm", grey}, {"grey16.psd", grey},
      {"rgb16.tif", wide},  {"rgb16.ppm", wide},  {"rgb16.psd", wide},  {"cmyk.jpg", cmyk},
      {"cmyk.tif", cmyk},
  };
  const bool managed = CMYKColorManagement();
  SetCMYKColorManagement(false);
  for (const auto& [name, magick] : cases) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    RunOk("convert " + magick + file);

    TImageIO plain;  // ordinary storage, 8-bit reading
    plain.LoadFile(file);
    ASSERT_FALSE(plain.Aborted) << plain.AbortReason;
    TImBitmap expected;
    expected.Assign(*plain.Bitmap());
    expected.ConvertToPixelFormat(im24RGB);

    TImageHolder holder;  // legacy storage by default
    holder.IO().SetNativePixelFormat(true);
    holder.IO().LoadFile(file);
    if (holder.IO().Aborted) {
      ADD_FAILURE() << holder.IO().AbortReason;
      continue;
    }
    TImBitmap got;
    got.Assign(holder.Bitmap());
    got.ConvertToPixelFormat(im24RGB);
    ASSERT_EQ(got.Width(), expected.Width());
    ASSERT_EQ(got.Height(), expected.Height());
    int32_t wrong_rows = 0;
    for (int32_t y = 0; y < got.Height(); ++y) {
      wrong_rows += std::memcmp(got.ScanLine(y), expected.ScanLine(y), static_cast<size_t>(3 * got.Width())) != 0;
    }
    EXPECT_EQ(wrong_rows, 0);
  }
  SetCMYKColorManagement(managed);
}

}  // namespace
}  // namespace tessaly
