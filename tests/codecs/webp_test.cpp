// Tessaly tests: WebP files written and read back through the I/O object:
// lossless and lossy coding, alpha, metadata, and damaged files.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <random>

#include "codecs/peer_pam_util.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "platform/stream.h"

namespace tessaly {
namespace {

using namespace testing_pam;

// EXPECT rather than ASSERT, so the bytes are returned even after an abort and the caller's later
// checks report the failure.
std::vector<uint8_t> SaveWebp(TImageIO& io) {
  TMemoryStream out;
  io.SaveStream(out, ftWEBP);
  EXPECT_FALSE(io.Aborted) << io.AbortReason;
  return out.Bytes();
}

// No file type is given, so the format is found from the content.
void LoadWebp(TImageIO& io, const std::vector<uint8_t>& bytes) {
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  io.LoadStream(in);
}

std::vector<uint8_t> SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// WebP is registered as an add-on row (not Internal) with a reader, a writer and a content test,
// and a save by extension picks it.
TEST(WebpCodec, RowIsAnAddOnWithReaderWriterAndTest) {
  const TImFileFormatInfo* row = FindFormatByExtension("webp");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FileType, ftWEBP);
  EXPECT_EQ(row->FullName, "WebP Image");
  EXPECT_FALSE(row->Internal);
  EXPECT_TRUE(row->ReaderPresent && row->WriterPresent && row->TestPresent);
  EXPECT_EQ(SaveFileTypeOfExtension(".webp"), ftWEBP);
}

TEST(WebpCodec, LosslessKeepsEveryByteAndLossyStaysClose) {
  struct Case {
    const char* name;
    bool lossless;
    int quality;
    bool alpha;        // a plane with every level
    // The channel exists but every value is 255, so the writer leaves alpha out and the reader
    // must report no alpha channel.
    bool opaque_alpha; // an alpha channel that is all 255: written without one
    bool bilevel;
    int max_error;     // largest colour difference allowed
  };
  const Case cases[] = {
      {"lossless", true, 80, false, false, false, 0},
      {"lossless-alpha", true, 80, true, false, false, 0},
      {"lossless-bilevel", true, 80, false, false, true, 0},
      {"lossy-95", false, 95, false, false, false, 48},  // chroma halved at the sharp edge
      {"lossy-alpha", false, 90, true, false, false, 255},  // colour under clear pixels is free
      {"lossy-opaque-alpha", false, 90, false, true, false, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    TImBitmap& b = *io.Bitmap();
    if (c.bilevel) {
      ASSERT_TRUE(b.Allocate(33, 17, im1g));
      for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 33; ++x) b.ScanLine(y)[x / 8] |= static_cast<uint8_t>(((x + y) % 3 == 0) << (7 - x % 8));
    } else {
      FillPhoto(b, 64, 48);
    }
    TImBitmap reference;
    reference.Assign(b);
    // The reference is 24-bit RGB because the reader always returns im24RGB, including for bilevel
    // input, so colours are compared in one form.
    reference.ConvertToPixelFormat(im24RGB);
    TImBitmap alpha;
    if (c.alpha || c.opaque_alpha) {
      FillAlpha(alpha, b.Width(), b.Height());
      if (c.opaque_alpha) alpha.Fill(255);
      TImBitmap* channel = b.AlphaChannel();
      ASSERT_NE(channel, nullptr);
      // Copies width bytes per row, one alpha byte per pixel.
      for (int32_t y = 0; y < b.Height(); ++y) std::memcpy(channel->ScanLine(y), alpha.ScanLine(y), b.Width());
    }
    io.IOParams.WebP_Lossless = c.lossless;
    io.IOParams.WebP_Quality = c.quality;
    const std::vector<uint8_t> file = SaveWebp(io);

    TImageIO back;
    LoadWebp(back, file);
    ASSERT_FALSE(back.Aborted) << back.AbortReason;
    EXPECT_EQ(back.IOParams.FileType, ftWEBP);
    // WebP_FileLossless reports how the file was coded, and must match the setting it was written
    // with.
    EXPECT_EQ(back.IOParams.WebP_FileLossless, c.lossless);
    const TImBitmap& got = *back.Bitmap();
    ASSERT_EQ(got.Width(), reference.Width());
    ASSERT_EQ(got.Height(), reference.Height());
    EXPECT_EQ(got.PixelFormat(), im24RGB);
    ASSERT_EQ(got.HasAlphaChannel(), c.alpha);
    int worst = 0, worst_alpha = 0;
    for (int32_t y = 0; y < got.Height(); ++y) {
      for (int32_t x = 0; x < got.Width(); ++x) {
        const TRGB p = got.PixelAsRGB(x, y), q = reference.PixelAsRGB(x, y);
        worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        // Alpha is compared only where a varying plane was written; the opaque case has no channel
        // to compare.
        if (c.alpha) {
          worst_alpha = std::max(worst_alpha, std::abs(got.ExistingAlphaChannel()->PixelByte(x, y) -
                                                       alpha.PixelByte(x, y)));
        }
      }
    }
    EXPECT_LE(worst, c.max_error);
    EXPECT_EQ(worst_alpha, 0);  // alpha is coded losslessly in both forms
  }
}

// Same picture at qualities 10, 50 and 95: the file sizes must strictly increase.
TEST(WebpCodec, LowerQualityGivesSmallerFiles) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 128, 96);
  std::vector<size_t> sizes;
  for (int quality : {10, 50, 95}) {
    io.IOParams.WebP_Quality = quality;
    sizes.push_back(SaveWebp(io).size());
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
}

TEST(WebpCodec, ParametersOnlyReadGivesSizeWithoutPixels) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 70, 30);
  io.IOParams.WebP_Lossless = true;
  const std::vector<uint8_t> file = SaveWebp(io);
  TImageIO probe;
  // A 5 x 5 grey bitmap is put in first, so any change by the probe would show in its width.
  ASSERT_TRUE(probe.Bitmap()->Allocate(5, 5, im8g));
  TBufferStream in(file.data(), static_cast<int64_t>(file.size()));
  probe.ParamsFromStream(in, ftWEBP);
  ASSERT_FALSE(probe.Aborted) << probe.AbortReason;
  EXPECT_EQ(probe.IOParams.Width, 70);
  EXPECT_EQ(probe.IOParams.Height, 30);
  EXPECT_EQ(probe.Bitmap()->Width(), 5);  // the working bitmap is left alone

  // Intake measures a photo by that read alone.
  testing::TempDir dir;
  const std::string path = dir.File("probe.webp");
  testing::WriteFileBytes(path, file);
  // The type can be measured from the header alone, and MeasureFile gives the size without
  // touching the working bitmap.
  EXPECT_TRUE(TImageIO::MeasuresWithoutDecoding(path));
  int32_t w = 0, h = 0;
  ASSERT_TRUE(probe.MeasureFile(path, w, h));
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(probe.Bitmap()->Width(), 5);
}

TEST(WebpCodec, MetadataTravelsThroughWebpAndOnIntoJpeg) {
  const std::vector<uint8_t> icc = SrgbProfile();
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  TImageIO io;
  FillPhoto(*io.Bitmap(), 40, 30);
  io.IOParams.HasExif = true;
  io.IOParams.ExifMake = "Tessaly Camera";
  io.IOParams.ExifDateTimeOriginal = "2024:05:06 07:08:09";
  io.IOParams.XmpPacket = xmp;
  io.IOParams.InputProfile.LoadFromBuffer(icc.data(), icc.size());
  const std::vector<uint8_t> file = SaveWebp(io);

  TImageIO back;
  LoadWebp(back, file);
  ASSERT_FALSE(back.Aborted) << back.AbortReason;
  EXPECT_TRUE(back.IOParams.HasExif);
  EXPECT_EQ(back.IOParams.ExifMake, "Tessaly Camera");
  EXPECT_EQ(back.IOParams.ExifDateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_EQ(back.IOParams.XmpPacket, xmp);
  EXPECT_EQ(back.IOParams.InputProfile.Data(), icc);

  // A batch turning the photo into a JPEG keeps all three.
  TMemoryStream jpeg;
  // The same object saves as JPEG, so the Exif, XMP and profile read from WebP are what the JPEG
  // writer gets.
  back.SaveStream(jpeg, ftJPEG);
  ASSERT_FALSE(back.Aborted) << back.AbortReason;
  TImageIO again;
  // The memory stream is at its end after writing and must be rewound before it is read.
  jpeg.SetPosition(0);
  again.LoadStream(jpeg);
  ASSERT_FALSE(again.Aborted) << again.AbortReason;
  EXPECT_EQ(again.IOParams.ExifMake, "Tessaly Camera");
  EXPECT_EQ(again.IOParams.XmpPacket, xmp);
  EXPECT_EQ(again.IOParams.InputProfile.Data(), icc);

  // And the next photo read starts clean.
  TImageIO plain;
  FillPhoto(*plain.Bitmap(), 8, 8);
  const std::vector<uint8_t> bare = SaveWebp(plain);
  // The same reader loads a file without metadata; every field from the previous load must be
  // cleared, including JPEG markers.
  LoadWebp(back, bare);
  ASSERT_FALSE(back.Aborted) << back.AbortReason;
  EXPECT_FALSE(back.IOParams.HasExif);
  EXPECT_TRUE(back.IOParams.XmpPacket.empty());
  EXPECT_TRUE(back.IOParams.InputProfile.IsEmpty());
  EXPECT_EQ(back.IOParams.JpegMarkers.Count(), 0);
}

TEST(WebpCodec, AlphaOfOnePhotoDoesNotReachTheNext) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 16, 16);
  TImBitmap alpha;
  FillAlpha(alpha, 16, 16);
  for (int32_t y = 0; y < 16; ++y) std::memcpy(io.Bitmap()->AlphaChannel()->ScanLine(y), alpha.ScanLine(y), 16);
  io.IOParams.WebP_Lossless = true;
  const std::vector<uint8_t> with_alpha = SaveWebp(io);
  // The channel is removed before the second save, so that file is opaque, and reading it into the
  // same object must drop the earlier alpha.
  io.Bitmap()->RemoveAlphaChannel(false, 0);
  const std::vector<uint8_t> opaque = SaveWebp(io);

  TImageIO reader;
  LoadWebp(reader, with_alpha);
  ASSERT_FALSE(reader.Aborted) << reader.AbortReason;
  EXPECT_TRUE(reader.Bitmap()->HasAlphaChannel());
  LoadWebp(reader, opaque);
  ASSERT_FALSE(reader.Aborted) << reader.AbortReason;
  EXPECT_FALSE(reader.Bitmap()->HasAlphaChannel());
}

// A VP8X header claiming a canvas, with nothing behind it.
std::vector<uint8_t> ExtendedHeader(uint32_t width, uint32_t height, uint8_t flags) {
  // The RIFF size 22 covers "WEBP" (4), the chunk header (8) and the 10-byte VP8X payload: flags,
  // 3 reserved bytes, then width and height.
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0, 0, 0};
  // Each dimension is stored minus one as a 24-bit little-endian value.
  for (uint32_t v : {width - 1, height - 1}) f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  return f;
}

TEST(WebpCodec, DamagedFilesFailWithAReason) {
  TImageIO io;
  FillPhoto(*io.Bitmap(), 50, 40);
  io.IOParams.WebP_Quality = 70;
  const std::vector<uint8_t> good = SaveWebp(io);
  std::mt19937 random(26);
  std::vector<uint8_t> noise(4000);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  // The RIFF size claims 0x0FF0 bytes, and random bytes follow where chunks should be.
  std::vector<uint8_t> riff_noise = {'R', 'I', 'F', 'F', 0xF0, 0x0F, 0, 0, 'W', 'E', 'B', 'P'};
  riff_noise.insert(riff_noise.end(), noise.begin(), noise.end());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The cases cover cuts at the RIFF header, inside the frame header, at half and one byte short;
  // noise; canvases of 16383 (the WebP maximum side) and 20000 with no data; and the animation
  // flag 0x02 with no frames. Each must abort with a non-empty reason.
  std::vector<Case> cases = {
      {"riff-header-only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
      {"cut-in-frame-header", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
      {"cut-in-half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"cut-by-one", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"riff-then-noise", riff_noise},
      {"huge-canvas-no-data", ExtendedHeader(16383, 16383, 0)},
      {"canvas-beyond-webp", ExtendedHeader(20000, 20000, 0)},
      {"animation-without-frames", ExtendedHeader(100, 100, 0x02)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO reader;
    TBufferStream in(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    reader.LoadStream(in);
    EXPECT_TRUE(reader.Aborted);
    EXPECT_FALSE(reader.AbortReason.empty());
  }
}

}  // namespace
}  // namespace tessaly
