// Tessaly tests: the wireless bitmap reader and writer, with netpbm's
// converters as the other side.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/wbmp/wbmp.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing;

// The stream lives only for the load, so callers inspect Aborted and AbortReason on the returned
// object after the bytes have been consumed.
std::unique_ptr<TImageIO> LoadWbmp(const std::vector<uint8_t>& data) {
  auto io = std::make_unique<TImageIO>();
  TBufferStream stream(data.data(), static_cast<int64_t>(data.size()));
  io->LoadStreamWBMP(stream);
  return io;
}

std::vector<uint8_t> SaveWbmp(TImageIO& io) {
  TMemoryStream out;
  io.SaveStreamWBMP(out);
  return out.Bytes();
}

// A 1-bit test card: white where (x * 7 + y * 3) % 5 < 2.
bool CardBit(int32_t x, int32_t y) { return (x * 7 + y * 3) % 5 < 2; }

// A failed ASSERT here returns only from FillCard, not from the calling test, so callers go on
// with whatever the bitmap holds.
void FillCard(TImBitmap& bitmap, int32_t width, int32_t height) {
  ASSERT_TRUE(bitmap.Allocate(width, height, im1g));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap.SetPixelBit(x, y, CardBit(x, y));
}

TEST(WbmpWrite, Width200IsTwoBytesAndReadsBack) {
  TImageIO io;
  FillCard(*io.Bitmap(), 200, 3);
  const std::vector<uint8_t> out = SaveWbmp(io);
  ASSERT_FALSE(io.Aborted);
  // A 5-byte header, then 3 rows of 200 bits, which is 25 bytes each.
  ASSERT_EQ(out.size(), 5u + 3 * 25);
  // Type 0 and fixed header 0, then width 200 as a multi-byte integer: 200 = 1 * 128 + 72, so the
  // bytes are 0x81 (continuation bit plus 1) and 0x48 (72); the height 3 fits in one byte.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), (std::vector<uint8_t>{0, 0, 0x81, 0x48, 3}));
  auto back = LoadWbmp(out);
  ASSERT_FALSE(back->Aborted) << back->AbortReason;
  ASSERT_EQ(back->Bitmap()->Width(), 200);
  EXPECT_EQ(back->IOParams.Width, 200);
  EXPECT_EQ(back->IOParams.BitsPerSample, 1);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(back->Bitmap()->PixelBit(x, y), CardBit(x, y));
}

TEST(WbmpWrite, LargeImagesAreScaledDownKeepingTheWholePicture) {
  TImageIO io;
  // Left half black, right half white; a crop to 255 columns would lose the
  // proportion of white.
  ASSERT_TRUE(io.Bitmap()->Allocate(300, 100, im1g));
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 300; ++x) io.Bitmap()->SetPixelBit(x, y, x >= 150);
  const std::vector<uint8_t> out = SaveWbmp(io);
  EXPECT_EQ(io.Bitmap()->Width(), 300);  // the photo itself is not changed
  auto back = LoadWbmp(out);
  ASSERT_FALSE(back->Aborted);
  // Fitting 300 x 100 into 255 gives a factor of 0.85, so the height becomes 85.
  ASSERT_EQ(back->Bitmap()->Width(), 255);
  ASSERT_EQ(back->Bitmap()->Height(), 85);
  // Column 126 maps back to about 148.2, which is left of the edge at 150; column 128 maps to
  // about 150.6, which is right of it.
  EXPECT_FALSE(back->Bitmap()->PixelBit(126, 40));
  EXPECT_TRUE(back->Bitmap()->PixelBit(128, 40));
  EXPECT_TRUE(back->Bitmap()->PixelBit(254, 84));

  TImageIO tall;
  // A 24-bit source checks that colour input is reduced to one bit on save; the factor 255 / 1000
  // makes the width 2.55, which ends up as 2.
  ASSERT_TRUE(tall.Bitmap()->Allocate(10, 1000, im24RGB));
  tall.Bitmap()->Fill(static_cast<double>(clWhite));
  auto tall_back = LoadWbmp(SaveWbmp(tall));
  EXPECT_EQ(tall_back->Bitmap()->Width(), 2);
  EXPECT_EQ(tall_back->Bitmap()->Height(), 255);
  EXPECT_TRUE(tall_back->Bitmap()->PixelBit(1, 254));
}

TEST(WbmpRead, RefusedWithAReason) {
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {{1, 0, 8, 1, 0}, "not a wireless bitmap"},
      {{0, 0x80, 0x01, 8, 1, 0}, "not a wireless bitmap"},
      {{0, 0, 0, 1}, "bad width or height"},
      {{0, 0, 8}, "truncated header"},
      {{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1}, "not a wireless bitmap"},
      {{0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0}, "image too large: 268435455 x 268435455"},
      {{0, 0, 0x81, 0x80, 0x00, 0x81, 0x80, 0x00, 0}, "truncated image data"},  // 16384 x 16384
      {{0, 0, 16, 2, 0xFF, 0xFF, 0xFF}, "truncated image data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto io = LoadWbmp(c.file);
    EXPECT_TRUE(io->Aborted);
    EXPECT_EQ(io->AbortReason, c.reason);
  }
  // A fixed seed makes the run repeatable. Each file starts with a valid type and header, then 0
  // to 23 random bytes. Only a return without a crash is required, so the result is not checked.
  std::mt19937 random(16);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> file = {0, 0};
    const int extra = static_cast<int>(random() % 24);
    for (int k = 0; k < extra; ++k) file.push_back(static_cast<uint8_t>(random()));
    LoadWbmp(file);
  }
}

TEST(WbmpRead, ProbeStopsBeforePixels) {
  // Width 9 needs 2 bytes per row. Row 0 is FF 80, so pixels 0 to 8 are set, including x = 8 in
  // the high bit of the second byte; row 1 is all clear.
  const std::vector<uint8_t> file = {0, 0, 9, 2, 0xFF, 0x80, 0x00, 0x00};
  TImageIO io;
  TBufferStream stream(file.data(), static_cast<int64_t>(file.size()));
  io.ParamsFromStream(stream, ftWBMP);
  EXPECT_FALSE(io.Aborted);
  EXPECT_EQ(io.IOParams.Width, 9);
  EXPECT_EQ(io.IOParams.Height, 2);
  // The probe fills IOParams but must not decode into the bitmap.
  EXPECT_TRUE(io.Bitmap()->IsEmpty());
  auto full = LoadWbmp(file);
  ASSERT_FALSE(full->Aborted);
  EXPECT_TRUE(full->Bitmap()->PixelBit(8, 0));
  EXPECT_FALSE(full->Bitmap()->PixelBit(7, 1));
}

TEST(WbmpPeers, NetpbmReadsOursAndWeReadTheirs) {
  for (const char* program : {"pbmtowbmp", "wbmptopbm", "pnmtoplainpnm"})
    ASSERT_TRUE(HaveProgram(program)) << program << " is missing: scripts/deps.sh installs it";
  TempDir dir;
  // Theirs: a plain bitmap of the card, converted by netpbm.
  const int32_t w = 19, h = 6;
  std::string plain = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (int32_t y = 0; y < h; ++y) {
    // Plain PBM uses 1 for black while the card's true bit means white, so true is written as "0".
    for (int32_t x = 0; x < w; ++x) plain += CardBit(x, y) ? "0 " : "1 ";
    plain += "\n";
  }
  WriteFileBytes(dir.File("card.pbm"), std::vector<uint8_t>(plain.begin(), plain.end()));
  ASSERT_EQ(RunCommand("pbmtowbmp " + dir.File("card.pbm") + " > " + dir.File("theirs.wbmp")), 0);
  TImageIO theirs;
  theirs.LoadFile(dir.File("theirs.wbmp"));
  ASSERT_FALSE(theirs.Aborted) << theirs.AbortReason;
  ASSERT_EQ(theirs.Bitmap()->Width(), w);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(theirs.Bitmap()->PixelBit(x, y), CardBit(x, y)) << x << "," << y;

  // Ours, read by netpbm and rendered as plain text.
  TImageIO ours;
  FillCard(*ours.Bitmap(), w, h);
  ours.SaveFile(dir.File("ours.wbmp"));
  ASSERT_FALSE(ours.Aborted);
  ASSERT_EQ(RunCommand("wbmptopbm " + dir.File("ours.wbmp") + " | pnmtoplainpnm > " + dir.File("ours.txt")), 0);
  const std::vector<uint8_t> text = ReadFileBytes(dir.File("ours.txt"));
  std::string digits;
  size_t newlines = 0;
  for (uint8_t c : text) {
    // Digits are counted only after the second newline, which skips the "P1" line and the size
    // line so the 1s and 9s in the width are not taken as pixels.
    if (newlines >= 2 && (c == '0' || c == '1')) digits.push_back(static_cast<char>(c));
    if (c == '\n') ++newlines;
  }
  // Each pixel must give exactly one digit; any extra or missing output changes the count.
  ASSERT_EQ(digits.size(), static_cast<size_t>(w * h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) ASSERT_EQ(digits[y * w + x] == '0', CardBit(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace tessaly
