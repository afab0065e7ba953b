// Tessaly tests: the EXIF and GPS fields, read from files exiftool writes,
// written back so that exiftool reads the same values, and EXIF blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "codecs/tiff/exif_io.h"
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/tiff_directory.h"
#include "tiff_test_util.h"

namespace tessaly {
namespace {

using ::tessaly::testing::ReadFileBytes;
using ::tessaly::testing::RunCommand;
using ::tessaly::testing::TempDir;

// exiftool's -n -s3 reading of one tag.
std::string Exiftool(const std::string& file, const std::string& tag) {
  // Runs exiftool with -n (numeric values) and -s3 (the bare value) through the shell into a file
  // in a fresh temporary directory and returns that file's text. A failing command is recorded as
  // a test failure, but whatever text exists is still returned. The file path and tag are pasted
  // in unquoted, so neither may contain spaces or shell characters.
  TempDir dir;
  const std::string out = dir.File("out.txt");
  EXPECT_EQ(RunCommand("exiftool -n -s3 -" + tag + " " + file + " > " + out), 0);
  const std::vector<uint8_t> bytes = ReadFileBytes(out);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Builds an 8x6 red TIFF with ImageMagick and tags it with exiftool. It then checks the fields our
// reader parses, saves a 4x3 copy, and checks that libtiff and exiftool read the copy's tags the
// same way.
TEST(TiffExif, CameraFieldsSurviveALoadAndSaveInExiftoolsEyes) {
  for (const char* p : {"convert", "exiftool"})
    ASSERT_TRUE(::tessaly::testing::HaveProgram(p)) << p << " is needed (scripts/deps.sh installs it)";
  TempDir dir;
  const std::string source = dir.File("camera.tif");
  ASSERT_EQ(RunCommand("convert -size 8x6 xc:red -depth 8 " + source +
                       " && exiftool -q -overwrite_original -ExposureTime=1/250 -FNumber=2.8 -ISO=200 "
                       "'-DateTimeOriginal=2020:01:02 03:04:05' -Make=Maker -Model=Cam -GPSLatitude=48.5 "
                       "-GPSLatitudeRef=N -GPSLongitude=2.25 -GPSLongitudeRef=E -GPSVersionID=2.2.0.0 "
                       "-UserComment=hello -Artist=me -ExposureCompensation=-0.5 -XPTitle=Titre "
                       "-ExifImageWidth=4000 -ExifImageHeight=3000 " + source),
            0);
  TImageIO io;
  io.LoadFileTIFF(source);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  const TIOParamsVals& p = io.IOParams;
  EXPECT_TRUE(p.HasExif);
  // 1/250 is 0.004; EXPECT_DOUBLE_EQ allows a few units in the last place, so the division need
  // not be exact.
  EXPECT_DOUBLE_EQ(p.ExifExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(p.ExifFNumber, 2.8);
  EXPECT_EQ(p.ExifISOSpeedRatings[0], 200);
  EXPECT_EQ(p.ExifDateTimeOriginal, "2020:01:02 03:04:05");
  EXPECT_EQ(p.ExifMake, "Maker");
  EXPECT_EQ(p.ExifModel, "Cam");
  EXPECT_EQ(p.ExifArtist, "me");
  EXPECT_EQ(p.ExifXPTitle, u"Titre");
  // The first 8 bytes of UserComment name its character code, here "ASCII" padded with NULs. The
  // length-8 string constructor keeps those NULs, which a plain literal would cut at the first
  // one.
  EXPECT_EQ(p.ExifUserCommentCode, std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p.ExifUserComment, u"hello");
  EXPECT_DOUBLE_EQ(p.ExifExposureBiasValue, -0.5);
  // BrightnessValue was never written by exiftool; the reader leaves -1000 in a field it did not
  // find.
  EXPECT_DOUBLE_EQ(p.ExifBrightnessValue, -1000);  // absent
  EXPECT_EQ(p.GpsVersionID, "2.2.0.0");
  EXPECT_EQ(p.GpsLatitudeRef, "N");
  // The decimal 48.5 is split into degrees and minutes: 48 degrees and 0.5 * 60 = 30 minutes.
  EXPECT_DOUBLE_EQ(p.GpsLatitude[0], 48);
  EXPECT_DOUBLE_EQ(p.GpsLatitude[1], 30);
  EXPECT_EQ(p.ExifPixelXDimension, 4000);

  // The image changes size; the dimensions of the source stay.
  io.Bitmap()->Allocate(4, 3, im24RGB);
  io.Bitmap()->Fill(0);
  const std::string copy = dir.File("copy.tif");
  io.SaveFileTIFF(copy);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  // libtiff knows every tag written but the XP texts (it names them unknown).
  EXPECT_EQ(RunCommand("tiffinfo -D " + copy + " 2>&1 >/dev/null | grep -v 'Unknown field with tag 4009[1-5]' > " +
                       dir.File("err") + "; test ! -s " + dir.File("err")),
            0)
      << [&] {
           // On failure, the remaining warnings are appended to the message.
           const std::vector<uint8_t> words = ReadFileBytes(dir.File("err"));
           return std::string(words.begin(), words.end());
         }();
  EXPECT_EQ(Exiftool(copy, "ExposureTime"), "0.004");
  EXPECT_EQ(Exiftool(copy, "FNumber"), "2.8");
  EXPECT_EQ(Exiftool(copy, "ISO"), "200");
  EXPECT_EQ(Exiftool(copy, "DateTimeOriginal"), "2020:01:02 03:04:05");
  EXPECT_EQ(Exiftool(copy, "Make"), "Maker");
  EXPECT_EQ(Exiftool(copy, "Model"), "Cam");
  EXPECT_EQ(Exiftool(copy, "GPSLatitude"), "48.5");
  EXPECT_EQ(Exiftool(copy, "GPSLongitude"), "2.25");
  // With -n, exiftool prints the four version bytes separated by spaces, not the dotted form
  // stored in GpsVersionID.
  EXPECT_EQ(Exiftool(copy, "GPSVersionID"), "2 2 0 0");
  EXPECT_EQ(Exiftool(copy, "UserComment"), "hello");
  EXPECT_EQ(Exiftool(copy, "ExposureCompensation"), "-0.5");
  EXPECT_EQ(Exiftool(copy, "XPTitle"), "Titre");
  EXPECT_EQ(Exiftool(copy, "ExifImageWidth"), "4000");
  EXPECT_EQ(Exiftool(copy, "ImageWidth"), "4");
  // Absent fields stay absent.
  const std::vector<uint8_t> bytes = ReadFileBytes(copy);
  // The copy is then parsed with the low-level directory reader to see which tags were actually
  // written.
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  tiff::TTiffSource layout;
  uint32_t first = 0;
  ASSERT_TRUE(tiff::ReadTiffHeader(in, layout, first));
  tiff::TDirectory main, exif;
  uint32_t next = 0;
  ASSERT_TRUE(main.Read(layout, first, next));
  // The source had no YCbCrPositioning, so the writer must not add a default one to the main
  // directory.
  EXPECT_FALSE(main.Has(tiff::kYCbCrPositioning));
  // The EXIF directory's offset comes from the main directory's EXIF pointer tag; 0 is returned if
  // that tag is missing.
  ASSERT_TRUE(exif.Read(layout, main.Integer(tiff::kExifPointer, 0), next));
  // A field left at the -1000 "absent" value must not be written at all.
  EXPECT_FALSE(exif.Has(37379));  // BrightnessValue
  // 37380 is the EXIF exposure-bias tag, set to -0.5 in the source, so it must be present.
  EXPECT_TRUE(exif.Has(37380));
  // 36864 is the EXIF version tag, a 4-byte undefined field.
  EXPECT_EQ(exif.Bytes(36864).size(), 4u);
}

// Fills one field of each storage kind and passes it through BuildExifBlock and then
// ReadExifBlock. The kinds are ASCII, UTF-16 XP text, unsigned and signed rationals, short arrays,
// undefined bytes, a user comment with its code, and GPS fields.
TEST(TiffExif, BlocksRoundTripEveryKindOfField) {
  TIOParamsVals p;
  p.HasExif = true;
  p.ExifMake = "Make";
  p.ExifModel = "A model name";
  // Orientation is given only as TiffOrientation; the read side fills both ExifOrientation and
  // TiffOrientation from it.
  p.TiffOrientation = 6;
  p.ExifSoftware = "soft";
  p.ExifRating = 3;
  p.ExifXPComment = u"\u00e9t\u00e9";
  p.ExifWhitePoint = {0.3127, 0.329};
  p.ExifYCbCrPositioning = 2;
  p.ExifExposureTime = 0.004;
  p.ExifShutterSpeedValue = -2.5;
  // -1000 marks an absent value; it comes back as -1000, that is, still absent.
  p.ExifBrightnessValue = -1000;
  p.ExifMeteringMode = 5;
  p.ExifISOSpeedRatings = {100, 400};
  p.ExifExifVersion = "0230";
  p.ExifFlashpixVersion = "0100";
  p.ExifUserCommentCode = std::string("UNICODE\0", 8);
  p.ExifUserComment = u"caf\u00e9";
  // A 20-byte maker note, every byte 7, checks that undefined bytes pass through unchanged.
  p.ExifMakerNote.assign(20, 7);
  p.ExifFileSource = 3;
  p.ExifSubjectDistanceRange = 2;
  p.ExifImageUniqueID = "0123456789abcdef";
  p.GpsVersionID = "2.2.0.0";
  p.GpsLatitudeRef = "S";
  p.GpsLatitude = {12, 30, 15.25};
  p.GpsAltitudeRef = "1";
  p.GpsAltitude = 123.5;
  p.GpsMapDatum = "WGS-84";
  const std::vector<uint8_t> block = BuildExifBlock(p);
  ASSERT_GT(block.size(), 8u);
  TIOParamsVals q;
  ASSERT_TRUE(ReadExifBlock(block.data(), block.size(), q));
  EXPECT_TRUE(q.HasExif);
  EXPECT_EQ(q.ExifMake, p.ExifMake);
  EXPECT_EQ(q.ExifModel, p.ExifModel);
  EXPECT_EQ(q.ExifOrientation, 6);
  EXPECT_EQ(q.TiffOrientation, 6);
  EXPECT_EQ(q.ExifSoftware, "soft");
  EXPECT_EQ(q.ExifRating, 3);
  EXPECT_EQ(q.ExifXPComment, p.ExifXPComment);
  // The white point goes through a rational, so only closeness is required.
  EXPECT_NEAR(q.ExifWhitePoint[1], 0.329, 1e-8);
  EXPECT_EQ(q.ExifYCbCrPositioning, 2);
  EXPECT_DOUBLE_EQ(q.ExifExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(q.ExifShutterSpeedValue, -2.5);
  EXPECT_EQ(q.ExifBrightnessValue, -1000);
  EXPECT_EQ(q.ExifMeteringMode, 5);
  EXPECT_EQ(q.ExifISOSpeedRatings, p.ExifISOSpeedRatings);
  EXPECT_EQ(q.ExifExifVersion, "0230");
  EXPECT_EQ(q.ExifFlashpixVersion, "0100");
  EXPECT_EQ(q.ExifUserCommentCode, p.ExifUserCommentCode);
  EXPECT_EQ(q.ExifUserComment, p.ExifUserComment);
  EXPECT_EQ(q.ExifMakerNote, p.ExifMakerNote);
  EXPECT_EQ(q.ExifFileSource, 3);
  // SceneType was never set and reads back as -1, the absent marker for this integer field.
  EXPECT_EQ(q.ExifSceneType, -1);
  EXPECT_EQ(q.ExifSubjectDistanceRange, 2);
  EXPECT_EQ(q.ExifImageUniqueID, p.ExifImageUniqueID);
  EXPECT_EQ(q.GpsVersionID, "2.2.0.0");
  EXPECT_EQ(q.GpsLatitudeRef, "S");
  // 15.25 seconds is exactly 61/4, so exact equality is expected.
  EXPECT_EQ(q.GpsLatitude, p.GpsLatitude);
  EXPECT_EQ(q.GpsAltitudeRef, "1");
  EXPECT_DOUBLE_EQ(q.GpsAltitude, 123.5);
  EXPECT_EQ(q.GpsMapDatum, "WGS-84");
  EXPECT_EQ(q.GpsSatellites, "");

  // A comment of its code alone reads as empty and is not written back.
  TIOParamsVals r;
  // Only the 8-byte code is set and the comment text is empty.
  r.ExifUserCommentCode = std::string("UNICODE\0", 8);
  const std::vector<uint8_t> empty_comment = BuildExifBlock(r);
  TIOParamsVals s;
  ASSERT_TRUE(ReadExifBlock(empty_comment.data(), empty_comment.size(), s));
  EXPECT_TRUE(s.ExifUserComment.empty());
  EXPECT_EQ(s.ExifUserCommentCode, std::string("UNICODE\0", 8));
  // No GPS version: no GPS directory.
  EXPECT_TRUE(s.GpsVersionID.empty());
  // Seven bytes are fewer than any valid block (the full block was checked to be longer than 8),
  // so reading fails.
  EXPECT_FALSE(ReadExifBlock(block.data(), 7, s));
}

// RealToRational must pick the nearest small fraction, not just scale by a power of ten.
TEST(TiffExif, RealsBecomeTheirClosestSmallFractions) {
  struct Case {
    double value;
    int64_t n, d;
  };
  // Worked cases: 0.3333333333 gives 1/3, not a large exact decimal; the sign goes on the
  // numerator; 0 gives 0/1. Values as tiny as 1e-21 do not become 0 but the smallest magnitude
  // with denominator 999999999.
  for (const Case& c : std::vector<Case>{{0.004, 1, 250},
                                         {300, 300, 1},
                                         {2.8, 14, 5},
                                         {-0.5, -1, 2},
                                         {1e-21, 1, 999999999},
                                         {-1e-21, -1, 999999999},
                                         {0, 0, 1},
                                         {0.3333333333, 1, 3}}) {
    int64_t n = 0, d = 0;
    tiff::RealToRational(c.value, n, d);
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
  }
  int64_t n = 0, d = 0;
  // For pi, which has no small exact fraction, the result must be within 5e-9 and its denominator
  // must fit in 32 unsigned bits, the size of a TIFF rational's half.
  tiff::RealToRational(M_PI, n, d);
  EXPECT_NEAR(static_cast<double>(n) / static_cast<double>(d), M_PI, 5e-9);
  EXPECT_LE(d, 0xFFFFFFFFll);
}

}  // namespace
}  // namespace tessaly
