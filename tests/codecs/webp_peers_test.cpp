// Tessaly tests: WebP files of cwebp, img2webp and exiftool load as dwebp
// decodes them, and every kind of file we write decodes in dwebp and shows
// its metadata in exiftool.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

#include "codecs/peer_pam_util.h"
#include "io/image_io.h"

namespace tessaly {
namespace {

using namespace testing_pam;
using testing::TempDir;

// SetUp makes a 61 x 37 photo and alpha plane, writes them as PAM, and converts them to PNG. The
// PNGs are the source cwebp encodes, and the PAMs are how dwebp's output is read back.
class WebpPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    RequirePrograms({"cwebp", "dwebp", "img2webp", "convert", "exiftool"});
    FillPhoto(photo_, 61, 37);
    FillAlpha(alpha_, 61, 37);
    WritePam(photo_, dir_.File("photo.pam"));
    WritePam(photo_, dir_.File("alpha.pam"), &alpha_);
    RunOk("convert " + dir_.File("photo.pam") + " " + dir_.File("photo.png"));
    RunOk("convert " + dir_.File("alpha.pam") + " " + dir_.File("alpha.png"));
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // dwebp's pixels of a file.
  TPam Dwebp(const std::string& webp) {
    const std::string pam = webp + ".pam";
    EXPECT_EQ(testing::RunCommand("dwebp -quiet " + webp + " -pam -o " + pam), 0) << webp;
    TPam out;
    EXPECT_TRUE(ReadPam(pam, out)) << pam;
    return out;
  }

  TempDir dir_;
  TImBitmap photo_, alpha_;
};

TEST_F(WebpPeers, CwebpFilesLoadWithDwebpPixels) {
  struct Case {
    const char* name;
    std::string options;
    const char* source;
    bool alpha;
  };
  // Each case pairs cwebp options with the source; alpha says whether the loaded bitmap must carry
  // an alpha channel.
  const Case cases[] = {
      {"lossy", "-q 75", "photo.png", false},
      {"lossy-sharp-yuv", "-q 60 -sharp_yuv", "photo.png", false},
      {"lossless", "-lossless", "photo.png", false},
      {"lossy-alpha", "-q 75", "alpha.png", true},
      {"lossy-lossy-alpha", "-q 75 -alpha_q 40", "alpha.png", true},
      {"lossless-alpha-exact", "-lossless -exact", "alpha.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string webp = File(std::string(c.name) + ".webp");
    RunOk("cwebp -quiet " + c.options + " " + File(c.source) + " -o " + webp);
    TImageIO io;
    io.LoadFile(webp);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    EXPECT_EQ(io.Bitmap()->HasAlphaChannel(), c.alpha);
    const TDifference d = Compare(*io.Bitmap(), Dwebp(webp), c.alpha);
    // Even lossy files must match exactly, because both sides decode the same bitstream; a zero
    // Max means our decoder agrees with dwebp pixel for pixel.
    EXPECT_EQ(d.Max, 0);
  }
}

TEST_F(WebpPeers, AnimationGivesItsFirstFrame) {
  TImBitmap second;
  ASSERT_TRUE(second.Allocate(61, 37, im24RGB));
  // The second frame is black, so any blending of the frames into the result would show up against
  // the photo.
  second.Fill(0);
  WritePam(second, File("second.pam"));
  RunOk("convert " + File("second.pam") + " " + File("second.png"));
  const std::string anim = File("anim.webp");
  // Lossless frames make the first frame equal to the photo, so an exact comparison is valid.
  RunOk("img2webp -loop 0 -lossless -d 100 " + File("photo.png") + " " + File("second.png") + " -o " + anim);
  TImageIO io;
  io.LoadFile(anim);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  EXPECT_TRUE(io.IOParams.WebP_Animated);
  EXPECT_EQ(io.IOParams.ImageCount, 2);
  TPam source;
  // The photo is read back through convert rather than used directly, so the reference pixels are
  // exactly those of the PNG that img2webp encoded.
  RunOk("convert " + File("photo.png") + " PAM:" + File("photo_ref.pam"));
  ASSERT_TRUE(ReadPam(File("photo_ref.pam"), source));
  EXPECT_EQ(Compare(*io.Bitmap(), source, false).Max, 0);
}

TEST_F(WebpPeers, OurFilesDecodeInDwebpAsWeReadThem) {
  struct Case {
    const char* name;
    bool lossless;
    int quality;
    bool alpha;
    // A negative value skips the comparison against the written picture.
    double mean_error;  // against the picture written
  };
  const Case cases[] = {
      {"lossless", true, 80, false, 0},
      {"lossless-alpha", true, 80, true, 0},
      {"lossy-q90", false, 90, false, 3.0},
      {"lossy-q30", false, 30, false, 6.0},
      {"lossy-alpha", false, 90, true, -1},  // colour under clear pixels is free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string webp = File(std::string("ours-") + c.name + ".webp");
    TImageIO io;
    io.Bitmap()->Assign(photo_);
    if (c.alpha) {
      TImBitmap* channel = io.Bitmap()->AlphaChannel();
      // Alpha is one byte per pixel, so each row copies 61 bytes, the width.
      for (int32_t y = 0; y < alpha_.Height(); ++y) std::memcpy(channel->ScanLine(y), alpha_.ScanLine(y), 61);
    }
    io.IOParams.WebP_Lossless = c.lossless;
    io.IOParams.WebP_Quality = c.quality;
    io.SaveFile(webp);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    const TPam theirs = Dwebp(webp);
    TImageIO back;
    back.LoadFile(webp);
    ASSERT_FALSE(back.Aborted) << back.AbortReason;
    // Our reader must agree with dwebp on our own file before the file is compared with what was
    // written.
    EXPECT_EQ(Compare(*back.Bitmap(), theirs, c.alpha).Max, 0);
    if (c.mean_error >= 0) {
      TImBitmap written;
      written.Assign(photo_);
      if (c.alpha) {
        TImBitmap* channel = written.AlphaChannel();
        for (int32_t y = 0; y < alpha_.Height(); ++y) std::memcpy(channel->ScanLine(y), alpha_.ScanLine(y), 61);
      }
      const TDifference d = Compare(written, theirs, c.alpha);
      EXPECT_LE(d.Mean, c.mean_error);
      // Lossless files must also reproduce the written picture exactly, not just stay within the
      // mean.
      if (c.lossless) {
        EXPECT_EQ(d.Max, 0);
      }
    }
  }
}

TEST_F(WebpPeers, MetadataIsSharedWithExiftool) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // The first call with a null buffer only reports the size, and the second fills the vector.
  cmsSaveProfileToMem(srgb, nullptr, &size);
  std::vector<uint8_t> icc(size);
  cmsSaveProfileToMem(srgb, icc.data(), &size);
  cmsCloseProfile(srgb);

  // Ours, read by exiftool.
  const std::string ours = File("ours-meta.webp");
  TImageIO io;
  io.Bitmap()->Assign(photo_);
  io.IOParams.HasExif = true;
  io.IOParams.ExifMake = "TessalyCam";
  io.IOParams.XmpPacket =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='ours'/></rdf:RDF></x:xmpmeta>";
  io.IOParams.InputProfile.LoadFromBuffer(icc.data(), icc.size());
  io.SaveFile(ours);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  const std::string report = File("report.txt");
  // With -s -s -s exiftool prints bare values, one line per requested tag in the order asked,
  // which the exact string below relies on.
  RunOk("exiftool -s -s -s -Make -XMP-dc:Format -ICC_Profile:ProfileClass " + ours + " > " + report);
  const std::vector<uint8_t> text = testing::ReadFileBytes(report);
  // Display Device Profile is the class of the lcms sRGB profile, so this shows the ICC chunk
  // itself was found.
  EXPECT_EQ(std::string(text.begin(), text.end()), "TessalyCam\nours\nDisplay Device Profile\n");
  // The metadata chunks must not stop dwebp from decoding the file.
  EXPECT_EQ(testing::RunCommand("dwebp -quiet " + ours + " -o /dev/null"), 0);

  // exiftool's, read by us: tags written into a cwebp file, and a profile
  // cwebp carried over from a PNG.
  TempDir profile_dir;
  testing::WriteFileBytes(profile_dir.File("srgb.icc"), icc);
  RunOk("convert " + File("photo.png") + " -profile " + profile_dir.File("srgb.icc") + " " + File("profiled.png"));
  const std::string theirs = File("theirs.webp");
  // -metadata icc makes cwebp carry the PNG's profile into the WebP file; exiftool then adds Exif
  // and XMP in place.
  RunOk("cwebp -quiet -metadata icc " + File("profiled.png") + " -o " + theirs);
  RunOk("exiftool -q -overwrite_original -Make=PeerCam -XMP-dc:Title=PeerTitle " + theirs);
  TImageIO back;
  back.LoadFile(theirs);
  ASSERT_FALSE(back.Aborted) << back.AbortReason;
  EXPECT_TRUE(back.IOParams.HasExif);
  EXPECT_EQ(back.IOParams.ExifMake, "PeerCam");
  EXPECT_NE(back.IOParams.XmpPacket.find("PeerTitle"), std::string::npos);
  // The profile must come back byte for byte, as made by lcms.
  EXPECT_EQ(back.IOParams.InputProfile.Data(), icc);
}

}  // namespace
}  // namespace tessaly
