// Tessaly tests: thumbnails for the photo list.
#include <gtest/gtest.h>

#include "app/photo_thumbnail.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::RunCommand;
using testing::TempDir;

void WriteFlat(const std::string& path, int width, int height, TRGB color) {
  TImageHolder holder;
  // A fatal assertion here leaves only this helper, not the test, so the caller's own checks still
  // run and fail afterwards.
  ASSERT_TRUE(holder.Bitmap().Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) holder.Bitmap().SetPixelRGB(x, y, color);
  }
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path;
}

/// The middle pixel, blue-green-red.
TRGB Middle(const TThumbnail& t) {
  const uint8_t* p = t.Pixels.data() + (static_cast<size_t>(t.Height / 2) * t.Width + t.Width / 2) * 3;
  return TRGB{p[0], p[1], p[2]};
}

TEST(PhotoThumbnail, FitsTheBoxKeepsTheColoursAndFailsCleanly) {
  TempDir dir;
  // Blue-green-red order, as Middle reads it.
  const TRGB teal{200, 128, 0};
  const struct {
    const char* name;
    int w, h;
    int expected_w, expected_h;
  } cases[] = {
      {"wide.bmp", 400, 100, 64, 16}, {"tall.png", 90, 300, 19, 64},  // 64 * 90 / 300 = 19.2
      {"photo.jpg", 640, 480, 64, 48}, {"small.tga", 20, 10, 20, 10},  // never enlarged
  };
  // Each case keeps the aspect ratio and scales its longer side to 64, rounding the shorter side
  // down.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    WriteFlat(dir.File(k.name), k.w, k.h, teal);
    TThumbnail t;
    ASSERT_TRUE(MakeThumbnail(dir.File(k.name), 64, t));
    EXPECT_EQ(t.Width, k.expected_w);
    EXPECT_EQ(t.Height, k.expected_h);
    ASSERT_EQ(t.Pixels.size(), static_cast<size_t>(t.Width) * t.Height * 3);
    const TRGB m = Middle(t);
    EXPECT_NEAR(m.b, teal.b, 6);
    EXPECT_NEAR(m.g, teal.g, 6);
    EXPECT_NEAR(m.r, teal.r, 6);
  }
  TThumbnail t;
  // Only a BMP signature and two bytes follow, so the header is cut short.
  testing::WriteFileBytes(dir.File("cut.bmp"), {'B', 'M', 9, 9});
  EXPECT_FALSE(MakeThumbnail(dir.File("cut.bmp"), 64, t));
  EXPECT_FALSE(MakeThumbnail(dir.File("missing.bmp"), 64, t));
  // Both failed calls leave the thumbnail with no pixels.
  EXPECT_TRUE(t.Pixels.empty());
}

// A JPEG whose EXIF block holds a thumbnail (put there by exiftool) shows
// that thumbnail, not its main image.
TEST(PhotoThumbnail, TakesTheExifThumbnailOfAJpeg) {
  TempDir dir;
  WriteFlat(dir.File("photo.jpg"), 320, 240, TRGB{255, 0, 0});  // blue
  WriteFlat(dir.File("thumb.jpg"), 160, 120, TRGB{0, 0, 255});  // red
  // exiftool must exit with 0 after storing thumb.jpg as the EXIF thumbnail inside photo.jpg.
  ASSERT_EQ(RunCommand("exiftool -q -overwrite_original '-ThumbnailImage<=" + dir.File("thumb.jpg") + "' '" +
                       dir.File("photo.jpg") + "'"),
            0);
  TThumbnail t;
  // Both images scale to 80 x 60, so only the red middle pixel shows that the EXIF thumbnail was
  // used.
  ASSERT_TRUE(MakeThumbnail(dir.File("photo.jpg"), 80, t));
  EXPECT_EQ(t.Width, 80);
  EXPECT_EQ(t.Height, 60);
  const TRGB m = Middle(t);
  EXPECT_GT(m.r, 200);
  EXPECT_LT(m.b, 60);
}

}  // namespace
}  // namespace tessaly
