// Tessaly tests: the Targa reader and writer on files built in code.
#include <gtest/gtest.h>

#include <random>

#include "codecs/pcx_tga_test_util.h"
#include "codecs/tga/tga.h"
#include "codecs/tga/tga_rle.h"
#include "io/format_registry.h"

namespace tessaly {
namespace {

using namespace testing_pcx_tga;

/// A Targa file described field by field.
struct TgaFile {
  // The id string's length goes in header byte 0, and its text follows the header.
  std::string id;
  // The defaults describe a 1 x 1, 24-bit, uncompressed truecolour file with no colour map.
  uint8_t map_type = 0, type = 2;
  // map_first is the pixel value of the map's first entry, and map_length is the number of
  // entries.
  uint16_t map_first = 0, map_length = 0;
  uint8_t map_bits = 0;
  uint16_t width = 1, height = 1;
  // In descriptor, 0x20 means rows run top to bottom, 0x10 means pixels run right to left, and the
  // low four bits count alpha bits.
  uint8_t depth = 24, descriptor = 0;
  // map and data are written exactly as given. Nothing checks them against the header fields,
  // which lets a test build short or inconsistent files.
  std::vector<uint8_t> map, data;
  std::vector<uint8_t> extension;  // written with a footer when not empty

  // The 18 header bytes come first, then the id, the map and the data. With an extension, the
  // extension area follows, then a 26-byte footer.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> f = {static_cast<uint8_t>(id.size()), map_type, type};
    // Header fields of 16 bits are little-endian, low byte first.
    auto put16 = [&](uint16_t v) { f.insert(f.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
    put16(map_first), put16(map_length);
    f.push_back(map_bits);
    // Both image origins are zero, ahead of the width and height.
    put16(0), put16(0), put16(width), put16(height);
    f.insert(f.end(), {depth, descriptor});
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), map.begin(), map.end());
    f.insert(f.end(), data.begin(), data.end());
    if (!extension.empty()) {
      // at is the extension area's offset from the file's start, which the footer records.
      const uint32_t at = static_cast<uint32_t>(f.size());
      f.insert(f.end(), extension.begin(), extension.end());
      // The footer holds the extension offset in four bytes, then a zero developer-area offset.
      f.insert(f.end(), {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16),
                         static_cast<uint8_t>(at >> 24), 0, 0, 0, 0});
      const char sig[] = "TRUEVISION-XFILE.";
      // The signature's 17 characters plus the terminating NUL make 18 bytes.
      f.insert(f.end(), sig, sig + 18);
    }
    return f;
  }
};

// Codes one row with the writer's coder. The buffer is sized by TgaEncodedBound and then cut to
// the length the coder reports. len starts at 0 because the coder appends after out_len.
std::vector<uint8_t> Packets(const std::vector<uint8_t>& row, int pixel_bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(TgaEncodedBound(static_cast<int64_t>(row.size()), pixel_bytes)));
  int64_t len = 0;
  EncodeTgaRow(row.data(), static_cast<int32_t>(row.size() / pixel_bytes), pixel_bytes, out.data(), len);
  out.resize(static_cast<size_t>(len));
  return out;
}

TEST(Tga, RunLengthRowsFollowThePacketRules) {
  // A header byte's high bit marks a run, and its low seven bits hold the count minus one. {1, 2,
  // 3, 3, 4} codes as raw 0x01 (two pixels, 1 and 2), run 0x81 (two 3s) and raw 0x00 (one pixel,
  // 4).
  EXPECT_EQ(Packets({1, 2, 3, 3, 4}, 1), (std::vector<uint8_t>{0x01, 1, 2, 0x81, 3, 0x00, 4}));
  std::vector<uint8_t> same(200 * 3);
  for (size_t i = 0; i < same.size(); i += 3) same[i] = 9, same[i + 1] = 8, same[i + 2] = 7;
  // 200 equal pixels code as 0xFF, a run of 128, and 0xC7 = 0x80 + 71, a run of 72: 128 + 72 =
  // 200.
  EXPECT_EQ(Packets(same, 3), (std::vector<uint8_t>{0xFF, 9, 8, 7, 0xC7, 9, 8, 7}));
  // 128 different pixels are one raw packet: the last pixel joins it.
  std::vector<uint8_t> distinct(129);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> p = Packets(std::vector<uint8_t>(distinct.begin(), distinct.begin() + 128), 1);
  // One header and 128 values make 129 bytes.
  EXPECT_EQ(p.size(), 129u);
  EXPECT_EQ(p[0], 0x7F);
  // 129 distinct pixels split as 127 and then 2. Header 0x7E starts 127 values, so the header 0x01
  // lands at offset 1 + 127 = 128, followed by two values: 131 bytes in all.
  p = Packets(distinct, 1);
  ASSERT_EQ(p.size(), 131u);
  EXPECT_EQ(p[0], 0x7E);
  EXPECT_EQ(p[128], 0x01);
}

// A 641 x 480 photo, 24-bit, default parameters, byte for byte. One colour
// makes every row five runs of 128 and a raw packet of the last pixel.
TEST(Tga, ByteExampleOf641By480) {
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(641, 480, im24RGB));
  const TRGB c{0x11, 0x22, 0x33};
  io.Bitmap()->Fill(static_cast<double>(RGBToColor(c)));
  // A fixed date makes the extension's time-stamp bytes predictable.
  io.IOParams.TgaDate = TTgaDateTime{2026, 12, 24, 18, 30, 5};
  const std::vector<uint8_t> f = Save(io, ftTGA);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;

  // The expected header: id length 1, type 0x0A, width 0x0281 = 641, height 0x01E0 = 480, depth
  // 24, descriptor 0x20 (top-down). The final 0 is the one-byte identification.
  std::vector<uint8_t> e = {0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x02, 0xE0, 0x01, 24, 0x20, 0};
  for (int y = 0; y < 480; ++y) {
    // Each row holds five runs of 128 pixels (640), then one raw pixel (641). Every pixel is
    // stored as blue, green, red.
    for (int i = 0; i < 5; ++i) e.insert(e.end(), {0xFF, c.b, c.g, c.r});
    e.insert(e.end(), {0x00, c.b, c.g, c.r});
  }
  const uint32_t ext_at = static_cast<uint32_t>(e.size());
  // The extension area is 495 bytes, and its first two bytes hold that size, 0x01EF.
  std::vector<uint8_t> ext(495, 0);
  ext[0] = 0xEF, ext[1] = 0x01;
  // From offset 367, the time stamp stores month, day, year, hour, minute and second, each in two
  // little-endian bytes.
  const uint8_t stamp[12] = {12, 0, 24, 0, 0xEA, 0x07, 18, 0, 30, 0, 5, 0};
  std::copy(stamp, stamp + 12, ext.begin() + 367);
  // At 474 the aspect ratio is 10000 / 10000 = 1.0. At 478 the gamma is 0x55F0 / 0x2710 = 22000 /
  // 10000 = 2.2.
  const uint8_t ratios[8] = {0x10, 0x27, 0x10, 0x27, 0xF0, 0x55, 0x10, 0x27};
  std::copy(ratios, ratios + 8, ext.begin() + 474);
  e.insert(e.end(), ext.begin(), ext.end());
  // The footer's fourth offset byte and the developer-area offset are zero.
  e.insert(e.end(), {static_cast<uint8_t>(ext_at), static_cast<uint8_t>(ext_at >> 8), static_cast<uint8_t>(ext_at >> 16), 0, 0, 0, 0, 0});
  const char sig[] = "TRUEVISION-XFILE.";
  e.insert(e.end(), sig, sig + 18);
  EXPECT_EQ(f, e);
}

// A photo large enough that its coded rows leave the writer in several
// gathered writes: the pixel data are the plain coder's packets row by row,
// and they read back as the photo.
TEST(Tga, LargePhotoIsThePlainCodersPacketsAndReadsBack) {
  constexpr int32_t kW = 1013, kH = 330;
  TImageIO io;
  ASSERT_TRUE(io.Bitmap()->Allocate(kW, kH, im24RGB));
  std::mt19937 rng(11);
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = io.Bitmap()->ScanLine(y);
    for (int32_t x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uint8_t>(((x + k * y) >> 4) + (y % 50 < 10 ? 0 : rng() % 4));
  }
  const std::vector<uint8_t> f = Save(io, ftTGA);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  // The expected pixel data is each row coded by the plain coder, so the saved file must match it
  // byte for byte whichever coder the writer uses.
  std::vector<uint8_t> packets;
  for (int32_t y = 0; y < kH; ++y) {
    std::vector<uint8_t> coded(static_cast<size_t>(TgaEncodedBound(kW, 3)));
    int64_t len = 0;
    EncodeTgaRowPlain(io.Bitmap()->ScanLine(y), kW, 3, coded.data(), len);
    packets.insert(packets.end(), coded.begin(), coded.begin() + len);
  }
  ASSERT_GT(packets.size(), 3u * 256 * 1024);  // more than three gathered writes
  constexpr size_t kDataAt = 18 + 1;  // header and the empty identification's zero
  // After the data come the 495-byte extension and the 26-byte footer, and nothing else.
  ASSERT_GE(f.size(), kDataAt + packets.size() + 495 + 26);
  EXPECT_TRUE(std::equal(packets.begin(), packets.end(), f.begin() + kDataAt));
  EXPECT_EQ(f.size(), kDataAt + packets.size() + 495 + 26);
  const Loaded l = Load(f, ftTGA);
  ASSERT_FALSE(l.Aborted()) << l.Reason();
  for (int32_t y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(l.Bitmap().ScanLine(y), io.Bitmap()->ScanLine(y), 3 * kW), 0) << "row " << y;
}

TEST(Tga, SixteenBitPixelsAndRunsAcrossRows) {
  // 0x7FFF widens by a shift: 248 on every channel. A run of 3 covers the
  // last pixel of the bottom row and both of the top one (bottom-up file).
  TgaFile f;
  f.type = 10, f.depth = 16, f.width = 2, f.height = 2;
  // 0x00 is a raw packet of one pixel, 0x7FFF. 0x82 is a run of 3 of 0x001F, whose 5 blue bits
  // widen to 248. The first file row is image row 1, so (0,1) is white, and (1,1), (0,0) and (1,0)
  // are blue.
  f.data = {0x00, 0xFF, 0x7F, 0x82, 0x1F, 0x00};
  const Loaded l = Load(f.Bytes(), ftTGA);
  ASSERT_FALSE(l.Aborted()) << l.Reason();
  EXPECT_EQ(l.RGBA(0, 1), (std::array<int, 4>{248, 248, 248, 255}));
  EXPECT_EQ(l.RGBA(1, 1), (std::array<int, 4>{0, 0, 248, 255}));
  EXPECT_EQ(l.RGBA(0, 0), (std::array<int, 4>{0, 0, 248, 255}));
  // The reader reports 16-bit files as three samples of 5 bits each.
  EXPECT_EQ(l.Params().BitsPerSample, 5);
  EXPECT_EQ(l.Params().SamplesPerPixel, 3);
  EXPECT_TRUE(l.Params().TgaCompressed);
}

TEST(Tga, ColourMapsOfEveryEntrySizeStartAtTheirFirstIndex) {
  struct Case {
    uint8_t bits;
    std::vector<uint8_t> entry;  // one entry
    std::array<int, 4> rgba;
  };
  // The 15- and 16-bit entries are little-endian, with red in bits 10 to 14, green in 5 to 9 and
  // blue in 0 to 4. 0x7C1F gives red and blue 31, so 248, 0, 248. The 24- and 32-bit entries are
  // stored blue, green, red and then alpha.
  const Case cases[] = {
      {15, {0x1F, 0x7C}, {248, 0, 248, 255}},
      {16, {0xE0, 0x03}, {0, 248, 0, 255}},
      {24, {1, 2, 3}, {3, 2, 1, 255}},
      {32, {1, 2, 3, 128}, {3, 2, 1, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    TgaFile f;
    f.map_type = 1, f.type = 1, f.depth = 8, f.width = 3;
    f.map_first = 16, f.map_length = 2, f.map_bits = c.bits;
    f.map = c.entry;
    // The second entry is all 0xFF. Pixel 16 selects the first entry, 17 the second, and 5 lies
    // below the map.
    f.map.insert(f.map.end(), c.entry.size(), 0xFF);
    f.data = {16, 17, 5};
    const Loaded l = Load(f.Bytes(), ftTGA);
    ASSERT_FALSE(l.Aborted()) << l.Reason();
    EXPECT_EQ(l.RGBA(0, 0), c.rgba);
    // Value 5 lies outside the map: the work palette's colour cube.
    EXPECT_EQ(l.RGBA(2, 0)[0], 28);
    EXPECT_EQ(l.RGBA(2, 0)[2], 124);
    // ColorMapCount reports the file's map length, not 256.
    EXPECT_EQ(l.Params().ColorMapCount, 2);
    EXPECT_FALSE(l.Params().TgaGrayscale);
  }
  // Grey without a map; a map whose range runs past 256 keeps the entries that fit.
  TgaFile g;
  g.type = 3, g.depth = 8, g.width = 2;
  g.data = {7, 200};
  const Loaded lg = Load(g.Bytes(), ftTGA);
  ASSERT_FALSE(lg.Aborted());
  EXPECT_EQ(lg.RGBA(1, 0), (std::array<int, 4>{200, 200, 200, 255}));
  EXPECT_TRUE(lg.Params().TgaGrayscale);
  TgaFile wide;
  wide.map_type = 1, wide.type = 1, wide.depth = 8, wide.width = 2;
  wide.map_first = 250, wide.map_length = 20, wide.map_bits = 24;
  // 60 bytes are 20 entries of 3 bytes. Only indexes 250 to 255 fit, and pixel 255 gets a 0x40
  // grey.
  wide.map.assign(60, 0x40);
  wide.data = {255, 250};
  const Loaded lw = Load(wide.Bytes(), ftTGA);
  ASSERT_FALSE(lw.Aborted()) << lw.Reason();
  EXPECT_EQ(lw.RGBA(0, 0), (std::array<int, 4>{0x40, 0x40, 0x40, 255}));
}

TEST(Tga, AlphaIsKeptUnlessItIsZeroEverywhere) {
  for (uint8_t a : {0, 255, 77}) {
    TgaFile f;
    // Descriptor 8 declares 8 alpha bits. Each pixel is blue, green, red, alpha, so the second
    // pixel reads as 6, 5, 4.
    f.depth = 32, f.width = 2, f.descriptor = 8;
    f.data = {1, 2, 3, a, 4, 5, 6, a};
    const Loaded l = Load(f.Bytes(), ftTGA);
    ASSERT_FALSE(l.Aborted());
    EXPECT_EQ(l.Bitmap().HasAlphaChannel(), a != 0) << int{a};
    // When alpha is zero in every pixel, the channel is dropped and RGBA reports 255.
    EXPECT_EQ(l.RGBA(1, 0), (std::array<int, 4>{6, 5, 4, a == 0 ? 255 : a}));
  }
}

TEST(Tga, OrientationBits) {
  // 2 x 2, values 1 2 / 3 4 in file order.
  for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
    TgaFile f;
    f.type = 3, f.depth = 8, f.width = 2, f.height = 2, f.descriptor = descriptor;
    f.data = {1, 2, 3, 4};
    const Loaded l = Load(f.Bytes(), ftTGA);
    ASSERT_FALSE(l.Aborted());
    // Take descriptor 0x10 (bottom-up, right to left): the file's first value 1 lands at (1,1) and
    // its last value 4 at (0,0).
    const bool top = descriptor & 0x20, right = descriptor & 0x10;
    const int first_row = top ? 0 : 1;
    EXPECT_EQ(l.RGBA(right ? 1 : 0, first_row)[0], 1) << int{descriptor};
    EXPECT_EQ(l.RGBA(right ? 0 : 1, 1 - first_row)[0], 4) << int{descriptor};
  }
}

TEST(Tga, ExtensionAreaIsReadAndWritten) {
  TImageIO io;
  FillRich(*io.Bitmap(), 5, 4);
  io.IOParams.TgaAuthor = "Ada";
  io.IOParams.TgaJobName = "Job 7";
  io.IOParams.TgaImageId = "identity";
  io.IOParams.TgaDate = TTgaDateTime{1999, 2, 28, 23, 59, 58};
  io.IOParams.TgaKeyColor = RGBToColor(TRGB{30, 20, 10});
  io.IOParams.TgaAspectRatio = 1.5;
  io.IOParams.TgaGamma = 1.0;
  io.IOParams.TgaXPos = 12;
  const std::vector<uint8_t> f = Save(io, ftTGA);
  ASSERT_FALSE(io.Aborted);
  // Key colour: 0, red, green, blue.
  const size_t ext = f.size() - 26 - 495;
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + ext + 470, f.begin() + ext + 474), (std::vector<uint8_t>{0, 10, 20, 30}));
  const Loaded l = Load(f, ftTGA);
  ASSERT_FALSE(l.Aborted());
  EXPECT_EQ(l.Params().TgaAuthor, "Ada");
  EXPECT_EQ(l.Params().TgaJobName, "Job 7");
  EXPECT_EQ(l.Params().TgaImageId, "identity");
  EXPECT_EQ(l.Params().TgaDate, (TTgaDateTime{1999, 2, 28, 23, 59, 58}));
  EXPECT_EQ(l.Params().TgaKeyColor, RGBToColor(TRGB{30, 20, 10}));
  EXPECT_DOUBLE_EQ(l.Params().TgaAspectRatio, 1.5);
  EXPECT_DOUBLE_EQ(l.Params().TgaGamma, 1.0);
  EXPECT_EQ(l.Params().TgaXPos, 12);

  // Without a footer: the defaults; an invalid date leaves today's.
  TgaFile plain;
  plain.data = {1, 2, 3};
  const Loaded lp = Load(plain.Bytes(), ftTGA);
  // With no footer, the gamma is 2.2, the aspect ratio 1.0 and the strings are empty.
  EXPECT_DOUBLE_EQ(lp.Params().TgaGamma, 2.2);
  EXPECT_DOUBLE_EQ(lp.Params().TgaAspectRatio, 1.0);
  EXPECT_TRUE(lp.Params().TgaAuthor.empty());
  plain.extension.assign(495, 0);
  plain.extension[367] = 2, plain.extension[369] = 30, plain.extension[371] = 7;  // 30 February
  const Loaded ld = Load(plain.Bytes(), ftTGA);
  ASSERT_FALSE(ld.Aborted());
  EXPECT_EQ(ld.Params().TgaDate, TTgaDateTime::Today());

  // What one file said does not reach the next photo's parameters.
  l.io->LoadStreamOfType(*std::make_unique<TMemoryStream>(), ftBMP);
  // Loading an empty stream as BMP through the same io must clear every Targa text field.
  EXPECT_TRUE(l.Params().TgaAuthor.empty());
  EXPECT_TRUE(l.Params().TgaImageId.empty());
}

TEST(Tga, WriterDepthsAndImageTypes) {
  struct Case {
    int bits, samples;
    bool compressed, grey, alpha;
    uint8_t type, depth, map_type, descriptor;
    bool compressed_after;
  };
  // compressed_after is what the writer leaves in TgaCompressed: false wherever the file it wrote
  // is uncompressed. Examples: 1 bit writes type 3 at depth 1, 4 bits a 16-entry map, alpha type 2
  // at depth 32 with descriptor 0x28, and 16 x 1 a 24-bit run-length file.
  const Case cases[] = {
      {8, 3, true, false, false, 10, 24, 0, 0x20, true},  {8, 3, false, false, false, 2, 24, 0, 0x20, false},
      {8, 3, true, false, true, 2, 32, 0, 0x28, false},   {1, 1, true, false, false, 3, 1, 0, 0x20, false},
      {4, 1, true, false, false, 1, 4, 1, 0x20, false},   {8, 1, true, false, false, 9, 8, 1, 0x20, true},
      {8, 1, false, false, false, 1, 8, 1, 0x20, false},  {8, 1, true, true, false, 11, 8, 0, 0x20, true},
      {16, 1, true, false, false, 10, 24, 0, 0x20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.samples) + (c.compressed ? " rle" : "") +
                 (c.grey ? " grey" : "") + (c.alpha ? " alpha" : ""));
    TImageIO io;
    // The 1-bit case gets two colours. The grey case gets a ramp of x * 20 with R = G = B, so grey
    // saving loses nothing. The rest get 16 colours, so even the 4-bit map holds them all.
    if (c.bits == 1) {
      FillFew(*io.Bitmap(), 11, 3, 2);
    } else if (c.grey) {
      ASSERT_TRUE(io.Bitmap()->Allocate(11, 3, im24RGB));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) io.Bitmap()->SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(x * 20), static_cast<uint8_t>(x * 20)});
    } else {
      FillFew(*io.Bitmap(), 11, 3, 16);
    }
    if (c.alpha) {
      TImBitmap* a = io.Bitmap()->AlphaChannel();
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) a->SetPixelByte(x, y, static_cast<uint8_t>(x * 25));
    }
    io.IOParams.BitsPerSample = c.bits;
    io.IOParams.SamplesPerPixel = c.samples;
    io.IOParams.TgaCompressed = c.compressed;
    io.IOParams.TgaGrayscale = c.grey;
    const std::vector<uint8_t> f = Save(io, ftTGA);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    EXPECT_EQ(f[1], c.map_type);
    EXPECT_EQ(f[2], c.type);
    EXPECT_EQ(f[16], c.depth);
    EXPECT_EQ(f[17], c.descriptor);
    EXPECT_EQ(io.IOParams.TgaCompressed, c.compressed_after);
    if (c.depth == 4 || c.depth == 8) {
      // Every 8-bit case, grey included, must declare 256 map entries at offsets 5 and 6, with an
      // entry size of 24 bits. The 4-bit case declares 16 entries.
      EXPECT_EQ(f[5] | (f[6] << 8), c.depth == 4 ? 16 : 256);
      EXPECT_EQ(f[7], 24);
    }
    if (c.depth == 4) continue;  // not read back (no decoder reads 4-bit Targa)
    const Loaded back = Load(f, ftTGA);
    ASSERT_FALSE(back.Aborted()) << back.Reason();
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 11; ++x) {
        const TRGB want = io.Bitmap()->PixelAsRGB(x, y);
        const TRGB got = back.Bitmap().PixelAsRGB(x, y);
        ASSERT_EQ(got, want) << x << "," << y;
        if (c.alpha) {
          ASSERT_EQ(back.RGBA(x, y)[3], x * 25);
        }
      }
  }
}

TEST(Tga, ContentTest) {
  TgaFile f;
  f.data = {1, 2, 3};
  TMemoryStream s;
  s.Bytes() = f.Bytes();
  // The stream position must be back at 0 afterwards.
  EXPECT_TRUE(IsTgaStream(s));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(DetectStreamFormat(s), ftTGA);
  // Each change makes one header field invalid: image type 4, depth 12, map type 2 or width 0.
  // Detection must reject the file, and loading must abort with a reason.
  for (auto change : {+[](TgaFile& t) { t.type = 4; }, +[](TgaFile& t) { t.depth = 12; },
                      +[](TgaFile& t) { t.map_type = 2; }, +[](TgaFile& t) { t.width = 0; }}) {
    TgaFile bad = f;
    change(bad);
    s.Bytes() = bad.Bytes();
    s.SetPosition(0);
    EXPECT_FALSE(IsTgaStream(s));
    const Loaded l = Load(bad.Bytes(), ftTGA);
    EXPECT_TRUE(l.Aborted());
    EXPECT_FALSE(l.Reason().empty());
  }
}

TEST(Tga, HostileFilesFailCleanly) {
  TgaFile good;
  good.type = 10, good.width = 60, good.height = 40;
  // Each packet is 0x89, a run of 10, with a 3-byte pixel. 40 * 6 = 240 packets give 2400 pixels,
  // exactly 60 * 40.
  for (int i = 0; i < 40 * 6; ++i) good.data.insert(good.data.end(), {0x89, static_cast<uint8_t>(i), 2, 3});
  struct Case {
    const char* name;
    TgaFile file;
  };
  std::vector<Case> cases;
  auto edit = [&](const char* name, auto change) {
    TgaFile f = good;
    change(f);
    cases.push_back({name, f});
  };
  edit("packets past the end", [](TgaFile& f) { f.data.resize(f.data.size() / 2); });
  // As raw type 2, the 960 packet bytes fall far short of the 7200 bytes the pixels need.
  edit("raw data short", [](TgaFile& f) { f.type = 2; });
  edit("huge size", [](TgaFile& f) { f.width = 65535, f.height = 65535; });
  edit("colour map past the end", [](TgaFile& f) { f.map_type = 1, f.map_length = 60000, f.map_bits = 32; });
  edit("colour map entry size 8", [](TgaFile& f) { f.map_type = 1, f.map_length = 2, f.map_bits = 8, f.map = {1, 2}; });
  edit("4-bit", [](TgaFile& f) { f.depth = 4; });
  for (const Case& c : cases) {
    const Loaded l = Load(c.file.Bytes(), ftTGA);
    EXPECT_TRUE(l.Aborted()) << c.name;
    EXPECT_FALSE(l.Reason().empty()) << c.name;
  }
  const std::vector<uint8_t> whole = good.Bytes();
  // Every seventh prefix of a good file is loaded. The results are ignored; the loads only have to
  // return.
  for (size_t n = 0; n < whole.size(); n += 7) Load(std::vector<uint8_t>(whole.begin(), whole.begin() + n), ftTGA);
  std::mt19937 rng(4);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> junk = whole;
    // 300 copies, each with 30 random bytes changed, from a fixed seed so that any failure
    // repeats.
    for (int k = 0; k < 30; ++k) junk[rng() % junk.size()] = static_cast<uint8_t>(rng());
    Load(junk, ftTGA);
  }
}

}  // namespace
}  // namespace tessaly
