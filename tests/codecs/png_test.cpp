// Tessaly tests: the PNG writer, checked against other programs' decoders,
// and PNG files through the I/O object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/png/png_codec.h"
#include "codecs/png_test_util.h"
#include "io/image_io.h"

namespace tessaly {
namespace {

using namespace tessaly::testing_png;

// ---------------------------------------------------------------- writing

/// Writes, checks with pngcheck and returns the file's path.
std::string SaveChecked(const TempDir& dir, const std::string& name, TImBitmap& b, TIOParamsVals& params,
                        const TImMask* mask = nullptr) {
  // Save encodes the bitmap, with the optional mask, and pngcheck must accept the file. A
  // rejection is only an EXPECT failure, so the caller still gets the path.
  const std::string path = dir.File(name + ".png");
  WriteFileBytes(path, Save(b, params, mask));
  EXPECT_EQ(RunCommand("pngcheck -q '" + path + "' >/dev/null"), 0) << name;
  return path;
}

TEST(PngWrite, OtherProgramsDecodeOurPixels) {
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  TImBitmap picture;
  MakePicture(picture, 37, 21);
  TImMask mask;
  mask.Allocate(37, 21, 8);
  for (int32_t y = 0; y < 21; ++y) {
    for (int32_t x = 0; x < 37; ++x) mask.SetPixel(x, y, (x * 7 + y) % 3 ? 255 : (x * 13) % 256);
  }
  TImBitmap grey(37, 21, im8g);
  for (int32_t y = 0; y < 21; ++y) {
    for (int32_t x = 0; x < 37; ++x) grey.ScanLine(y)[x] = static_cast<uint8_t>(x * 7 + y);
  }
  // Red is x / 10 * 100 and green is y / 4 * 90, each taking three values, so there are 3 x 3 = 9
  // colours.
  TImBitmap few(30, 10, im24RGB);  // nine exact colours, so the palette is exact
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 30; ++x) few.SetPixelRGB(x, y, TRGB{uint8_t(x / 10 * 100), uint8_t(y / 4 * 90), 40});
  }

  struct Case {
    const char* Name;
    TImBitmap* Bitmap;
    int Samples, Bits;
    bool WithMask, Interlaced;
    int ColorType, BitDepth;
    bool Exact;  // pixels kept exactly (no palette reduction)
  };
  // A palette request at 4 or 16 bits still expects an 8-bit palette file. For 4 bits, the check
  // at the end expects the record to be rewritten to 8.
  const Case cases[] = {
      {"rgb", &picture, 3, 8, false, false, 2, 8, true},
      {"rgb-interlaced", &picture, 3, 8, false, true, 2, 8, true},
      {"rgba", &picture, 3, 8, true, false, 6, 8, true},
      {"rgba-interlaced", &picture, 3, 8, true, true, 6, 8, true},
      {"grey8", &grey, 1, 8, false, false, 0, 8, true},
      {"grey16", &grey, 1, 16, false, false, 0, 16, true},
      {"palette-exact", &few, 1, 8, false, false, 3, 8, true},
      {"palette-exact-interlaced", &few, 1, 8, false, true, 3, 8, true},
      {"palette-quantised", &picture, 1, 8, false, false, 3, 8, false},
      {"palette-from-4-bits", &few, 1, 4, false, false, 3, 8, true},
      {"palette-16-bits", &few, 1, 16, false, false, 3, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals params;
    params.SamplesPerPixel = c.Samples;
    params.BitsPerSample = c.Bits;
    params.PngInterlaced = c.Interlaced;
    params.SetDpiX(72);
    params.SetDpiY(150);
    const std::string path = SaveChecked(dir, c.Name, *c.Bitmap, params, c.WithMask ? &mask : nullptr);
    const auto bytes = ReadFileBytes(path);
    const THeaderFields header = HeaderOf(bytes);
    EXPECT_EQ(header.ColorType, c.ColorType);
    EXPECT_EQ(header.BitDepth, c.BitDepth);
    EXPECT_EQ(header.Interlace, c.Interlaced ? 1 : 0);

    const auto magick = MagickRGBA(dir, path);
    if (c.BitDepth <= 8) {  // Pillow clips 16-bit grey instead of scaling it
      EXPECT_EQ(magick, PillowRGBA(dir, path));
    }
    const auto ours = RGBAOf(*c.Bitmap, c.WithMask ? &mask : nullptr);
    ASSERT_EQ(magick.size(), ours.size());
    if (c.Exact) {
      EXPECT_EQ(magick, ours);
    } else {
      // Lossy palette output counts the samples that differ from ImageMagick by more than 48 and
      // allows fewer than one in fifty. For 37x21 RGBA that is 3108 samples, so at most 62.
      int far = 0;
      for (size_t i = 0; i < ours.size(); ++i) far += std::abs(int(ours[i]) - int(magick[i])) > 48;
      EXPECT_LT(far, static_cast<int>(ours.size() / 50));
    }
    // Our own reader agrees with the peers, resolution included.
    const auto back = Load(bytes);
    ASSERT_FALSE(back->Aborted);
    // Our reader must decode our own file the way ImageMagick does, and the 72 x 150 resolution
    // must come back unchanged.
    EXPECT_EQ(RGBAOf(back->Bitmap, back->Mask.get()), magick);
    EXPECT_EQ(back->Params.DpiX, 72);
    EXPECT_EQ(back->Params.DpiY, 150);
    if (c.Bits == 4) {
      EXPECT_EQ(params.BitsPerSample, 8);
    }
  }
}

TEST(PngWrite, TransparentPaletteUsesTheBackgroundEntry) {
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  TImBitmap few(12, 6, im24RGB);
  TImMask mask;
  mask.Allocate(12, 6, 8);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      few.SetPixelRGB(x, y, TRGB{uint8_t(x * 20), 0, uint8_t(y * 40)});
      mask.SetPixel(x, y, x < 3 ? 0 : 255);
    }
  }
  TIOParamsVals params;
  // With one sample per pixel and a mask, the expected file is a 256-entry palette. Entry 0 holds
  // the preset background (red 7, green 8, blue 9) and is the only entry in tRNS. bKGD points at
  // the same entry.
  params.SamplesPerPixel = 1;
  params.PngBackground = TRGB{9, 8, 7};
  const std::string path = SaveChecked(dir, "palette-transparent", few, params, &mask);
  const auto bytes = ReadFileBytes(path);
  const auto chunks = Chunks(bytes);
  EXPECT_EQ(HeaderOf(bytes).ColorType, 3);
  ASSERT_NE(FindChunk(chunks, "tRNS"), nullptr);
  EXPECT_EQ(FindChunk(chunks, "tRNS")->Data, std::vector<uint8_t>{0});
  ASSERT_NE(FindChunk(chunks, "PLTE"), nullptr);
  EXPECT_EQ(FindChunk(chunks, "PLTE")->Data.size(), 256u * 3);
  const std::vector<uint8_t> entry0(FindChunk(chunks, "PLTE")->Data.begin(), FindChunk(chunks, "PLTE")->Data.begin() + 3);
  EXPECT_EQ(entry0, (std::vector<uint8_t>{7, 8, 9}));
  ASSERT_NE(FindChunk(chunks, "bKGD"), nullptr);
  EXPECT_EQ(FindChunk(chunks, "bKGD")->Data, std::vector<uint8_t>{0});

  const auto peer = PillowRGBA(dir, path);
  ASSERT_EQ(peer.size(), 12u * 6 * 4);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      const uint8_t* p = &peer[(y * 12 + x) * 4];
      // For transparent pixels only alpha is checked, since their colour is the background entry.
      if (x < 3) {
        EXPECT_EQ(p[3], 0);
      } else {
        const TRGB c = few.PixelRGB(x, y);
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{c.r, c.g, c.b, 255}));
      }
    }
  }
}

TEST(PngWrite, OneBitOutput) {
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  TImBitmap bw(19, 5, im1g);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 19; ++x) bw.SetPixelBit(x, y, (x + y) % 3 == 0);
  }
  TImBitmap two(19, 5, im24RGB);
  const TRGB dark{90, 10, 20}, light{10, 200, 250};
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 19; ++x) two.SetPixelRGB(x, y, (x + y) % 3 == 0 ? light : dark);
  }
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 1;
  // A black-and-white bitmap is expected as 1-bit grey and must read back as im1g.
  std::string path = SaveChecked(dir, "bw", bw, params);
  EXPECT_EQ(HeaderOf(ReadFileBytes(path)).ColorType, 0);
  EXPECT_EQ(HeaderOf(ReadFileBytes(path)).BitDepth, 1);
  EXPECT_EQ(MagickRGBA(dir, path), RGBAOf(bw, nullptr));
  EXPECT_EQ(Load(ReadFileBytes(path))->Bitmap.PixelFormat(), im1g);

  // Two colours other than black and white keep their colours.
  path = SaveChecked(dir, "two-colours", two, params);
  EXPECT_EQ(HeaderOf(ReadFileBytes(path)).ColorType, 3);
  EXPECT_EQ(HeaderOf(ReadFileBytes(path)).BitDepth, 1);
  EXPECT_EQ(PillowRGBA(dir, path), RGBAOf(two, nullptr));
}

TEST(PngWrite, CompressionLevelsAndFilters) {
  TImBitmap picture;
  MakePicture(picture, 64, 48);
  auto image_data = [](const std::vector<uint8_t>& file) {
    std::vector<uint8_t> data;
    for (const TChunk& c : Chunks(file)) {
      if (c.Type == "IDAT") data.insert(data.end(), c.Data.begin(), c.Data.end());
    }
    return data;
  };
  std::vector<size_t> sizes;
  std::vector<uint8_t> pixels;
  for (int level = 0; level <= 9; ++level) {
    TIOParamsVals params;
    params.PngCompression = level;
    const auto file = Save(picture, params);
    sizes.push_back(file.size());
    const auto back = Load(file);
    ASSERT_FALSE(back->Aborted);
    if (level == 0) pixels = RGBAOf(back->Bitmap, nullptr);
    EXPECT_EQ(RGBAOf(back->Bitmap, nullptr), pixels) << level;
    if (level == 0) {
      // Level 0 stores: every deflate block is a stored block, and the rows
      // can be read straight out of the stream with their filter bytes (none).
      const auto z = image_data(file);
      // Index 2 skips the 2-byte zlib header. Each stored block is then one header byte (bit 0
      // final, bits 1-2 type), a little-endian LEN and its complement, then LEN raw bytes.
      size_t at = 2;
      std::vector<uint8_t> raw;
      bool last = false;
      while (!last && at + 5 <= z.size()) {
        ASSERT_EQ((z[at] >> 1) & 3, 0) << "block type at " << at;
        last = z[at] & 1;
        const size_t length = z[at + 1] | (z[at + 2] << 8);
        raw.insert(raw.end(), z.begin() + static_cast<long>(at) + 5, z.begin() + static_cast<long>(at + 5 + length));
        at += 5 + length;
      }
      // Each of the 48 rows is one filter byte plus 64 RGB pixels, 193 bytes, so 9264 bytes in
      // all.
      ASSERT_EQ(raw.size(), 48u * (64 * 3 + 1));
      for (size_t r = 0; r < 48; ++r) EXPECT_EQ(raw[r * (64 * 3 + 1)], 0);
    }
  }
  EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), sizes[9]);
  EXPECT_GT(sizes[0], sizes[9]);

  // The filter choice shows in the filter byte of each stored row.
  for (int filter : {1, 2}) {
    TIOParamsVals params;
    params.PngCompression = 0;
    params.PngFilter = static_cast<uint8_t>(filter);
    const auto file = Save(picture, params);
    const auto z = image_data(file);
    // z[7] is the first raw byte after the zlib header and the first block header, which is the
    // filter byte of row 0.
    EXPECT_EQ(z[2 + 5], filter == 1 ? 1 : 4);  // PNG numbers Paeth 4
    const auto back = Load(file);
    EXPECT_EQ(RGBAOf(back->Bitmap, nullptr), pixels);
  }
}

TEST(PngWrite, ChunksCarriedFromTheRecord) {
  TImBitmap picture;
  MakePicture(picture, 5, 4);
  TIOParamsVals params;
  params.PngTextKeys = {"Title", "Author", "", "Extra"};
  params.PngTextValues = {"Harbour", "Me", "no keyword", "unpaired?"};
  // There are four keys but three values. The third pair has an empty keyword and the fourth key
  // has no value, so only Title and Author are expected as tEXt chunks.
  params.PngTextValues.resize(3);  // only the first three pairs exist
  params.PngBackground = TRGB{30, 20, 10};
  params.SetDpiX(300);
  params.SetDpiY(72);
  const auto file = Save(picture, params);
  const auto chunks = Chunks(file);
  std::vector<std::string> texts;
  for (const TChunk& c : chunks) {
    if (c.Type == "tEXt") texts.emplace_back(c.Data.begin(), c.Data.end());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("Title\0Harbour", 13), std::string("Author\0Me", 9)}));
  ASSERT_NE(FindChunk(chunks, "bKGD"), nullptr);
  // An RGB bKGD is three 16-bit big-endian samples in red, green, blue order, here from the
  // background with red 10, green 20 and blue 30.
  EXPECT_EQ(FindChunk(chunks, "bKGD")->Data, (std::vector<uint8_t>{0, 10, 0, 20, 0, 30}));
  ASSERT_NE(FindChunk(chunks, "pHYs"), nullptr);
  // pHYs holds two 4-byte big-endian pixels-per-metre counts, for 300 and 72 dpi, then unit 1
  // (metre).
  EXPECT_EQ(FindChunk(chunks, "pHYs")->Data, (std::vector<uint8_t>{0, 0, 0x2E, 0x23, 0, 0, 0x0B, 0x13, 1}));

  // Read back, the record holds what was written.
  const auto back = Load(file);
  EXPECT_EQ(back->Params.PngTextKeys, (std::vector<std::string>{"Title", "Author"}));
  EXPECT_EQ(back->Params.PngBackground, (TRGB{30, 20, 10}));

  // Grey output gives the background's grey level; 16 bits scale it.
  TImBitmap grey(3, 3, im8g);
  grey.Fill(0);
  TIOParamsVals grey_params;
  grey_params.SamplesPerPixel = 1;
  grey_params.BitsPerSample = 16;
  grey_params.PngBackground = TRGB{200, 200, 200};
  const auto grey_file = Save(grey, grey_params);
  ASSERT_NE(FindChunk(Chunks(grey_file), "bKGD"), nullptr);
  // A 16-bit grey bKGD scales 200 by 257 to 51400, which is 0xC8C8, and reading back takes the
  // high byte 200.
  EXPECT_EQ(FindChunk(Chunks(grey_file), "bKGD")->Data, (std::vector<uint8_t>{200, 200}));
  EXPECT_EQ(Load(grey_file)->Params.PngBackground, (TRGB{200, 200, 200}));
}

/// A stream that takes only so many bytes.
class TShortStream final : public TStream {
 public:
  explicit TShortStream(int64_t room) : room_(room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    // Each write accepts at most the room left, and once it is used up every write returns 0. That
    // short count is how the writer sees a full disk.
    const int64_t done = std::min(count, room_);
    room_ -= done;
    return done;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

 private:
  int64_t room_;
};

TEST(PngWrite, FailuresAreReported) {
  TImBitmap picture;
  MakePicture(picture, 50, 50);
  TIOParamsVals params;
  int reports = 0;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  progress.OnProgress = [&reports](TImageIO*, int) { ++reports; };
  // Twenty bytes is less than the 33 of the signature and IHDR, so writing fails before any row.
  TShortStream full_disk(20);
  WritePngStream(full_disk, picture, params, nullptr, progress);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(reports, 0);  // the row loop never started

  TImBitmap empty;
  TMemoryStream stream;
  // Bad input behaves differently from a failing stream: an empty bitmap, or one wider than
  // 1000000 pixels, throws EInvalidGraphic instead of setting Aborted.
  EXPECT_THROW(WritePngStream(stream, empty, params, nullptr, progress), EInvalidGraphic);
  TImBitmap too_wide(1000001, 1, im1g);
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 1;
  try {
    WritePngStream(stream, too_wide, params, nullptr, progress);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Error on creating PNG");
  }
}

// ---------------------------------------------------------------- through the I/O object

TEST(PngImageIO, LoadAndSaveByFileName) {
  if (!HavePeers()) FAIL() << "ImageMagick, pngcheck or Pillow missing (scripts/deps.sh installs them)";
  TempDir dir;
  const std::string source = dir.File("source.png");
  // The alpha ramps as i/w across the 31 columns, so column 0 is fully clear. bKGD is excluded so
  // the reader has no background chunk and must keep the preset.
  ASSERT_EQ(RunCommand("convert -size 31x9 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "
                       "-define png:color-type=6 -define png:exclude-chunk=bKGD '" + source + "'"),
            0);
  TImageIO io;
  io.SetBackground(0x00332211);
  io.LoadFile(source);
  ASSERT_FALSE(io.Aborted);
  TImBitmap* bitmap = io.Bitmap();
  ASSERT_TRUE(bitmap->HasAlphaChannel());
  EXPECT_FALSE(bitmap->ExistingAlphaChannel()->AlphaFull());
  // SetBackground's 0x00332211 is expected to appear as TRGB{0x33, 0x22, 0x11}.
  EXPECT_EQ(io.IOParams.PngBackground, (TRGB{0x33, 0x22, 0x11}));  // no bKGD: the preset stays
  const auto expected = MagickRGBA(dir, source);

  // A real alpha channel is written as RGB with alpha and survives the peers.
  const std::string out = dir.File("OUT.PNG");
  io.SaveFile(out);
  ASSERT_FALSE(io.Aborted);
  EXPECT_EQ(RunCommand("pngcheck -q '" + out + "' >/dev/null"), 0);
  EXPECT_EQ(HeaderOf(ReadFileBytes(out)).ColorType, 6);
  EXPECT_EQ(MagickRGBA(dir, out), expected);
  EXPECT_EQ(PillowRGBA(dir, out), expected);

  // A damaged file through the same road sets Aborted and raises nothing.
  auto bytes = ReadFileBytes(out);
  bytes.resize(bytes.size() / 2);
  WriteFileBytes(dir.File("half.png"), bytes);
  // LoadFile is called without a try block, so any exception from a truncated file would fail the
  // test; only Aborted may show the failure.
  io.LoadFile(dir.File("half.png"));
  EXPECT_TRUE(io.Aborted);
}

}  // namespace
}  // namespace tessaly
