// Tessaly tests: the one set of limits readers consult before they allocate.
// Each limit is lowered to exactly what a small file needs: at the limit the
// file loads, one below it the reader refuses with its reason and leaves the
// bitmap empty.
#include "io/image_limits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/tiff/tiff.h"
#include "io/file_types.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

struct Outcome {
  // loaded is !Aborted; width and height are the bitmap's size after the load.
  bool loaded = false;
  std::string reason;
  int32_t width = 0, height = 0;
  // A size refusal allocates nothing: the bitmap stays empty.
  bool Refused(const std::string& why) const { return !loaded && reason == why && width == 0 && height == 0; }
};

// image_index chooses the page or frame to read; the size reported is that of the I/O object's
// bitmap after the load.
Outcome Load(const std::vector<uint8_t>& bytes, int file_type, int image_index = 0) {
  TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TImageIO io;
  io.IOParams.SetImageIndex(image_index);
  io.LoadStreamOfType(stream, file_type);
  const TImBitmap& b = *io.Bitmap();
  return {!io.Aborted, io.AbortReason, b.Width(), b.Height()};
}

// A picture of a few colours that every writer keeps as it is.
void Paint(TImBitmap& b, int32_t w, int32_t h) {
  // The channels are x*40, y*60 and an alternating 0/255; the cast keeps the low eight bits.
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), (x + y) % 2 ? uint8_t{255} : uint8_t{0}});
    }
  }
}

std::vector<uint8_t> Encode(int file_type, int32_t w, int32_t h) {
  TImageIO io;
  Paint(*io.Bitmap(), w, h);
  TMemoryStream out;
  io.SaveStream(out, file_type);
  // Writing must succeed, or the bytes handed to the limit tests would be meaningless.
  EXPECT_FALSE(io.Aborted) << file_type << ": " << io.AbortReason;
  return out.Bytes();
}

// Starts from a default TImageLimits and changes only the fields the lambda touches.
TImageLimits With(const std::function<void(TImageLimits&)>& change) {
  TImageLimits l;
  change(l);
  return l;
}

TEST(ImageLimits, DefaultsAdmitPanoramasAndRefuseMore) {
  const TImageLimits l = CurrentImageLimits();
  EXPECT_EQ(l.MaxSide, 65535);
  EXPECT_EQ(l.MaxPixels, 1'000'000'000);
  TCodecProgress progress;
  bool aborted = false;
  std::string reason;
  progress.Aborted = &aborted;
  progress.Reason = &reason;
  // 65535 x 15000 is 983,025,000 pixels, within both the 65535 side and the 1,000,000,000 pixel
  // limit.
  EXPECT_TRUE(CheckImageSize(65535, 15000, 24, progress));  // a 980-megapixel panorama
  EXPECT_FALSE(aborted);
  // 70000 is over the 65535 side limit; the reason gives both sides.
  EXPECT_FALSE(CheckImageSize(70000, 70000, 24, progress));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(reason, "image too large: 70000 x 70000");
}

TEST(ImageLimits, TheOverrideEndsWithItsScope) {
  {
    // The overrides nest: leaving the inner scope brings back 10, and leaving the outer one brings
    // back the default 65535.
    const TScopedImageLimits lower(With([](TImageLimits& l) { l.MaxSide = 10; }));
    EXPECT_EQ(CurrentImageLimits().MaxSide, 10);
    {
      const TScopedImageLimits lowest(With([](TImageLimits& l) { l.MaxSide = 5; }));
      EXPECT_EQ(CurrentImageLimits().MaxSide, 5);
    }
    EXPECT_EQ(CurrentImageLimits().MaxSide, 10);
  }
  EXPECT_EQ(CurrentImageLimits().MaxSide, 65535);
}

TEST(ImageLimits, EachCheckAtAndBeyondItsLimit) {
  const TScopedImageLimits lower(With([](TImageLimits& l) {
    l.MaxSide = 100;
    l.MaxPixels = 5000;
    l.MaxAllocationBytes = 4000;
    l.MaxFrames = 3;
    l.MaxPages = 4;
    l.MaxEntries = 5;
    l.MaxNestingDepth = 2;
    l.MaxMetadataBytes = 600;
  }));
  struct Case {
    const char* name;
    std::function<bool(const TCodecProgress&, int64_t)> check;
    int64_t limit;
    std::string refusal;  // the reason one above the limit
  };
  // Each check passes at its limit and fails one step beyond it; for example the side case goes
  // from 100 x 1 to 101 x 1.
  const Case cases[] = {
      {"side", [](const TCodecProgress& p, int64_t n) { return CheckImageSize(n, 1, 8, p); }, 100,
       "image too large: 101 x 1"},
      {"pixels", [](const TCodecProgress& p, int64_t n) { return CheckImageSize(n / 50, 50, 1, p); }, 5000,
       "image too large: 101 x 50"},
      // 32-bit rows of 25 pixels are 100 bytes: 40 rows fill 4000 bytes.
      {"bytes", [](const TCodecProgress& p, int64_t n) { return CheckImageSize(25, n / 100, 32, p); }, 4000,
       "image too large: 25 x 41"},
      {"allocation", [](const TCodecProgress& p, int64_t n) { return CheckAllocation(n, p); }, 4000,
       "allocation too large: 4001 bytes"},
      {"frames", [](const TCodecProgress& p, int64_t n) { return CheckFrameCount(n, p); }, 3, "too many frames: 4"},
      {"pages", [](const TCodecProgress& p, int64_t n) { return CheckPageCount(n, p); }, 4, "too many pages: 5"},
      {"entries", [](const TCodecProgress& p, int64_t n) { return CheckEntryCount(n, p); }, 5,
       "too many directory entries: 6"},
      {"depth", [](const TCodecProgress& p, int64_t n) { return CheckNestingDepth(n, p); }, 2,
       "directories nested too deep: 3"},
      {"metadata", [](const TCodecProgress& p, int64_t n) { return CheckMetadataBytes(n, p); }, 600,
       "metadata too large: 601 bytes"},
  };
  for (const Case& c : cases) {
    bool aborted = false;
    std::string reason;
    TCodecProgress progress;
    progress.Aborted = &aborted;
    progress.Reason = &reason;
    // The bytes case steps by whole rows.
    const int64_t step = std::string(c.name) == "bytes" ? 100 : std::string(c.name) == "pixels" ? 50 : 1;
    EXPECT_TRUE(c.check(progress, c.limit)) << c.name;
    EXPECT_FALSE(aborted) << c.name;
    EXPECT_FALSE(c.check(progress, c.limit + step)) << c.name;
    EXPECT_TRUE(aborted) << c.name;
    EXPECT_EQ(reason, c.refusal) << c.name;
  }
}

TEST(ImageLimits, CheckImageFitsAsksTheDataAfterTheLimits) {
  bool aborted = false;
  std::string reason;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  progress.Reason = &reason;
  // 10 rows of 300 bytes need 3000, so 3000 available passes and 2999 fails with the "for its
  // data" reason.
  EXPECT_TRUE(CheckImageFits(100, 10, 300, 3000, 1, progress));
  EXPECT_FALSE(CheckImageFits(100, 10, 300, 2999, 1, progress));
  EXPECT_EQ(reason, "image too large for its data: 100 x 10");
  reason.clear();
  // 70000 is over the default side limit, so the limit reason is given even though 1 << 30 bytes
  // would hold the data.
  EXPECT_FALSE(CheckImageFits(70000, 10, 210000, 1 << 30, 1, progress));
  EXPECT_EQ(reason, "image too large: 70000 x 10");
}

// Every reader sizes its image through the limits: a file of 12 x 9 pixels
// loads with the side limit at 12 and the pixel limit at 108, and is refused
// one below either.
TEST(ImageLimits, EveryReaderHonoursTheSizeLimits) {
  struct Format {
    int type;
    int32_t w, h;  // what the written file holds
  };
  const Format formats[] = {
      {ftBMP, 12, 9},  {ftPNG, 12, 9}, {ftGIF, 12, 9}, {ftTIFF, 12, 9}, {ftPCX, 12, 9}, {ftDCX, 12, 9},
      {ftTGA, 12, 9},  {ftJPEG, 12, 9}, {ftPXM, 12, 9}, {ftWBMP, 12, 9}, {ftJP2, 12, 9}, {ftJ2K, 12, 9},
      {ftICO, 64, 64},  // the icon writer makes its own 64 x 64 image
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.type);
    const std::vector<uint8_t> file = Encode(f.type, 12, 9);
    // For 12 x 9 the side limit is 12 and the pixel limit 108; for the icon they are 64 and 4096.
    const int32_t side = std::max(f.w, f.h);
    {
      const TScopedImageLimits at(With([&](TImageLimits& l) {
        l.MaxSide = side;
        l.MaxPixels = int64_t{f.w} * f.h;
      }));
      const Outcome o = Load(file, f.type);
      EXPECT_TRUE(o.loaded) << o.reason;
      EXPECT_EQ(o.width, f.w);
    }
    // The same reason must come from either limit, one below.
    const std::string refusal = "image too large: " + std::to_string(f.w) + " x " + std::to_string(f.h);
    {
      const TScopedImageLimits below(With([&](TImageLimits& l) { l.MaxSide = side - 1; }));
      const Outcome o = Load(file, f.type);
      EXPECT_TRUE(o.Refused(refusal)) << o.reason;
    }
    {
      const TScopedImageLimits below(With([&](TImageLimits& l) { l.MaxPixels = int64_t{f.w} * f.h - 1; }));
      const Outcome o = Load(file, f.type);
      EXPECT_TRUE(o.Refused(refusal)) << o.reason;
    }
  }
}

// Headers that claim 70000 x 70000 with a handful of bytes behind them.
TEST(ImageLimits, HugeHeadersAreRefusedWithTheirSize) {
  auto le16 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = x & 0xFF;
    v[at + 1] = (x >> 8) & 0xFF;
  };
  auto le32 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    le16(v, at, x & 0xFFFF);
    le16(v, at + 2, x >> 16);
  };
  std::vector<uint8_t> bmp = Encode(ftBMP, 4, 4);
  // Offsets 18 and 22 are the width and height of the BMP info header, written little-endian.
  le32(bmp, 18, 70000);
  le32(bmp, 22, 70000);
  std::vector<uint8_t> tiff = Encode(ftTIFF, 4, 4);
  const std::string pnm_text = "P6 70000 70000 255\n";
  const std::vector<uint8_t> pnm(pnm_text.begin(), pnm_text.end());
  struct Case {
    std::vector<uint8_t> bytes;
    int type;
  };
  // The TIFF's width and length tags are the first two of its directory.
  ASSERT_EQ(tiff[0], 'I');
  // Little-endian offset of the first directory, read from bytes 4 to 7.
  const uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
  // Entries are 12 bytes after a 2-byte count, and at most 20 are scanned; 256 and 257 are width
  // and length, set to type 4 with 70000 in the value field at offset 8.
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * 20 && e + 12 <= tiff.size(); e += 12) {
    const uint32_t tag = tiff[e] | tiff[e + 1] << 8;
    if (tag == 256 || tag == 257) {
      le16(tiff, e + 2, 4);  // LONG
      le32(tiff, e + 8, 70000);
    }
  }
  const Case cases[] = {{bmp, ftBMP}, {tiff, ftTIFF}, {pnm, ftPXM}};
  for (const Case& c : cases) {
    const Outcome o = Load(c.bytes, c.type);
    EXPECT_TRUE(o.Refused("image too large: 70000 x 70000")) << c.type << ": " << o.reason;
  }
}

// Three 1 x 1 frames over a two-colour table.
std::vector<uint8_t> ThreeFrameGif() {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < 3; ++i) {
    const uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0};
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
  }
  gif.push_back(0x3B);
  return gif;
}

// Three copies of one PCX page behind a DCX page table.
std::vector<uint8_t> ThreePageDcx() {
  const std::vector<uint8_t> page = Encode(ftPCX, 5, 4);
  std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A};
  // Four bytes of magic, then four 4-byte offsets; the first page starts at byte 20 and each later
  // one page.size() further on.
  const uint32_t first = 4 + 4 * 4;
  for (uint32_t i = 0; i <= 3; ++i) {
    // The fourth entry is 0, ending the table after three pages.
    const uint32_t at = i == 3 ? 0 : first + i * static_cast<uint32_t>(page.size());
    for (int b = 0; b < 4; ++b) dcx.push_back(static_cast<uint8_t>(at >> (8 * b)));
  }
  for (int i = 0; i < 3; ++i) dcx.insert(dcx.end(), page.begin(), page.end());
  return dcx;
}

std::vector<uint8_t> ThreePageTiff() {
  TImageIO io;
  Paint(*io.Bitmap(), 5, 4);
  TMemoryStream file;
  io.SaveStreamTIFF(file);
  // Writing twice more with TiffImageIndex 99 appends two pages, for three in all.
  for (int i = 0; i < 2; ++i) {
    io.IOParams.TiffImageIndex = 99;  // appended
    TCodecProgress progress;
    file.SetPosition(0);
    WriteTiffStream(file, true, io.Bitmap(), progress, io.IOParams);
  }
  return file.Bytes();
}

std::vector<uint8_t> TwoEntryIcon() {
  TImageIO io;
  Paint(*io.Bitmap(), 12, 9);
  // A 16 x 16, 24-bit second size gives the icon two directory entries.
  io.IOParams.IcoSizes[1] = TIcoSize{16, 16};
  io.IOParams.IcoBitCounts[1] = 24;
  TMemoryStream out;
  io.SaveStreamICO(out);
  EXPECT_FALSE(io.Aborted) << io.AbortReason;
  return out.Bytes();
}

uint32_t TiffTagCount(const std::vector<uint8_t>& tiff) {
  // Assumes little-endian TIFF: the directory offset comes from bytes 4 to 7, and the 16-bit entry
  // count sits at its start.
  const uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
  return tiff[ifd] | tiff[ifd + 1] << 8;
}

// The bytes of APPn and COM segments before the first scan: what the JPEG
// reader keeps in memory.
int64_t JpegSegmentBytes(const std::vector<uint8_t>& jpeg) {
  int64_t kept = 0;
  // Walks segments after the two SOI bytes until the first scan (0xDA); each length counts its own
  // two bytes, hence the -2, and only APP0 to APP15 and COM are added.
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if ((jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) || jpeg[at + 1] == 0xFE) kept += static_cast<int64_t>(length) - 2;
    at += 2 + length;
  }
  return kept;
}

std::vector<uint8_t> JpegWithComment() {
  TImageIO io;
  Paint(*io.Bitmap(), 12, 9);
  const std::string text(300, 'c');
  io.IOParams.JpegMarkers.AddMarker(0xFE, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  TMemoryStream out;
  io.SaveStreamJPEG(out);
  return out.Bytes();
}

std::vector<uint8_t> JpegInTiff() {
  TImageIO io;
  Paint(*io.Bitmap(), 16, 16);
  io.IOParams.TiffCompression = tcJpeg;
  TMemoryStream out;
  io.SaveStreamTIFF(out);
  EXPECT_FALSE(io.Aborted) << io.AbortReason;
  return out.Bytes();
}

// Counts read from a file: at the limit the file loads, one below it the
// reader refuses with the count it found.
TEST(ImageLimits, CountsAndMetadataAtAndBeyondTheirLimits) {
  const std::vector<uint8_t> tiff = ThreePageTiff();
  const std::vector<uint8_t> jpeg = JpegWithComment();
  const int64_t kept = JpegSegmentBytes(jpeg);
  // The 300-byte comment alone sets the lower bound.
  ASSERT_GE(kept, 300);
  const int64_t tags = TiffTagCount(tiff);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int type;
    int image_index;
    std::function<void(TImageLimits&, int64_t)> set;
    int64_t needed;
    std::string refusal;
  };
  const Case cases[] = {
      {"GIF frames", ThreeFrameGif(), ftGIF, 0, [](TImageLimits& l, int64_t n) { l.MaxFrames = n; }, 3,
       "too many frames: 3"},
      {"DCX pages", ThreePageDcx(), ftDCX, 2, [](TImageLimits& l, int64_t n) { l.MaxPages = n; }, 3,
       "too many pages: 3"},
      {"TIFF pages", tiff, ftTIFF, 1, [](TImageLimits& l, int64_t n) { l.MaxPages = n; }, 3, "too many pages: 3"},
      {"icon entries", TwoEntryIcon(), ftICO, 1, [](TImageLimits& l, int64_t n) { l.MaxEntries = n; }, 2,
       "too many directory entries: 2"},
      {"TIFF tags", tiff, ftTIFF, 0, [](TImageLimits& l, int64_t n) { l.MaxEntries = n; }, tags,
       "too many directory entries: " + std::to_string(tags)},
      {"JPEG inside TIFF", JpegInTiff(), ftTIFF, 0, [](TImageLimits& l, int64_t n) { l.MaxNestingDepth = n; }, 1,
       "directories nested too deep: 1"},
      // Tiles are decoded whole: 16 x 16 RGB tiles over a 9 x 7 image.
      {"TIFF tile", testing::ReadFileBytes(testing::DataFile("tiff/tiles-16x16-over-9x7.tif")), ftTIFF, 0,
       [](TImageLimits& l, int64_t n) { l.MaxAllocationBytes = n; }, 16 * 16 * 3, "allocation too large: 768 bytes"},
      {"JPEG segments", jpeg, ftJPEG, 0, [](TImageLimits& l, int64_t n) { l.MaxMetadataBytes = n; }, kept,
       "metadata too large: " + std::to_string(kept) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // At the limit the file loads; one below, the reader refuses with the expected reason.
      const TScopedImageLimits at(With([&](TImageLimits& l) { c.set(l, c.needed); }));
      const Outcome o = Load(c.bytes, c.type, c.image_index);
      EXPECT_TRUE(o.loaded) << o.reason;
    }
    {
      const TScopedImageLimits below(With([&](TImageLimits& l) { c.set(l, c.needed - 1); }));
      const Outcome o = Load(c.bytes, c.type, c.image_index);
      EXPECT_FALSE(o.loaded);
      EXPECT_EQ(o.reason, c.refusal);
    }
  }
}

}  // namespace
}  // namespace tessaly
