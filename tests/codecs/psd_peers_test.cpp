// Tessaly tests: Photoshop documents written by ImageMagick load their
// merged image as ImageMagick shows it.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/peer_pam_util.h"
#include "io/image_io.h"
#include "raster/color_space.h"

namespace tessaly {
namespace {

using namespace testing_pam;
using testing::TempDir;

TEST(PsdPeers, MagickDocumentsLoadAsMagickShowsThem) {
  RequirePrograms({"convert"});
  TempDir dir;
  TImBitmap photo, other, alpha;
  FillPhoto(photo, 45, 29);
  FillAlpha(alpha, 45, 29);
  ASSERT_TRUE(other.Allocate(45, 29, im24RGB));
  other.Fill(0);
  WritePam(photo, dir.File("photo.pam"));
  WritePam(other, dir.File("other.pam"));
  WritePam(photo, dir.File("alpha.pam"), &alpha);
  const std::string p = dir.File("photo.pam");
  struct Case {
    const char* name;
    std::string magick;  // options and inputs before the output name
    int mode, depth;     // what the document header must say
    int tolerance;
    bool alpha;
    // ImageMagick cannot read back its own indexed documents, and its reading
    // of a transparent merged image differs from what it wrote: the picture
    // it was given, made the same way, is the reference for those.
    bool reference = false;
  };
  const Case cases[] = {
      {"rgb", p + " -compress none", 3, 8, 0, false},
      {"rgb-rle", p + " -compress RLE", 3, 8, 0, false},
      {"grey", p + " -colorspace gray -type grayscale", 1, 8, 0, false},
      {"indexed", p + " -colors 40 -type palette", 2, 8, 1, false, true},  // table entries rounded once more
      {"cmyk", p + " -colorspace cmyk", 4, 8, 1, false},
      {"rgb-16", p + " -depth 16 -compress RLE", 3, 16, 0, false},
      {"grey-16", p + " -colorspace gray -type grayscale -depth 16", 1, 16, 1, false},
      {"with-layers", p + " " + dir.File("other.pam") + " -compress RLE", 3, 8, 0, false},
      {"rgb-alpha", dir.File("alpha.pam") + " -compress RLE", 3, 8, 0, true, true},
  };
  const bool managed = CMYKColorManagement();
  SetCMYKColorManagement(false);  // ImageMagick turns CMYK into RGB by the plain rule
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string psd = dir.File(std::string(c.name) + ".psd");
    const std::string shown = dir.File(std::string(c.name) + ".pam");
    RunOk("convert " + c.magick + " " + psd);
    const std::vector<uint8_t> head = testing::ReadFileBytes(psd);
    ASSERT_GE(head.size(), 26u);
    EXPECT_EQ(head[22] << 8 | head[23], c.depth);
    EXPECT_EQ(head[24] << 8 | head[25], c.mode);
    if (c.reference) RunOk("convert " + c.magick + " -depth 8 PAM:" + shown);
    else RunOk("convert '" + psd + "[0]' -colorspace sRGB -depth 8 PAM:" + shown);
    TPam theirs;
    ASSERT_TRUE(ReadPam(shown, theirs));
    TImageIO io;
    io.LoadFile(psd);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    EXPECT_EQ(io.Bitmap()->HasAlphaChannel(), c.alpha);
    EXPECT_LE(Compare(*io.Bitmap(), theirs, c.alpha).Max, c.tolerance);
  }
  SetCMYKColorManagement(managed);
}

}  // namespace
}  // namespace tessaly
