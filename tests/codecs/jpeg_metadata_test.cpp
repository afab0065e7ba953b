// Tessaly tests: EXIF, IPTC, XMP and profile segments through a load and a
// save, with exiftool as the judge of what the files say.
#include "codecs/jpeg/jpeg_metadata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "codecs/jpeg_test_support.h"
#include "codecs/tiff/tiff.h"

namespace tessaly {
namespace {

using namespace jpegtest;

std::string ReadText(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  std::string s(b.begin(), b.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

/// exiftool's answer, one value per line (-s -s -s), trailing newline cut.
std::string ExifTool(const TempDir& dir, const std::string& args, const std::string& file) {
  const std::string out = dir.File("exiftool.txt");
  EXPECT_EQ(RunCommand("exiftool -q -q -m -s -s -s " + args + " " + file + " > " + out), 0);
  return ReadText(out);
}

void Shell(const std::string& command) { ASSERT_EQ(RunCommand(command), 0) << command; }

void RequirePeers() {
  ASSERT_TRUE(HaveProgram("exiftool")) << "exiftool is needed (scripts/deps.sh)";
  ASSERT_TRUE(HaveProgram("convert")) << "ImageMagick is needed (scripts/deps.sh)";
}

/// Loads as the codec's load entry point does.
void Load(const Bytes& file, TReadResult& out, bool auto_rotate = false) {
  TJpegReadOptions options;
  options.ReadIcc = true;
  options.ParseMetadata = true;
  out.params.SetAutoOrientation(auto_rotate);
  ReadJpeg(file, out, options);
}

/// Saves as the codec's save entry point does (with the metadata preparation).
Bytes Save(TImBitmap& bitmap, TIOParamsVals& params) {
  TMemoryStream stream;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  TSaveArgs args{stream, bitmap, params, progress, nullptr};
  SaveJpegCodec(args);
  EXPECT_FALSE(aborted);
  return stream.Bytes();
}

// Four quadrants of clearly different colours: red, green / blue, white.
constexpr TRGB kQuadrant[4] = {{0, 0, 230}, {0, 200, 0}, {220, 0, 0}, {240, 240, 240}};

void MakeQuadrants(TImBitmap& bitmap, int width, int height) {
  ASSERT_TRUE(bitmap.Allocate(width, height, im24RGB));
  for (int y = 0; y < height; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(bitmap.ScanLine(y));
    for (int x = 0; x < width; ++x) row[x] = kQuadrant[(y >= height / 2) * 2 + (x >= width / 2)];
  }
}

/// Empty when the bitmap shows the four quadrants upright.
std::string QuadrantError(const TImBitmap& bitmap) {
  if (bitmap.PixelFormat() != im24RGB) return "not 24-bit";
  for (int q = 0; q < 4; ++q) {
    const int x = bitmap.Width() / 4 + (q % 2) * bitmap.Width() / 2;
    const int y = bitmap.Height() / 4 + (q / 2) * bitmap.Height() / 2;
    const TRGB p = reinterpret_cast<const TRGB*>(bitmap.ScanLine(y))[x];
    const TRGB e = kQuadrant[q];
    if (std::abs(p.r - e.r) > 40 || std::abs(p.g - e.g) > 40 || std::abs(p.b - e.b) > 40) {
      return "quadrant " + std::to_string(q) + " is " + std::to_string(p.r) + "," + std::to_string(p.g) +
             "," + std::to_string(p.b);
    }
  }
  return "";
}

// ImageMagick operations that store an upright picture so that orientation
// o shows it upright again.
const char* const kStoreAs[9] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 270",
                                 "-transverse", "-rotate 90"};

/// A 64 x 48 upright picture stored for orientation o, with a thumbnail a
/// quarter of its size stored the same way and EXIF pixel dimensions.
std::string MakeOrientedPhoto(const TempDir& dir, int o) {
  TImBitmap upright;
  MakeQuadrants(upright, 64, 48);
  const std::string base = dir.File("o" + std::to_string(o));
  WritePpm(base + ".ppm", upright);
  Shell(ImageMagick() + " " + base + ".ppm " + kStoreAs[o] + " -quality 95 " + base + ".jpg");
  Shell(ImageMagick() + " " + base + ".jpg -resize 25% -quality 95 " + base + "_t.jpg");
  Shell("exiftool -q -overwrite_original -Orientation#=" + std::to_string(o) +
      " -ExifImageWidth=4000 -ExifImageHeight=3000 -Make=Tessera '-ThumbnailImage<=" + base + "_t.jpg' " +
      base + ".jpg");
  return base + ".jpg";
}

// ---------------------------------------------------------------- orientation

// The eight orientations, judged first by ImageMagick's own auto-orientation
// (so the photos are what they claim), then loaded upright by us.
TEST(JpegOrientation, EightPhotosLoadUpright) {
  RequirePeers();
  TempDir dir;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string file = MakeOrientedPhoto(dir, o);
    Shell(ImageMagick() + " " + file + " -auto-orient " + dir.File("judge.ppm"));
    TImBitmap judged;
    ASSERT_TRUE(ReadPnm(dir.File("judge.ppm"), judged));
    ASSERT_EQ(QuadrantError(judged), "") << "the photo itself is wrong";
    const Bytes bytes = ReadFileBytes(file);

    // As stored: the tag stays, the thumbnail is upright all the same.
    TReadResult plain;
    Load(bytes, plain);
    ASSERT_FALSE(plain.aborted);
    EXPECT_EQ(plain.params.ExifOrientation, o);
    EXPECT_EQ(plain.bitmap.Width(), OrientationSwapsSides(o) ? 48 : 64);
    ASSERT_FALSE(plain.params.ExifThumbnail.IsEmpty());
    EXPECT_EQ(plain.params.ExifThumbnail.Get()->Width(), 16);
    EXPECT_EQ(plain.params.ExifThumbnail.Get()->Height(), 12);
    EXPECT_EQ(QuadrantError(*plain.params.ExifThumbnail.Get()), "") << "thumbnail";

    // Turned upright, orientation 1 afterwards.
    TReadResult turned;
    Load(bytes, turned, true);
    ASSERT_FALSE(turned.aborted);
    EXPECT_EQ(turned.params.ExifOrientation, 1);
    EXPECT_EQ(turned.bitmap.Width(), 64);
    EXPECT_EQ(turned.bitmap.Height(), 48);
    EXPECT_EQ(turned.params.Width, 64);
    EXPECT_EQ(turned.params.Height, 48);
    EXPECT_EQ(QuadrantError(turned.bitmap), "");
    EXPECT_EQ(QuadrantError(*turned.params.ExifThumbnail.Get()), "") << "thumbnail";

    // A parameters-only load reports the upright size.
    for (bool measure : {false, true}) {
      TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
      TImBitmap none;
      TIOParamsVals params;
      params.SetAutoOrientation(true);
      bool aborted = false;
      TCodecProgress progress;
      progress.Aborted = &aborted;
      TLoadArgs args{stream, none, params, progress, 0, false, false, 0, nullptr};
      args.InfoOnly = true;
      args.Measure = measure;
      LoadJpegCodec(args);
      EXPECT_FALSE(aborted);
      EXPECT_EQ(params.Width, 64) << measure;
      EXPECT_EQ(params.Height, 48) << measure;
    }

    // The thumbnail instead of the photo: upright.
    TReadResult thumb;
    thumb.params.SetPreferThumbnail(true);
    Load(bytes, thumb);
    EXPECT_EQ(thumb.bitmap.Width(), 16);
    EXPECT_EQ(QuadrantError(thumb.bitmap), "") << "thumbnail as the image";

    // Saved after the turn: exiftool reads orientation 1, the written size,
    // and an upright thumbnail.
    const std::string out = dir.File("turned.jpg");
    WriteFileBytes(out, Save(turned.bitmap, turned.params));
    EXPECT_EQ(ExifTool(dir, "-n -Orientation -ExifImageWidth -ExifImageHeight -Make", out), "1\n64\n48\nTessera");
    Shell("exiftool -q -q -b -ThumbnailImage " + out + " > " + dir.File("t.jpg"));
    Shell(ImageMagick() + " " + dir.File("t.jpg") + " " + dir.File("t.ppm"));
    TImBitmap written_thumb;
    ASSERT_TRUE(ReadPnm(dir.File("t.ppm"), written_thumb));
    EXPECT_EQ(QuadrantError(written_thumb), "") << "written thumbnail";

    // Saved as stored: the orientation stays and ImageMagick turns the
    // written thumbnail upright by it, as it does the photo.
    const std::string kept = dir.File("kept.jpg");
    WriteFileBytes(kept, Save(plain.bitmap, plain.params));
    EXPECT_EQ(ExifTool(dir, "-n -Orientation", kept), std::to_string(o));
    Shell("exiftool -q -q -b -ThumbnailImage " + kept + " > " + dir.File("k.jpg"));
    Shell("exiftool -q -q -overwrite_original -Orientation#=" + std::to_string(o) + " " + dir.File("k.jpg"));
    Shell(ImageMagick() + " " + dir.File("k.jpg") + " -auto-orient " + dir.File("k.ppm"));
    ASSERT_TRUE(ReadPnm(dir.File("k.ppm"), written_thumb));
    EXPECT_EQ(QuadrantError(written_thumb), "") << "thumbnail written as stored";
  }
}

// TIFF photos turn upright by the same rotation, with their opacity plane.
TEST(JpegOrientation, TiffPhotosLoadUpright) {
  RequirePeers();
  TempDir dir;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string jpeg = MakeOrientedPhoto(dir, o);
    const std::string tiff = dir.File("o.tif");
    Shell(ImageMagick() + " " + jpeg + " -alpha set -compress none " + tiff);
    Shell("exiftool -q -overwrite_original -IFD0:Orientation#=" + std::to_string(o) + " " + tiff);
    const Bytes bytes = ReadFileBytes(tiff);
    for (bool info_only : {false, true}) {
      TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
      TImBitmap bitmap;
      TIOParamsVals params;
      params.SetAutoOrientation(true);
      bool aborted = false;
      TCodecProgress progress;
      progress.Aborted = &aborted;
      int count = 0;
      std::unique_ptr<TImMask> mask;
      TTiffReadOptions options;
      options.InfoOnly = info_only;
      ReadTiffStream(bitmap, stream, count, options, mask, progress, params);
      ASSERT_FALSE(aborted);
      EXPECT_EQ(params.Width, 64);
      EXPECT_EQ(params.Height, 48);
      EXPECT_EQ(params.TiffOrientation, 1);
      if (info_only) continue;
      EXPECT_EQ(QuadrantError(bitmap), "");
      ASSERT_TRUE(mask);
      EXPECT_EQ(mask->Width(), 64);
    }
  }
}

// Every orientation on a small picture of distinct pixels, palette and alpha
// included; applying the inverse gives the original back.
TEST(JpegOrientation, RotateByOrientationFormats) {
  for (TImPixelLayout format : {im1g, im8p, im8g, imGray16, im24RGB, imCMYK, imRGB48}) {
    TImBitmap original(5, 3, format);
    for (int y = 0; y < 3; ++y) {
      const int bytes = std::max(1, (5 * original.BitCount() + 7) / 8);
      for (int i = 0; i < bytes; ++i) original.ScanLine(y)[i] = static_cast<uint8_t>(y * 41 + i * 13 + 1);
    }
    original.AlphaChannel()->ScanLine(0)[4] = 7;  // top right
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::to_string(format) + " orientation " + std::to_string(o));
      TImBitmap b;
      b.Assign(original);
      ASSERT_TRUE(RotateByOrientation(b, o));
      EXPECT_EQ(b.Width(), OrientationSwapsSides(o) ? 3 : 5);
      EXPECT_EQ(b.PixelFormat(), format);
      ASSERT_TRUE(b.HasAlphaChannel());
      EXPECT_EQ(b.ExistingAlphaChannel()->Width(), b.Width());
      ASSERT_TRUE(RotateByOrientation(b, InverseOrientation(o)));
      EXPECT_EQ(Difference(b, original), "");
      EXPECT_EQ(b.ExistingAlphaChannel()->ScanLine(0)[4], 7);
    }
  }
  // Where the top-right pixel goes: the right edge turned to the top for 6,
  // to the bottom for 8.
  TImBitmap b(2, 1, im8g);
  b.ScanLine(0)[0] = 10;
  b.ScanLine(0)[1] = 20;
  ASSERT_TRUE(RotateByOrientation(b, 6));
  EXPECT_EQ(b.ScanLine(0)[0], 10);
  EXPECT_EQ(b.ScanLine(1)[0], 20);
  ASSERT_TRUE(RotateByOrientation(b, 6));  // now 180 degrees from the start
  EXPECT_EQ(b.ScanLine(0)[0], 20);
  EXPECT_EQ(b.ScanLine(0)[1], 10);
}

// ---------------------------------------------------------------- resolution

TEST(JpegExif, ResolutionRules) {
  RequirePeers();
  TempDir dir;
  TImBitmap photo;
  MakePhoto(photo, 32, 24);
  TIOParamsVals params;  // JFIF density 300 per inch
  params.SetDpiX(300);
  params.SetDpiY(300);
  const std::string file = dir.File("dpi.jpg");
  struct TCase {
    const char* tags;
    int dpi;
  };
  const TCase cases[] = {
      {"-EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches", 72},
      {"-EXIF:XResolution=28.35 -EXIF:YResolution=28.35 -EXIF:ResolutionUnit=cm", 72},
      {"-EXIF:Make=Tessera", 300},  // no EXIF resolution: the JFIF density stays
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tags);
    WriteFileBytes(file, WriteJpeg(photo, params));
    Shell(std::string("exiftool -q -overwrite_original ") + c.tags + " " + file);
    TReadResult got;
    Load(ReadFileBytes(file), got);
    EXPECT_TRUE(got.params.HasExif);
    EXPECT_EQ(got.params.DpiX, c.dpi);
    EXPECT_EQ(got.params.DpiY, c.dpi);
  }
}

// ---------------------------------------------------------------- everything at once

// A photo with EXIF (GPS and a thumbnail), IPTC, XMP, a three-chunk profile
// stored out of order, a Photoshop resolution and a comment: every field
// comes through a load and a save, in write order, the resolution resource
// at the current DPI.
TEST(JpegExif, FullRoundTrip) {
  RequirePeers();
  TempDir dir;
  TImBitmap photo;
  MakePhoto(photo, 96, 64);
  TIOParamsVals first;
  const std::string in = dir.File("in.jpg");
  WriteFileBytes(in, WriteJpeg(photo, first));
  Shell(ImageMagick() + " " + in + " -resize 24x16 " + dir.File("thumb.jpg"));
  const std::string tags =
      "-Make=Tessera -Model=Nine -ExposureTime=1/250 -FNumber=5.6 -ISO=200 "
      "-DateTimeOriginal='2021:06:01 10:20:30' -GPSLatitude=48.5 -GPSLatitudeRef=N "
      "-GPSLongitude=2.25 -GPSLongitudeRef=E -ExifImageWidth=96 -ExifImageHeight=64 "
      "-XMP:Title=Harbour -XMP:Creator=Someone "
      "-Comment='A quiet morning' '-ThumbnailImage<=" + dir.File("thumb.jpg") + "'";
  Shell("exiftool -q -overwrite_original " + tags + " " + in);

  // The profile in three chunks, stored 3, 1, 2 right after the JFIF header.
  const Bytes icc = IccProfile(150000);
  auto chunk = [&](int seq) {
    Bytes data = Text("ICC_PROFILE", 12);
    data.push_back(static_cast<uint8_t>(seq));
    data.push_back(3);
    const size_t begin = static_cast<size_t>(seq - 1) * 60000;
    data.insert(data.end(), icc.begin() + begin, icc.begin() + std::min(icc.size(), begin + 60000));
    return Segment(0xE2, data);
  };
  // A Photoshop block with a resolution resource at 240 per inch and the
  // IPTC records, as image editors write it.
  const Bytes iptc = Text("\x1c\x02\x00\x00\x02\x00\x04\x1c\x02\x19\x00\x05" "boats\x1c\x02\x5a\x00\x05Porto", 27);
  Bytes photoshop = Text("Photoshop 3.0\0" "8BIM\x03\xed\0\0\0\0\0\x10" "\0\xf0\0\0\0\1\0\1\0\xf0\0\0\0\1\0\1"
                         "8BIM\x04\x04\0\0\0\0\0\x1b", 54);
  photoshop.insert(photoshop.end(), iptc.begin(), iptc.end());
  photoshop.push_back(0);
  Bytes file = ReadFileBytes(in);
  const size_t after_jfif = 4 + ((file[4] << 8) | file[5]);
  const Bytes app13 = Segment(0xED, photoshop);
  file.insert(file.begin() + after_jfif, app13.begin(), app13.end());
  for (int seq : {2, 1, 3}) {
    const Bytes s = chunk(seq);
    file.insert(file.begin() + after_jfif, s.begin(), s.end());
  }
  WriteFileBytes(dir.File("source.jpg"), file);
  EXPECT_EQ(ExifTool(dir, "-IPTC:Keywords -IPTC:City -Photoshop:XResolution", dir.File("source.jpg")),
            "boats\nPorto\n240");

  TReadResult got;
  Load(file, got);
  ASSERT_FALSE(got.aborted);
  EXPECT_EQ(got.params.InputProfile.Data(), icc);
  EXPECT_EQ(got.params.IptcInfo.Count(), 3);  // the version, keywords, city
  EXPECT_NE(got.params.XmpPacket.find("Harbour"), std::string::npos);
  EXPECT_EQ(got.params.ExifMake, "Tessera");
  ASSERT_FALSE(got.params.ExifThumbnail.IsEmpty());
  EXPECT_EQ(got.params.ExifThumbnail.Get()->Width(), 24);

  got.params.SetDpiX(150);
  got.params.SetDpiY(150);
  const std::string out = dir.File("out.jpg");
  const Bytes saved = Save(got.bitmap, got.params);
  WriteFileBytes(out, saved);

  const std::string list =
      "-Make -Model -ExposureTime -FNumber -ISO -DateTimeOriginal -GPSLatitude -GPSLongitude "
      "-XMP:Title -XMP:Creator -IPTC:Keywords -IPTC:City -Comment -ExifImageWidth";
  EXPECT_EQ(ExifTool(dir, list, out),
            "Tessera\nNine\n1/250\n5.6\n200\n2021:06:01 10:20:30\n48 deg 30' 0.00\" N\n"
            "2 deg 15' 0.00\" E\nHarbour\nSomeone\nboats\nPorto\nA quiet morning\n96");
  EXPECT_EQ(ExifTool(dir, "-Photoshop:XResolution -Photoshop:YResolution -JFIF:XResolution", out),
            "150\n150\n150");
  Shell("exiftool -q -q -b -ICC_Profile " + out + " > " + dir.File("icc.bin"));
  EXPECT_TRUE(ReadFileBytes(dir.File("icc.bin")) == icc);
  Shell("exiftool -q -q -b -ThumbnailImage " + out + " > " + dir.File("t.jpg"));
  EXPECT_EQ(ExifTool(dir, "-ImageSize", dir.File("t.jpg")), "24x16");

  // Write order: JFIF, EXIF, XMP, the chunks 1, 2, 3, APP13, COM.
  std::vector<std::pair<uint8_t, Bytes>> segments = Segments(saved);
  std::erase_if(segments, [](const auto& s) { return s.first < 0xE0; });
  std::string order;
  for (const auto& [code, data] : segments) {
    order += std::to_string(code - 0xE0);
    if (code == 0xE1) order += IsExifSegment(data.data(), data.size()) ? "x" : "m";
    if (code == 0xE2) order += std::to_string(data[12]);
    order += " ";
  }
  EXPECT_EQ(order, "0 1x 1m 21 22 23 13 30 ");

  // Cleared IPTC: the APP13 segment goes.
  got.params.IptcInfo.Clear();
  const Bytes cleared = Save(got.bitmap, got.params);
  EXPECT_TRUE(SegmentData(cleared, 0xED).empty());
  WriteFileBytes(out, cleared);
  EXPECT_EQ(ExifTool(dir, "-IPTC:All -Make", out), "Tessera");
}

// A record of 40,000 bytes is written with the extended length; exiftool
// reads it whole.
TEST(JpegExif, LongIptcRecord) {
  RequirePeers();
  TempDir dir;
  TImBitmap photo;
  MakePhoto(photo, 16, 16);
  TIOParamsVals params;
  std::string caption(40000, ' ');
  for (size_t i = 0; i < caption.size(); ++i) caption[i] = static_cast<char>('a' + i % 26);
  params.IptcInfo.Add(2, 120, reinterpret_cast<const uint8_t*>(caption.data()), caption.size());
  const std::string out = dir.File("long.jpg");
  WriteFileBytes(out, Save(photo, params));
  Shell("exiftool -q -q -m -b -IPTC:Caption-Abstract " + out + " > " + dir.File("c.txt"));
  const Bytes back = ReadFileBytes(dir.File("c.txt"));
  EXPECT_EQ(std::string(back.begin(), back.end()), caption);
  TReadResult got;
  Load(ReadFileBytes(out), got);
  ASSERT_EQ(got.params.IptcInfo.Count(), 1);
  EXPECT_EQ(got.params.IptcInfo.Item(0).Data.size(), 40000u);
}

// ---------------------------------------------------------------- CMYK profiles

double MeanDifference(const TImBitmap& a, const TImBitmap& b) {
  double total = 0;
  const int bytes = a.Width() * 3;
  for (int y = 0; y < a.Height(); ++y) {
    for (int i = 0; i < bytes; ++i) total += std::abs(a.ScanLine(y)[i] - b.ScanLine(y)[i]);
  }
  return total / (static_cast<double>(bytes) * a.Height());
}

// A CMYK JPEG with its own profile decodes through that profile: within 2
// levels of LittleCMS's answer for the same samples, read back as ink.
TEST(JpegExif, CmykWithItsOwnProfile) {
  RequirePeers();
  ASSERT_TRUE(CMYKColorManagementAvailable());
  TempDir dir;
  TImBitmap photo;
  MakePhoto(photo, 40, 30);
  WritePpm(dir.File("p.ppm"), photo);
  const std::string own = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
  const std::string file = dir.File("cmyk.jpg");
  Shell(ImageMagick() + " " + dir.File("p.ppm") + " -profile /usr/share/color/icc/ghostscript/srgb.icc -profile " +
      own + " -quality 95 " + file);
  ASSERT_EQ(ExifTool(dir, "-ColorComponents", file), "4");
  const Bytes bytes = ReadFileBytes(file);

  TReadResult rgb;
  Load(bytes, rgb);
  ASSERT_FALSE(rgb.aborted);
  EXPECT_EQ(rgb.params.InputProfile.Data(), ReadFileBytes(own));
  TReadResult inks;
  TJpegReadOptions native;
  native.NativePixelFormat = true;
  ReadJpeg(bytes, inks, native);
  ASSERT_EQ(inks.bitmap.PixelFormat(), imCMYK);

  // The reference: LittleCMS from the profile file exiftool finds in the
  // photo, with the stored samples as ink amounts (255 = no ink).
  Shell("exiftool -q -q -b -ICC_Profile " + file + " > " + dir.File("own.icc"));
  const Bytes profile = ReadFileBytes(dir.File("own.icc"));
  TCMYKProfileConversion reference(profile.data(), profile.size());
  ASSERT_TRUE(reference.Valid());
  TImBitmap expected(40, 30, im24RGB);
  TImBitmap press(40, 30, im24RGB);
  for (int y = 0; y < 30; ++y) {
    reference.Row(reinterpret_cast<const TCMYK*>(inks.bitmap.ScanLine(y)),
                  reinterpret_cast<TRGB*>(expected.ScanLine(y)), 40);
    CMYKToRGBRow(reinterpret_cast<const TCMYK*>(inks.bitmap.ScanLine(y)), reinterpret_cast<TRGB*>(press.ScanLine(y)),
                 40);
  }
  EXPECT_EQ(Difference(rgb.bitmap, expected, 2), "");
  EXPECT_NE(Difference(rgb.bitmap, press, 2), "") << "the press profile was used";

  // ImageMagick, converting through the same embedded profile, agrees on
  // the whole (its own sRGB profile and black point differ a little in the
  // darkest colours); the press profile would be far off.
  Shell(ImageMagick() + " " + file + " -profile /usr/share/color/icc/ghostscript/srgb.icc " + dir.File("im.ppm"));
  TImBitmap magick;
  ASSERT_TRUE(ReadPnm(dir.File("im.ppm"), magick));
  EXPECT_LT(MeanDifference(rgb.bitmap, magick), 3.0);
  EXPECT_GT(MeanDifference(press, magick), 2 * MeanDifference(rgb.bitmap, magick));
}

}  // namespace
}  // namespace tessaly
