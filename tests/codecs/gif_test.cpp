// Tessaly tests: the GIF reader, frame composition, writer and LZW coder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_internal.h"
#include "codecs/gif_test_util.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "raster/quantizer.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing_gif::GifBuilder;
using testing_gif::PackCodes;
using testing_gif::Rgb;
using testing_gif::ToTRGB;

// Four-entry table used as the 2-bit global or local table in most tests: index 0 is red, 1 green,
// 2 blue and 3 white. Expectations are written as kFour[i], so they follow the entries if these
// change.
const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Each value is masked to the low `bits` bits, so it always fits a table of 2^bits entries. With
// `runs`, a new value is drawn only when rng() % 8 == 0, which gives repeated stretches that LZW
// shortens. The first stretch stays 0 until the first draw. The same seed always gives the same
// sequence, so a failing case can be replayed.
std::vector<uint8_t> RandomIndices(size_t count, int bits, uint32_t seed, bool runs = false) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(count);
  uint8_t current = 0;
  for (size_t i = 0; i < count; ++i) {
    // With `runs` false, the `||` skips the `% 8` draw, so each pixel costs exactly one generator
    // call.
    if (!runs || rng() % 8 == 0) current = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
    v[i] = current;
  }
  return v;
}

/// Loads bytes through the I/O object as a GIF stream.
struct Loaded {
  TImageIO io;
  // Copies the bytes into a memory stream and rewinds it to 0 before the load, because the load
  // must read the stream from the start. `native` goes to SetNativePixelFormat, which lets a
  // palette file stay im8p (see PixelFormatFollowsTheTable). The return value is the frame count
  // the reader stored in the parameters.
  int Load(const std::vector<uint8_t>& bytes, int index = 0, bool native = false) {
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    io.IOParams.SetImageIndex(index);
    io.SetNativePixelFormat(native);
    io.LoadStreamGIF(stream);
    return io.IOParams.ImageCount;
  }
  TImBitmap& B() { return *io.Bitmap(); }
  TRGB At(int x, int y) { return B().PixelAsRGB(x, y); }
  // Reports 255 when there is no alpha channel, so a check for an opaque pixel passes whether or
  // not the load made a channel.
  int Alpha(int x, int y) { return B().HasAlphaChannel() ? B().AlphaChannel()->PixelByte(x, y) : 255; }
};

/// Decodes image data with the LZW decoder; false when it fails.
bool Decode(const std::vector<uint8_t>& data, int width, int height, std::vector<uint8_t>& out,
            bool interlaced = false, int64_t* end = nullptr) {
  // The output is zero-filled first, so pixels the decoder never reaches read back as index 0. The
  // "data ends without an end code" and "end right after a clear" cases depend on this. `end`
  // receives the stream position after the call: the whole data on success, 0 when the decoder
  // fails and puts the stream back. The decoder takes height before width.
  TMemoryStream s;
  s.Write(data.data(), static_cast<int64_t>(data.size()));
  s.SetPosition(0);
  out.assign(static_cast<size_t>(width) * height, 0);
  const bool ok = GifLzwDecode(s, height, width, out.data(), interlaced);
  if (end != nullptr) *end = s.Position();
  return ok;
}

// ---- LZW

TEST(GifLzw, RoundTripsEveryDepthSizeAndRowOrder) {
  struct Case {
    int width, height, bits;
    bool runs;
  };
  // 300 x 200 of random 8-bit indices fills the 4096-code table many times.
  const Case cases[] = {{1, 1, 1, false}, {7, 3, 1, false},   {13, 4, 2, false},  {100, 37, 4, true},
                        {64, 64, 5, false}, {300, 200, 8, false}, {300, 200, 8, true}, {1000, 9, 3, true}};
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      // The seed depends on width and depth, so most cases get different data. Both 300 x 200 x 8
      // cases share seed 9308 and differ only in `runs`.
      const std::vector<uint8_t> in = RandomIndices(static_cast<size_t>(c.width) * c.height, c.bits, c.width * 31 + c.bits, c.runs);
      TMemoryStream s;
      // The encoder takes height, then width, then the depth of the indices.
      ASSERT_TRUE(GifLzwEncode(s, c.height, c.width, c.bits, in.data(), interlaced));
      const std::vector<uint8_t>& bytes = s.Bytes();
      // The first byte is the minimum code size, and it is never below 2. For example, 1-bit data
      // is written with code size 2, as DepthTableAndCodeSize also expects.
      EXPECT_EQ(bytes[0], std::max(c.bits, 2));
      // Sub-blocks of 254 bytes, a shorter last one, then the zero block.
      size_t at = 1;
      // Walks the sub-blocks. A length byte n is followed by n data bytes. A block that is
      // followed by another must hold 254 bytes, and a zero length byte ends the walk.
      while (bytes[at] != 0) {
        const size_t n = bytes[at];
        at += n + 1;
        if (bytes[at] != 0) {
          EXPECT_EQ(n, 254u);
        }
      }
      // The zero terminator must be the last byte the encoder wrote.
      EXPECT_EQ(at + 1, bytes.size());
      std::vector<uint8_t> out;
      int64_t end = 0;
      ASSERT_TRUE(Decode(bytes, c.width, c.height, out, interlaced, &end)) << c.width << "x" << c.height;
      EXPECT_EQ(out, in) << c.width << "x" << c.height << " bits " << c.bits << " interlaced " << interlaced;
      // The decoder must consume exactly what the encoder wrote, terminator included. This leaves
      // the stream at the next block of a file.
      EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
    }
  }
}

// The frame is encoded as interlaced and decoded as plain rows, so `stored` holds the rows in
// coded order. Because each row holds its own number, that order can be read off. For height 9 the
// expected order is 0, 8, 4, 2, 6, 1, 3, 5, 7.
TEST(GifLzw, InterlacedRowsComeInFourPasses) {
  // Each row holds its own number; the coded order is read back as a plain frame.
  for (int height : {1, 2, 3, 4, 5, 8, 9, 17}) {
    std::vector<uint8_t> in;
    // Each row is 3 pixels wide and holds its own number. Height at most 17 keeps every number
    // inside the 8-bit indices.
    for (int y = 0; y < height; ++y) in.insert(in.end(), 3, static_cast<uint8_t>(y));
    TMemoryStream s;
    ASSERT_TRUE(GifLzwEncode(s, height, 3, 8, in.data(), true));
    std::vector<uint8_t> stored;
    ASSERT_TRUE(Decode(s.Bytes(), 3, height, stored, false));
    std::vector<int> order;
    for (int y = 0; y < height; ++y) order.push_back(stored[3 * y]);
    std::vector<int> expected;
    for (int y = 0; y < height; y += 8) expected.push_back(y);
    for (int y = 4; y < height; y += 8) expected.push_back(y);
    for (int y = 2; y < height; y += 4) expected.push_back(y);
    for (int y = 1; y < height; y += 2) expected.push_back(y);
    EXPECT_EQ(order, expected) << height;
  }
}

TEST(GifLzw, CodeSizeOutsideTwoToNineFailsAndPutsTheStreamBack) {
  for (int size : {0, 1, 10, 12}) {
    // The codes are clear (4), pixel 1 and end (5). data[0] is the code size byte, which the loop
    // then overwrites with each rejected size.
    std::vector<uint8_t> data = PackCodes(2, {4, 1, 5});
    data[0] = static_cast<uint8_t>(size);
    std::vector<uint8_t> out;
    int64_t end = -1;
    EXPECT_FALSE(Decode(data, 1, 1, out, false, &end)) << size;
    // A rejected code size must leave the stream where the decoder found it.
    EXPECT_EQ(end, 0) << size;
  }
  std::vector<uint8_t> out;
  // Code size 9 is the largest accepted. Its clear code is 512 and its end code 513, so the single
  // pixel decodes as 7.
  EXPECT_TRUE(Decode(PackCodes(9, {512, 7, 513}), 1, 1, out));
  EXPECT_EQ(out[0], 7);
}

TEST(GifLzw, DamagedCodeSequences) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    bool ok;
    std::vector<uint8_t> pixels;  // the first pixels of a 6 x 1 frame
  };
  // Code size 2: clear 4, end 5, first free 6.
  const Case cases[] = {
      {"plain", {4, 1, 2, 6, 5}, true, {1, 2, 1, 2, 0, 0}},
      {"code equal to the free slot repeats the previous string", {4, 3, 6, 7, 5}, true, {3, 3, 3, 3, 3, 3}},
      {"code beyond the free slot", {4, 1, 7, 5}, false, {}},
      {"first code beyond the table counts as 0", {4, 6, 1, 5}, true, {0, 1, 0, 0, 0, 0}},
      {"no clear at the start", {2, 1, 5}, true, {2, 1, 0, 0, 0, 0}},
      {"clear codes in a row are skipped", {4, 4, 4, 3, 5}, true, {3, 0, 0, 0, 0, 0}},
      {"end right after a clear with data behind it", {4, 5, 1, 1, 1, 1, 1, 1, 1}, false, {}},
      {"end right after a clear at the end of the data", {4, 5}, true, {0, 0, 0, 0, 0, 0}},
      {"data ends without an end code", {4, 2, 2}, true, {2, 2, 0, 0, 0, 0}},
      {"pixels beyond the frame are dropped", {4, 1, 6, 7, 8, 5}, true, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    int64_t end = -1;
    const std::vector<uint8_t> data = PackCodes(2, c.codes);
    // Each case is a 6 x 1 frame packed at code size 2. Any pixels beyond the sixth are not
    // compared because the buffer holds only six.
    EXPECT_EQ(Decode(data, 6, 1, out, false, &end), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, c.pixels) << c.name;
      EXPECT_EQ(end, static_cast<int64_t>(data.size())) << c.name;
    } else {
      // When decoding fails, the stream must be back at the start.
      EXPECT_EQ(end, 0) << c.name;
    }
  }
}

TEST(GifLzw, FullTableWithoutClearGoesOnWithTheTableAsItIs) {
  // Code size 8: 3838 codes fill slots 258..4095. Every code after the first
  // repeats the previous string plus one pixel (the free slot), so the strings
  // grow 1, 2, 3, ... Then codes go on without a clear (a deferred clear):
  // they name strings of the full table, as other decoders take them.
  std::vector<int> codes = {256, 9};
  // Slots 258..4095 are 3838 codes. Code k gives a string of k - 256 pixels: slot 258 is "9 9" and
  // slot 4095 is 3839 nines. With the leading 9, that adds up to 1 + 2 + ... + 3839 pixels.
  for (int slot = 258; slot < 4096; ++slot) codes.push_back(slot);
  // After slot 4095 the table is full, so 7 adds no entry. 258 still names "9 9", the clear resets
  // the table, 5 is one pixel and 257 ends the data.
  codes.insert(codes.end(), {7, 258, 256, 5, 257});
  // 3839 * 3840 / 2 = 7,370,880 pixels of 9 before the code 7.
  const int64_t long_run = int64_t{3839} * 3840 / 2;
  const int width = 1000;
  // Room for the long run, the four pixels after it and one pixel that must stay 0, rounded up to
  // whole 1000-pixel rows: 7,370,885 pixels need 7371 rows, and the extra row makes 7372.
  const int height = static_cast<int>((long_run + 4 + 1 + width - 1) / width) + 1;
  std::vector<uint8_t> out;
  ASSERT_TRUE(Decode(PackCodes(8, codes), width, height, out));
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[long_run - 1], 9);
  // 7, then slot 258 (9 9), then after the clear 5.
  EXPECT_EQ(out[long_run], 7);
  EXPECT_EQ(out[long_run + 1], 9);
  EXPECT_EQ(out[long_run + 2], 9);
  EXPECT_EQ(out[long_run + 3], 5);
  // After the end code nothing is written, so the zero-filled buffer shows through.
  EXPECT_EQ(out[long_run + 4], 0);
}

TEST(GifLzw, EncoderClearsAFullTableAndKeepsTwelveBits) {
  // Random 8-bit pixels use up the table every few thousand pixels; the
  // clear codes must come where a decoder expects them.
  const std::vector<uint8_t> in = RandomIndices(20000, 8, 99);
  TMemoryStream s;
  ASSERT_TRUE(GifLzwEncode(s, 1, 20000, 8, in.data(), false));
  std::vector<uint8_t> out;
  ASSERT_TRUE(Decode(s.Bytes(), 20000, 1, out));
  EXPECT_EQ(out, in);
}

// ---- reader

TEST(GifReader, PixelFormatFollowsTheTable) {
  struct Case {
    const char* name;
    std::vector<Rgb> table;
    bool native;
    TImPixelLayout format;
  };
  const Case cases[] = {
      {"black and white", {{0, 0, 0}, {255, 255, 255}}, false, im1g},
      {"black and white kept native", {{0, 0, 0}, {255, 255, 255}}, true, im1g},
      {"white and black", {{255, 255, 255}, {0, 0, 0}}, false, im24RGB},
      {"white and black native", {{255, 255, 255}, {0, 0, 0}}, true, im8p},
      {"four colours", kFour, false, im24RGB},
      {"four colours native", kFour, true, im8p},
  };
  for (const Case& c : cases) {
    // A two-entry table is read with 1-bit depth, and four entries with 2 bits. The expected
    // ColorMapCount is 1 << bits, so it matches the table size here.
    const int bits = c.table.size() == 2 ? 1 : 2;
    // Index table.size() - 1 puts the last table entry in the frame as well.
    const std::vector<uint8_t> idx = {0, 1, 1, 0, static_cast<uint8_t>(c.table.size() - 1), 0};
    Loaded l;
    l.Load(GifBuilder().Screen(3, 2, c.table).Image(0, 0, 3, 2, idx, bits).Trailer().Bytes(), 0, c.native);
    ASSERT_FALSE(l.io.Aborted) << c.name;
    EXPECT_EQ(l.B().PixelFormat(), c.format) << c.name;
    EXPECT_EQ(l.io.IOParams.BitsPerSample, bits) << c.name;
    EXPECT_EQ(l.io.IOParams.ColorMapCount, 1 << bits) << c.name;
    // In every layout, each pixel must show the table colour of its index.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.At(i % 3, i / 3), ToTRGB(c.table[idx[i]])) << c.name << " " << i;
    if (c.format == im8p) {
      // In im8p the indices are kept as they are: pixel (1, 0) was coded as index 1.
      EXPECT_EQ(l.B().PaletteUsed(), 1 << bits);
      EXPECT_EQ(l.B().PixelByte(1, 0), 1);
    }
  }
}

TEST(GifReader, ParametersOfTheWantedFrame) {
  const std::vector<Rgb> local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // The screen has background index 2 and aspect byte 49. Frame 0 has control (disposal 1,
  // transparent index 3, delay 10). Frame 1 is 3 x 1 at (5, 6) with a local table and interlacing,
  // and its control has disposal 3, transparent index 1 and delay 250.
  const std::vector<uint8_t> bytes = GifBuilder()
                                         .Screen(40, 30, kFour, 2, 49, "GIF89a")
                                         .Comment({"first", "second"})
                                         .Application()
                                         .Control(1, true, 3, 10)
                                         .Image(0, 0, 2, 2, {0, 1, 2, 3}, 2)
                                         .Control(3, true, 1, 250)
                                         .Byte(0x00)  // a stray byte between blocks
                                         .Image(5, 6, 3, 1, {1, 2, 1}, 2, local, true)
                                         .Comment({"third"})
                                         .Trailer()
                                         .Bytes();
  TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TIOParamsVals params;
  params.SetImageIndex(1);
  TImBitmap bitmap;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  std::vector<int> reports;
  progress.OnProgress = [&](TImageIO*, int p) { reports.push_back(p); };
  int frames = 0;
  std::unique_ptr<TImMask> alpha;
  // Index 1 is requested, so the parameters must describe frame 1. The sixth argument is false
  // here, so pixels are read; the second call passes true and reads none.
  ReadGifStream(stream, bitmap, frames, false, alpha, false, progress, params);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(params.ImageCount, 2);
  EXPECT_EQ(params.GifImageCount, 2);
  // Progress is reported at 0, 30, 70 and 100.
  EXPECT_EQ(reports, (std::vector<int>{0, 30, 70, 100}));
  EXPECT_EQ(params.GifVersion, "GIF89a");
  EXPECT_EQ(params.GifScreenWidth, 40);
  EXPECT_EQ(params.GifScreenHeight, 30);
  EXPECT_EQ(params.GifAspectRatio, 49);
  EXPECT_EQ(params.GifBackground, ToTRGB(kFour[2]));
  EXPECT_EQ(params.GifXPos, 5);
  EXPECT_EQ(params.GifYPos, 6);
  EXPECT_EQ(params.Width, 3);
  EXPECT_EQ(params.OriginalHeight, 1);
  EXPECT_EQ(params.GifDelayTime, 250);
  EXPECT_EQ(params.GifDisposal, 3);
  EXPECT_TRUE(params.GifTransparent);
  EXPECT_EQ(params.GifTransparentColor, ToTRGB(local[1]));  // the local table's entry
  EXPECT_TRUE(params.GifInterlaced);
  // "third" comes after the wanted frame, so the reader goes on to the trailer and collects
  // comments in file order.
  EXPECT_EQ(params.GifComments, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(params.ColorMapCount, 4);
  EXPECT_EQ(params.ColorMap[2], ToTRGB(local[2]));
  EXPECT_EQ(params.DpiX, 300);
  EXPECT_EQ(params.SamplesPerPixel, 1);
  ASSERT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelRGB(1, 0), ToTRGB(local[2]));
  ASSERT_NE(alpha, nullptr);
  // Pixel 0 has index 1, which is the transparent index, and pixel 1 has index 2.
  EXPECT_EQ(alpha->GetPixel(0, 0), 0);
  EXPECT_EQ(alpha->GetPixel(1, 0), 255);

  // Without a graphic control before it, the frame has none of its fields;
  // parameters only reads no pixels.
  stream.SetPosition(0);
  params.SetImageIndex(0);
  // The comment list is emptied, so this second pass starts from nothing.
  params.GifComments.clear();
  TImBitmap untouched;
  ReadGifStream(stream, untouched, frames, false, alpha, true, progress, params);
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(untouched.IsEmpty());
  // Disposal 1 and width 2 come from frame 0's own control and descriptor. The frame count still
  // covers the whole file.
  EXPECT_EQ(params.GifDisposal, 1);
  EXPECT_EQ(params.Width, 2);
  EXPECT_EQ(frames, 2);
}

TEST(GifReader, InterlacedFrameLoadsWithRowsInPlace) {
  std::vector<uint8_t> idx;
  // Eleven rows, each filled with y % 4, so a row landing in the wrong place shows a different
  // colour.
  for (int y = 0; y < 11; ++y) idx.insert(idx.end(), 4, static_cast<uint8_t>(y % 4));
  Loaded l;
  l.Load(GifBuilder().Screen(4, 11, kFour).Image(0, 0, 4, 11, idx, 2, {}, true).Trailer().Bytes());
  ASSERT_FALSE(l.io.Aborted);
  EXPECT_TRUE(l.io.IOParams.GifInterlaced);
  for (int y = 0; y < 11; ++y) EXPECT_EQ(l.At(2, y), ToTRGB(kFour[y % 4])) << y;
}

TEST(GifReader, TransparencyBecomesTheAlphaChannel) {
  Loaded l;
  // Transparent index 2 is used by pixels (1, 0) and (0, 1), so exactly those two get alpha 0.
  l.Load(GifBuilder().Screen(2, 2, kFour).Control(0, true, 2).Image(0, 0, 2, 2, {0, 2, 2, 1}, 2).Trailer().Bytes());
  ASSERT_FALSE(l.io.Aborted);
  ASSERT_TRUE(l.B().HasAlphaChannel());
  EXPECT_EQ(l.Alpha(0, 0), 255);
  EXPECT_EQ(l.Alpha(1, 0), 0);
  EXPECT_EQ(l.Alpha(0, 1), 0);
  EXPECT_EQ(l.Alpha(1, 1), 255);
  // The I/O object's background is the transparent colour.
  EXPECT_EQ(l.io.Background(), RGBToColor(ToTRGB(kFour[2])));

  // A transparent index that no pixel uses gives no alpha channel.
  Loaded none;
  // Index 3 is declared transparent but no pixel uses it.
  none.Load(GifBuilder().Screen(2, 1, kFour).Control(0, true, 3).Image(0, 0, 2, 1, {0, 1}, 2).Trailer().Bytes());
  EXPECT_FALSE(none.B().HasAlphaChannel());
  EXPECT_EQ(none.io.Background(), RGBToColor(ToTRGB(kFour[3])));
  Loaded opaque;
  // With no graphic control, the background comes from the screen's background index 1.
  opaque.Load(GifBuilder().Screen(2, 1, kFour, 1).Image(0, 0, 2, 1, {0, 1}, 2).Trailer().Bytes());
  EXPECT_EQ(opaque.io.Background(), RGBToColor(ToTRGB(kFour[1])));
}

TEST(GifReader, ShortTablesMissingDataAndStrayIndices) {
  // A two-entry table under code size 3: indices 2..7 have no entry and take
  // entry 0; a transparent index beyond the table still marks its pixels.
  const std::vector<Rgb> two = {{10, 20, 30}, {40, 50, 60}};
  Loaded l;
  // Code size 3 with a two-entry table: index 5 has no entry and shows entry 0, and index 6 is the
  // transparent index.
  l.Load(GifBuilder().Screen(4, 1, two).Control(0, true, 6).Image(0, 0, 4, 1, {1, 5, 6, 0}, 3).Trailer().Bytes());
  ASSERT_FALSE(l.io.Aborted);
  EXPECT_EQ(l.At(0, 0), ToTRGB(two[1]));
  EXPECT_EQ(l.At(1, 0), ToTRGB(two[0]));
  EXPECT_EQ(l.Alpha(2, 0), 0);
  EXPECT_EQ(l.Alpha(1, 0), 255);

  // Data that stops early leaves the rest at index 0.
  Loaded partial;
  // The codes are clear, 3, 3, end: two pixels, then the other six stay index 0.
  partial.Load(GifBuilder().Screen(4, 2, kFour).ImageRaw(0, 0, 4, 2, PackCodes(2, {4, 3, 3, 5})).Trailer().Bytes());
  ASSERT_FALSE(partial.io.Aborted);
  EXPECT_EQ(partial.At(1, 0), ToTRGB(kFour[3]));
  EXPECT_EQ(partial.At(2, 0), ToTRGB(kFour[0]));
  EXPECT_EQ(partial.At(3, 1), ToTRGB(kFour[0]));

  // No colour table at all: every index shows black.
  Loaded grey;
  // The screen is given no table, yet ColorMapCount still reports the 2-bit depth of 4 entries.
  grey.Load(GifBuilder().Screen(2, 1, {}, 0, 0, "GIF87a", 1).Image(0, 0, 2, 1, {0, 3}, 2).Trailer().Bytes());
  ASSERT_FALSE(grey.io.Aborted);
  EXPECT_EQ(grey.At(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(grey.At(1, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(grey.io.IOParams.ColorMapCount, 4);
  EXPECT_EQ(grey.io.IOParams.GifVersion, "GIF87a");
}

TEST(GifReader, FailuresAndTheirReasons) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool aborted;
    const char* reason;
  };
  std::vector<uint8_t> bad_size = GifBuilder().Screen(2, 1, kFour).ImageRaw(0, 0, 2, 1, PackCodes(2, {4, 1, 1, 5})).Trailer().Bytes();
  // Offset 35 is the code size byte: 13 bytes of header and screen, 12 for the 4-entry table and
  // 10 for the image descriptor.
  bad_size[13 + 12 + 10] = 10;  // the code size byte
  std::vector<uint8_t> one = bad_size;
  one[13 + 12 + 10] = 1;
  // "truncated data" stops inside the image data and has no trailer, yet it must load without
  // aborting and with an empty reason.
  const Case cases[] = {
      {"not a GIF", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0}, true, "not a GIF file"},
      {"short header", {'G', 'I', 'F', '8', '9'}, true, "truncated GIF header"},
      {"code size 10", bad_size, true, "corrupt image data in frame 0"},
      {"code size 1", one, true, "corrupt image data in frame 0"},
      {"header only", GifBuilder().Screen(2, 1, kFour).Bytes(), true, "no image in the file"},
      {"trailer only", GifBuilder().Screen(2, 1, kFour).Trailer().Bytes(), true, "no image in the file"},
      {"huge frame, little data", GifBuilder().Screen(2, 1, kFour).ImageRaw(0, 0, 30000, 30000, PackCodes(2, {4, 1, 5})).Trailer().Bytes(),
       true, "image too large for its data (30000 x 30000)"},
      {"huge screen, two tiny frames",
       GifBuilder().Screen(30000, 20000, kFour).Image(0, 0, 1, 1, {1}, 2).Image(0, 0, 1, 1, {2}, 2).Trailer().Bytes(), true,
       "image too large for its data (30000 x 20000)"},
      {"truncated data", GifBuilder().Screen(2, 1, kFour).ImageRaw(0, 0, 2, 1, {2, 9, 0x0C}).Bytes(), false, ""},
  };
  for (const Case& c : cases) {
    Loaded l;
    l.Load(c.bytes);
    EXPECT_EQ(l.io.Aborted, c.aborted) << c.name;
    EXPECT_EQ(l.io.AbortReason, c.reason) << c.name;
  }
}

TEST(GifReader, FuzzFindingsEndCleanly) {
  // A screen of 54571 x 2773 and frames up to 64265 pixels wide in 83 bytes.
  Loaded l;
  // Index 2 is asked for. The file is expected to abort with a reason that starts with the "too
  // large" text.
  l.Load(testing::ReadFileBytes(testing::DataFile("gif/huge-screen-few-bytes.gif")), 2);
  EXPECT_TRUE(l.io.Aborted);
  EXPECT_EQ(l.io.AbortReason.rfind("image too large for its data", 0), 0u) << l.io.AbortReason;
}

TEST(GifReader, ZeroSizedWantedFrameEndsTheWalk) {
  const std::vector<uint8_t> bytes =
      GifBuilder().Screen(4, 4, kFour).ImageRaw(0, 0, 0, 3, PackCodes(2, {4, 5})).Image(0, 0, 1, 1, {1}, 2).Trailer().Bytes();
  TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TIOParamsVals params;
  TImBitmap bitmap(3, 3, im24RGB);
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  int frames = -1;
  std::unique_ptr<TImMask> alpha;
  ReadGifStream(stream, bitmap, frames, false, alpha, false, progress, params);
  EXPECT_FALSE(aborted);
  // The walk stops at the empty frame. The count is 0 and the later frame is not counted.
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(bitmap.Width(), 3);  // left as it was
  // A load of such a file has no picture to give: it fails.
  Loaded l;
  l.Load(bytes);
  EXPECT_TRUE(l.io.Aborted);
}

// Each prefix of a valid two-frame file, and 2000 damaged copies, are loaded only to show the
// reader returns. The results are not checked. Index n % 3 also asks for frame 2, which does not
// exist.
TEST(GifReader, EveryPrefixAndRandomBytesEndCleanly) {
  std::vector<uint8_t> idx = RandomIndices(40 * 30, 4, 5, true);
  const std::vector<Rgb> sixteen(16, Rgb{1, 2, 3});
  const std::vector<uint8_t> bytes = GifBuilder()
                                         .Screen(50, 40, sixteen)
                                         .Comment({"c"})
                                         .Control(2, true, 3)
                                         .Image(3, 4, 40, 30, idx, 4, {}, true)
                                         .Control(2, false)
                                         .Image(0, 0, 40, 30, idx, 4, sixteen)
                                         .Trailer()
                                         .Bytes();
  for (size_t n = 0; n <= bytes.size(); ++n) {
    Loaded l;
    l.Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)), static_cast<int>(n % 3));
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> noise = bytes;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int f = 0; f < flips; ++f) noise[rng() % noise.size()] = static_cast<uint8_t>(rng());
    // Every fourth copy keeps only the 6-byte signature and randomizes the rest, including the
    // screen descriptor.
    if (i % 4 == 0) {
      for (size_t k = 6; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(rng());
    }
    Loaded l;
    // Even iterations also load in the native pixel format.
    l.Load(noise, static_cast<int>(rng() % 3), i % 2 == 0);
  }
}

TEST(GifReader, CountAndContentTest) {
  testing::TempDir dir;
  const std::vector<uint8_t> three = GifBuilder()
                                         .Screen(2, 2, kFour)
                                         .Image(0, 0, 1, 1, {1}, 2)
                                         .Comment({"x"})
                                         .Image(0, 0, 1, 1, {2}, 2, kFour)
                                         .Image(0, 0, 2, 2, {1, 1, 1, 1}, 2)
                                         .Bytes();  // no trailer
  testing::WriteFileBytes(dir.File("three.gif"), three);
  // Image descriptors are counted even though the file has no trailer and a comment sits between
  // them.
  EXPECT_EQ(CountGifImages(dir.File("three.gif")), 3);
  testing::WriteFileBytes(dir.File("other.gif"), {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(CountGifImages(dir.File("other.gif")), 0);
  EXPECT_EQ(CountGifImages(dir.File("missing.gif")), 0);

  TBufferStream exact13(three.data(), 13);
  // Exactly 13 bytes (signature and screen descriptor) is not enough to count as a GIF stream; 14
  // is.
  EXPECT_FALSE(IsGifStream(exact13));
  TBufferStream longer(three.data(), 14);
  EXPECT_TRUE(IsGifStream(longer));
  // The check must leave the stream at 0, so format detection and the reader that follow start at
  // the signature.
  EXPECT_EQ(longer.Position(), 0);
  EXPECT_EQ(DetectStreamFormat(longer), ftGIF);
}

// ---- composition

TEST(GifCompose, FrameZeroOfAnAnimationSitsOnTheScreen) {
  // For each disposal value, frame 0 of a two-frame animation is loaded. The picture must be the 6
  // x 5 screen with the 3 x 2 frame at (2, 1), and the rest background colour 1 with alpha 0.
  for (int disposal : {0, 1, 2, 3}) {
    Loaded l;
    const int count = l.Load(GifBuilder()
                                 .Screen(6, 5, kFour, 1)
                                 .Application()
                                 .Control(disposal, false)
                                 .Image(2, 1, 3, 2, {0, 0, 0, 2, 2, 2}, 2)
                                 .Control(disposal, false)
                                 .Image(0, 0, 6, 5, std::vector<uint8_t>(30, 3), 2)
                                 .Trailer()
                                 .Bytes());
    ASSERT_FALSE(l.io.Aborted) << disposal;
    EXPECT_EQ(count, 2);
    ASSERT_EQ(l.B().Width(), 6);
    ASSERT_EQ(l.B().Height(), 5);
    EXPECT_EQ(l.B().PixelFormat(), im24RGB);
    EXPECT_EQ(l.At(2, 1), ToTRGB(kFour[0])) << disposal;
    EXPECT_EQ(l.At(4, 2), ToTRGB(kFour[2])) << disposal;
    EXPECT_EQ(l.Alpha(3, 2), 255);
    // Outside the frame: the background colour, fully transparent.
    EXPECT_EQ(l.At(0, 0), ToTRGB(kFour[1]));
    EXPECT_EQ(l.Alpha(0, 0), 0);
    EXPECT_EQ(l.Alpha(5, 4), 0);
    // The composed picture reports position 0 and disposal 2, whatever disposal the file gives.
    EXPECT_EQ(l.io.IOParams.GifXPos, 0);
    EXPECT_EQ(l.io.IOParams.GifDisposal, 2);
    EXPECT_EQ(l.io.IOParams.ImageIndex, 0);
  }
}

TEST(GifCompose, LaterFramesFollowTheDisposalOfTheOneBefore) {
  // Frame 0 covers the left half in colour 0; frame 1 (transparent index 3)
  // paints one pixel in colour 2 at (3, 0).
  struct Case {
    int disposal;
    TRGB left;
    int left_alpha;
  };
  // Disposals 0 and 1 keep frame 0's colour 0 on the left. Disposals 2 and 3 return it to the
  // background colour (index 1) with alpha 0.
  const Case cases[] = {{0, ToTRGB(kFour[0]), 255}, {1, ToTRGB(kFour[0]), 255}, {2, ToTRGB(kFour[1]), 0}, {3, ToTRGB(kFour[1]), 0}};
  for (const Case& c : cases) {
    Loaded l;
    l.Load(GifBuilder()
               .Screen(4, 2, kFour, 1)
               .Control(c.disposal, false)
               .Image(0, 0, 2, 2, {0, 0, 0, 0}, 2)
               .Control(0, true, 3)
               .Image(2, 0, 2, 1, {3, 2}, 2)
               .Trailer()
               .Bytes(),
           1);
    ASSERT_FALSE(l.io.Aborted) << c.disposal;
    EXPECT_EQ(l.At(0, 0), c.left) << c.disposal;
    EXPECT_EQ(l.Alpha(0, 0), c.left_alpha) << c.disposal;
    EXPECT_EQ(l.At(3, 0), ToTRGB(kFour[2])) << c.disposal;
    EXPECT_EQ(l.Alpha(3, 0), 255);
    // Pixel (2, 0) has frame 1's transparent index, and frame 0 never covered it, so it stays
    // transparent under every disposal.
    EXPECT_EQ(l.Alpha(2, 0), 0);
    EXPECT_EQ(l.io.IOParams.ImageIndex, 1);
  }
}

TEST(GifCompose, FrameBeyondTheScreenIsCutAtTheCanvas) {
  Loaded l;
  // Two frames, so the screen becomes the canvas. Only pixel (3, 3) of the 3 x 3 frame at (3, 3)
  // falls inside the 4 x 4 screen.
  l.Load(GifBuilder()
             .Screen(4, 4, kFour)
             .Image(3, 3, 3, 3, std::vector<uint8_t>(9, 2), 2)
             .Image(0, 0, 1, 1, {1}, 2)
             .Trailer()
             .Bytes());
  ASSERT_FALSE(l.io.Aborted);
  EXPECT_EQ(l.B().Width(), 4);
  EXPECT_EQ(l.At(3, 3), ToTRGB(kFour[2]));
  EXPECT_EQ(l.Alpha(2, 2), 0);

  // A single frame is the picture, whatever the screen says.
  Loaded single;
  // The frame lies at (60, 70) on a 100 x 100 screen, yet the bitmap is just the 3 x 2 frame, with
  // no alpha channel.
  single.Load(GifBuilder().Screen(100, 100, kFour).Image(60, 70, 3, 2, std::vector<uint8_t>(6, 1), 2).Trailer().Bytes());
  EXPECT_EQ(single.B().Width(), 3);
  EXPECT_EQ(single.B().Height(), 2);
  EXPECT_FALSE(single.B().HasAlphaChannel());
}

TEST(GifCompose, CommentsOfEveryPassAreKeptOnce) {
  Loaded l;
  // Loading frame 1 composes frame 0 first, and the comment must still be listed only once.
  l.Load(GifBuilder().Screen(1, 1, kFour).Comment({"a"}).Image(0, 0, 1, 1, {1}, 2).Image(0, 0, 1, 1, {2}, 2).Trailer().Bytes(), 1);
  EXPECT_EQ(l.io.IOParams.GifComments, std::vector<std::string>{"a"});
}

// ---- writer

struct Written {
  TImageIO io;
  std::vector<uint8_t> bytes;
  // Writes into a memory stream and keeps a copy of its bytes for the byte checks.
  void Save() {
    TMemoryStream s;
    io.SaveStreamGIF(s);
    bytes = s.Bytes();
  }
};

// Each channel is cast to uint8_t, so values wrap. For example, x * 7 at x = 40 gives 280 and is
// stored as 24.
TImBitmap& Photo(TImageIO& io, int width, int height) {
  TImBitmap& b = *io.Bitmap();
  b.Allocate(width, height, im24RGB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * y)});
    }
  }
  return b;
}

TEST(GifWriter, PhotoAtEightBitsByteByByte) {
  Written w;
  Photo(w.io, 300, 2);
  w.io.IOParams.BitsPerSample = 8;
  w.Save();
  ASSERT_FALSE(w.io.Aborted);
  const std::vector<uint8_t>& b = w.bytes;
  // Lower bound: 13 bytes of header and screen, a 768-byte table, an 8-byte control, a 10-byte
  // descriptor, the code size byte and 4 bytes at the end.
  ASSERT_GT(b.size(), 13u + 768 + 8 + 10 + 1 + 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  // Width 300 is 0x012C little-endian, then height 2. Packed 0xF7 means a global table of 256
  // entries with colour resolution 7.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 11), (std::vector<uint8_t>{0x2C, 0x01, 0x02, 0x00, 0xF7}));
  EXPECT_EQ(b[12], 0);
  // The background and transparent index are both the entry nearest black.
  const uint8_t black = b[11];
  const uint8_t* entry = b.data() + 13 + 3 * black;
  EXPECT_LT(entry[0] + entry[1] + entry[2], 20);
  const size_t gce = 13 + 768;
  // The graphic control extension has packed byte 0x08 (disposal 2, no transparency flag), delay 0
  // and the transparent index set to the black entry.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + gce, b.begin() + gce + 8),
            (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x08, 0x00, 0x00, black, 0x00}));
  // Image descriptor at (0, 0), 300 x 2, no local table and no interlacing, then code size 8.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + gce + 8, b.begin() + gce + 19),
            (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 0x2C, 0x01, 0x02, 0x00, 0x00, 0x08}));
  // The data terminator, an empty comment extension (0x21 0xFE and a zero block) and the 0x3B
  // trailer.
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 5, b.end()), (std::vector<uint8_t>{0x00, 0x21, 0xFE, 0x00, 0x3B}));
}

TEST(GifWriter, DepthTableAndCodeSize) {
  struct Case {
    int bits;
    uint8_t packed;
    int entries;
    int code_size;
  };
  // The packed byte holds the table flag plus the depth - 1 in both the resolution and size
  // fields. Depths 16 and 0 fall back to 8 bits. A depth of 1 still codes at size 2.
  const Case cases[] = {{1, 0x80, 2, 2}, {2, 0x91, 4, 2}, {4, 0xB3, 16, 4}, {8, 0xF7, 256, 8}, {16, 0xF7, 256, 8}, {0, 0xF7, 256, 8}};
  for (const Case& c : cases) {
    Written w;
    Photo(w.io, 20, 10);
    w.io.IOParams.BitsPerSample = c.bits;
    w.Save();
    ASSERT_FALSE(w.io.Aborted) << c.bits;
    EXPECT_EQ(w.bytes[10], c.packed) << c.bits;
    // The code size byte follows the table, the 8-byte control and the 10-byte descriptor. For 4
    // bits that is offset 13 + 48 + 18 = 79.
    EXPECT_EQ(w.bytes[13 + 3 * c.entries + 8 + 10], c.code_size) << c.bits;
    Loaded back;
    back.Load(w.bytes);
    ASSERT_FALSE(back.io.Aborted) << c.bits;
    EXPECT_EQ(back.io.IOParams.ColorMapCount, c.entries);
  }
}

TEST(GifWriter, AlphaReservesTheLastIndex) {
  Written w;
  TImBitmap& b = Photo(w.io, 16, 15);
  TImBitmap* alpha = b.AlphaChannel();
  // Alpha 0 over the top rows, then 254 over the next. The read-back expects both to come back as
  // transparent.
  alpha->FillRect(0, 0, 15, 3, 0);
  alpha->FillRect(0, 4, 15, 4, 254);
  w.io.IOParams.BitsPerSample = 8;
  w.Save();
  ASSERT_FALSE(w.io.Aborted);
  EXPECT_TRUE(w.io.IOParams.GifTransparent);
  const size_t gce = 13 + 768;
  // Packed 0x09 is disposal 2 plus the transparency flag. The transparent index is 255, and its
  // table entry (the last three bytes) is zero.
  EXPECT_EQ(w.bytes[gce + 3], 0x09);
  EXPECT_EQ(w.bytes[gce + 6], 255);
  EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 13 + 765, w.bytes.begin() + 13 + 768), (std::vector<uint8_t>{0, 0, 0}));
  Loaded back;
  back.Load(w.bytes);
  ASSERT_TRUE(back.B().HasAlphaChannel());
  EXPECT_EQ(back.Alpha(3, 2), 0);
  EXPECT_EQ(back.Alpha(3, 4), 0);
  EXPECT_EQ(back.Alpha(3, 5), 255);
  // 240 colours fit the 255 entries exactly.
  EXPECT_EQ(back.At(7, 9), b.PixelRGB(7, 9));
}

TEST(GifWriter, TwoColoursAndPaletteImages) {
  // Exactly two colours keep them, the darker first.
  Written two;
  TImBitmap& b = *two.io.Bitmap();
  b.Allocate(9, 2, im24RGB);
  b.Fill(RGBToColor(TRGB{0, 200, 255}));
  b.SetPixelRGB(4, 1, TRGB{80, 0, 90});
  two.io.IOParams.BitsPerSample = 1;
  two.Save();
  ASSERT_FALSE(two.io.Aborted);
  // The darker colour takes entry 0. In the file, each entry's bytes are the reverse of the TRGB
  // initializer's order.
  EXPECT_EQ(std::vector<uint8_t>(two.bytes.begin() + 13, two.bytes.begin() + 19), (std::vector<uint8_t>{90, 0, 80, 255, 200, 0}));
  Loaded back;
  back.Load(two.bytes);
  EXPECT_EQ(back.At(4, 1), (TRGB{80, 0, 90}));
  EXPECT_EQ(back.At(0, 0), (TRGB{0, 200, 255}));

  // An im1g bitmap goes out as black and white and comes back as im1g.
  Written mono;
  TImBitmap& m = *mono.io.Bitmap();
  m.Allocate(10, 3, im1g);
  m.Fill(0);
  m.SetPixelBit(9, 2, true);
  mono.io.IOParams.BitsPerSample = 1;
  mono.Save();
  Loaded mback;
  mback.Load(mono.bytes);
  EXPECT_EQ(mback.B().PixelFormat(), im1g);
  EXPECT_TRUE(mback.B().PixelBit(9, 2));
  EXPECT_FALSE(mback.B().PixelBit(8, 2));

  // A palette image whose indices fit keeps its palette and indices; one
  // whose indices do not is reduced like a colour image.
  for (int bits : {8, 2}) {
    Written pal;
    TImBitmap& p = *pal.io.Bitmap();
    p.Allocate(8, 8, im8p);
    std::vector<TRGB> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
    p.SetPalette(colours.data(), 256);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) p.ScanLine(y)[x] = static_cast<uint8_t>(bits == 8 ? 200 + x : x % 4);
    }
    pal.io.IOParams.BitsPerSample = bits;
    pal.Save();
    ASSERT_FALSE(pal.io.Aborted);
    Loaded pback;
    pback.Load(pal.bytes);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pback.At(x, 3), p.PixelAsRGB(x, 3)) << bits << " " << x;
  }
}

TEST(GifWriter, InterlacedCommentsAndFrameFields) {
  Written w;
  TImBitmap& b = Photo(w.io, 5, 13);
  TIOParamsVals& p = w.io.IOParams;
  p.BitsPerSample = 8;
  p.GifInterlaced = true;
  // Only 0x0203 fits the 16-bit field; the read-back expects 0x0203.
  p.GifXPos = 0x10203;  // low 16 bits written
  p.GifDelayTime = 300;
  p.GifDisposal = 1;
  p.GifVersion = "GIF87a";
  p.GifComments = {"short", "", std::string(300, 'x')};
  w.Save();
  ASSERT_FALSE(w.io.Aborted);
  EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.begin() + 6), "GIF89a");  // extensions need 89a
  const size_t gce = 13 + 768;
  // Packed byte 0x04 is disposal 1 with no transparency. Delay 300 is 0x012C, written as 44 then
  // 1.
  EXPECT_EQ(w.bytes[gce + 3], 0x04);
  EXPECT_EQ(w.bytes[gce + 4], 44);
  EXPECT_EQ(w.bytes[gce + 5], 1);
  // The descriptor starts at gce + 8, so its x position is at +9 and +10, little-endian. Its
  // packed byte at +17 has the 0x40 interlace flag.
  EXPECT_EQ(w.bytes[gce + 9], 0x03);
  EXPECT_EQ(w.bytes[gce + 10], 0x02);
  EXPECT_EQ(w.bytes[gce + 17], 0x40);
  Loaded back;
  back.Load(w.bytes);
  ASSERT_FALSE(back.io.Aborted);
  EXPECT_TRUE(back.io.IOParams.GifInterlaced);
  for (int y = 0; y < 13; ++y) EXPECT_EQ(back.At(4, y), b.PixelRGB(4, y)) << y;
  EXPECT_EQ(back.io.IOParams.GifComments,
            (std::vector<std::string>{"short", std::string(255, 'x'), std::string(45, 'x')}));
  EXPECT_EQ(back.io.IOParams.GifDelayTime, 300);
  EXPECT_EQ(back.io.IOParams.GifXPos, 0x0203);
}

TEST(GifWriter, FailuresSetAborted) {
  Written empty;
  empty.Save();
  EXPECT_TRUE(empty.io.Aborted);

  // No encoder installed and none in the parameters: nothing can be coded.
  Written none;
  Photo(none.io, 4, 4);
  // Leaves the installed decoder but removes the installed encoder, so neither source can supply
  // one.
  RegisterGifLzwCoders(RegisteredGifLzwDecoder(), nullptr);
  none.io.IOParams.GifLzwEncoder = nullptr;
  none.Save();
  // The installed pair is restored right after the save and before the checks, so later tests find
  // the coders in place.
  RegisterGifLzwCoders(&GifLzwDecode, &GifLzwEncode);
  EXPECT_TRUE(none.io.Aborted);
  EXPECT_EQ(none.io.AbortReason, "no GIF encoder installed");

  // A disk that fills up.
  Written full;
  Photo(full.io, 64, 64);
  testing::TempDir dir;
  // A buffer stream over no memory, so the writer's output cannot be stored.
  TBufferStream read_only(nullptr, 0);
  full.io.SaveStreamGIF(read_only);
  EXPECT_TRUE(full.io.Aborted);
}

// ---- the coder hooks

int g_calls = 0;
// Counts calls in g_calls and hands the work to the library decoder, so results stay the same.
bool CountingDecoder(TStream& s, int32_t h, int32_t w, uint8_t* b, bool i) {
  ++g_calls;
  return GifLzwDecode(s, h, w, b, i);
}
// Same as the decoder above, for the encoder.
bool CountingEncoder(TStream& s, int32_t h, int32_t w, int bits, const uint8_t* b, bool i) {
  ++g_calls;
  return GifLzwEncode(s, h, w, bits, b, i);
}

TEST(GifHooks, CodersAreReachedThroughTheParameterRecord) {
  Written w;
  Photo(w.io, 4, 4);
  w.io.IOParams.GifLzwEncoder = CountingEncoder;
  g_calls = 0;
  w.Save();
  // One save is one encoder call; the load that follows adds one decoder call.
  EXPECT_EQ(g_calls, 1);
  Loaded l;
  l.io.IOParams.GifLzwDecoder = CountingDecoder;
  l.Load(w.bytes);
  EXPECT_EQ(g_calls, 2);
  // An empty reference falls back to the installed coder.
  Loaded fallback;
  fallback.io.IOParams.GifLzwDecoder = nullptr;
  fallback.Load(w.bytes);
  EXPECT_FALSE(fallback.io.Aborted);
  // A fresh record starts with the installed pair.
  TIOParamsVals fresh;
  EXPECT_EQ(fresh.GifLzwDecoder, &GifLzwDecode);
  EXPECT_EQ(fresh.GifLzwEncoder, &GifLzwEncode);
}

// SetImageIndex and SetImageCount keep the GIF copies in step. ResetInfo clears what the reader
// found, resets disposal to 2 and the version to GIF89a, and keeps the image index.
TEST(GifParams, TheReadersFindingsBelongToTheirFile) {
  TImageIO io;
  TIOParamsVals& p = io.IOParams;
  p.SetImageIndex(2);
  EXPECT_EQ(p.GifImageIndex, 2);
  p.SetImageCount(5);
  EXPECT_EQ(p.GifImageCount, 5);
  p.GifTransparent = true;
  p.GifXPos = 9;
  p.GifComments = {"old"};
  p.ResetInfo();
  EXPECT_FALSE(p.GifTransparent);
  EXPECT_EQ(p.GifXPos, 0);
  EXPECT_TRUE(p.GifComments.empty());
  EXPECT_EQ(p.GifDisposal, 2);
  EXPECT_EQ(p.GifVersion, "GIF89a");
  EXPECT_EQ(p.GifImageIndex, 2);
}

// ---- the fast path of the writer's colour lookup

TEST(GifWriter, RunLookupEqualsAskingForEveryPixel) {
  // The 255 limit passed to the quantizer leaves one index free, as the writer does for alpha.
  for (int colours : {16, 200, 255}) {
    TImBitmap b(97, 41, im24RGB);
    std::mt19937 rng(static_cast<uint32_t>(colours));
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        // One pixel in four gets a random value; the rest follow x * 3, which gives runs of close
        // colours for the run lookup.
        const uint8_t v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : x * 3);
        b.SetPixelRGB(x, y, TRGB{v, static_cast<uint8_t>(y * 6), static_cast<uint8_t>(v ^ y)});
      }
    }
    std::vector<TRGB> palette(256);
    TImQuantizer q(b, colours, palette.data(), 255);
    std::vector<uint8_t> fast(static_cast<size_t>(b.Width()) * b.Height()), plain(fast.size());
    IndexColourRows(b, q, colours, fast.data(), false);
    // The last argument selects the per-pixel lookup (true) or the run lookup (false). Both must
    // give the same indices for every pixel.
    IndexColourRows(b, q, colours, plain.data(), true);
    EXPECT_EQ(fast, plain) << colours;
  }
}

}  // namespace
}  // namespace tessaly
