// Tessaly tests: the icon and cursor reader, writer and content tests on
// files built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/bmp/bmp.h"
#include "codecs/ico/ico.h"
#include "codecs/ico_test_util.h"
#include "codecs/png/png_codec.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing_ico;

// Alpha 255 in the top byte of the 0xAARRGGBB values used throughout; Sample(32, kOpaque) ORs it
// into every pixel.
constexpr uint32_t kOpaque = 0xFF000000u;

// Grows the bytes with zeros to at least size and never shrinks them; the detection cases pad an
// empty-directory icon to 40 bytes so that only its zero count can reject it.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(std::max(bytes.size(), size), 0);
  return bytes;
}

// A 5 x 3 image (odd width: padded rows) of the depth, every third pixel masked.
Dib Sample(int bits, uint32_t alpha_bytes = 0) {
  Dib d;
  d.width = 5;
  d.height = 3;
  d.bits = bits;
  if (bits <= 8) {
    // A full palette of 2^bits entries: black and white for 1 bit, else 0x102030 * i + 7, so entry
    // 0 is 0x000007, entry 1 0x102037 and entry 2 0x204067.
    const int n = 1 << bits;
    for (int i = 0; i < n; ++i) d.palette.push_back(bits == 1 ? (i ? 0xFFFFFFu : 0u) : 0x102030u * static_cast<uint32_t>(i) + 7);
  }
  for (int32_t y = 0; y < d.height; ++y) {
    for (int32_t x = 0; x < d.width; ++x) {
      // Pixel k runs 0 to 14 in row-major order from the top row.
      const uint32_t k = static_cast<uint32_t>(x + 5 * y);
      // Indices are k modulo the palette size (alternating 0 and 1 at 1 bit, 0 to 14 otherwise).
      // Deeper pixels get colour k * 0x0A0B0C + 3, at most 0x8C9AAB for k = 14, so the colour
      // never spills into the alpha byte; alpha_bytes 1 gives alpha k * 17 (0 to 238), and any
      // other value is ORed in as the alpha itself.
      d.pixels.push_back(bits <= 8 ? k % (1u << bits) : (alpha_bytes == 1 ? (k * 17) << 24 : alpha_bytes) | (k * 0x0A0B0Cu + 3));
      // Masks five of the fifteen pixels: (0,0), (3,0), (2,1), (1,2) and (4,2).
      d.masked.push_back((x + y) % 3 == 0 ? 1 : 0);
    }
  }
  return d;
}

Dib TwoColourSample() {
  // Keeps Sample(1)'s alternating indices but uses a palette with no black entry, so the reader
  // does not treat it as a bilevel image.
  Dib d = Sample(1);
  d.palette = {0x102030, 0xA0B0C0};
  return d;
}

// Sizes are checked with ASSERT, so a wrong size ends the check before any pixel is compared; want
// is row-major, want[y * w + x].
void ExpectImage(const Decoded& got, int32_t w, int32_t h, const std::vector<uint32_t>& want, const std::string& what) {
  ASSERT_FALSE(got.aborted) << what << ": " << got.reason;
  ASSERT_EQ(got.bitmap->Width(), w) << what;
  ASSERT_EQ(got.bitmap->Height(), h) << what;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      EXPECT_EQ(Pixel(got, x, y), want[static_cast<size_t>(y * w + x)]) << what << " at " << x << "," << y;
    }
  }
}

// What the reader makes of Sample(bits): palette colours, masked pixels
// transparent; colour-mapped ones painted with the background, 1-bit ones
// showing the background where the colour bit is clear and its opposite
// where set.
std::vector<uint32_t> Expected(const Dib& d, bool alpha_from_bytes, bool mask_used) {
  // For Sample(8), pixel 0 is masked and comes out 0x00FFFFFF, while pixel 1 is not and comes out
  // 0xFF102037, opaque palette entry 1. Masked 24- and 32-bit pixels keep their own colour; only
  // their alpha changes.
  std::vector<uint32_t> want;
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    const bool m = mask_used && d.masked[i] != 0;
    const uint32_t p = d.pixels[i];
    uint32_t colour = 0;
    if (d.bits == 1) {
      // A masked 1-bit pixel with its bit clear shows white and with it set shows black: the white
      // default background and its inverse.
      colour = m ? ((p & 1) ? 0u : 0xFFFFFFu) : d.palette[p & 1];
    } else if (d.bits <= 8) {
      colour = m ? 0xFFFFFFu : d.palette[p];
    } else {
      colour = p & 0xFFFFFFu;
    }
    // When alpha comes from the bytes the mask plays no part, which is why those cases pass
    // mask_used false.
    const uint32_t alpha = alpha_from_bytes ? p >> 24 : m ? 0 : 255;
    want.push_back(alpha << 24 | colour);
  }
  return want;
}

TEST(IcoRead, EveryDepthWithItsMask) {
  struct Case {
    const char* name;
    Dib dib;
    bool alpha_bytes, mask_used;
  };
  // alpha_bytes and mask_used choose how Expected derives alpha: the all-zero case falls back to
  // the mask, and the all-opaque one gives 255 everywhere even though five pixels are masked.
  const Case cases[] = {
      {"1-bit", Sample(1), false, true},
      {"1-bit of two colours", TwoColourSample(), false, true},
      {"4-bit", Sample(4), false, true},
      {"8-bit", Sample(8), false, true},
      {"24-bit", Sample(24), false, true},
      {"32-bit with alpha bytes", Sample(32, 1), true, false},
      {"32-bit all-zero alpha takes the mask", Sample(32, 0), false, true},
      {"32-bit all-opaque alpha ignores the mask", Sample(32, kOpaque), false, false},
  };
  for (const Case& c : cases) {
    const Decoded got = Read(IconFile({EntryOf(c.dib)}));
    ExpectImage(got, 5, 3, Expected(c.dib, c.alpha_bytes, c.mask_used), c.name);
    // Only a 1-bit image whose first palette entry is black comes back as im1g; the two-colour
    // sample's first entry 0x102030 sends it to im24RGB.
    const bool bilevel = c.dib.bits == 1 && c.dib.palette[0] == 0;
    EXPECT_EQ(got.bitmap->PixelFormat(), bilevel ? im1g : im24RGB) << c.name;
    // Mapped depths report their depth as BitsPerSample, one sample and 2^bits map entries; 24 and
    // 32 bits report 8 bits by 3 or 4 samples and no map.
    EXPECT_EQ(got.params.BitsPerSample, c.dib.bits <= 8 ? c.dib.bits : 8) << c.name;
    EXPECT_EQ(got.params.SamplesPerPixel, c.dib.bits <= 8 ? 1 : c.dib.bits == 32 ? 4 : 3) << c.name;
    EXPECT_EQ(got.params.ColorMapCount, c.dib.bits <= 8 ? 1 << c.dib.bits : 0) << c.name;
    EXPECT_EQ(got.params.ImageCount, 1) << c.name;
    // Without alpha: no plane, and the same colours (masked ones painted).
    const Decoded opaque = Read(IconFile({EntryOf(c.dib)}), {.ignore_alpha = true});
    // With ignore_alpha no mask plane is made, even for cases whose masks or alpha bytes hide
    // pixels.
    EXPECT_EQ(opaque.mask, nullptr) << c.name;
  }
  // No masked pixel: the image has no alpha.
  Dib plain = Sample(8);
  // With every mask bit cleared nothing is transparent, so no alpha plane appears.
  plain.masked.assign(plain.masked.size(), 0);
  EXPECT_EQ(Read(IconFile({EntryOf(plain)})).mask, nullptr);
}

TEST(IcoRead, NativePixelFormatKeepsIndices) {
  for (int bits : {4, 8}) {
    const Dib d = Sample(bits);
    // native keeps 4- and 8-bit images as im8p indices instead of expanding them to RGB.
    const Decoded got = Read(IconFile({EntryOf(d)}), {.native = true});
    ASSERT_FALSE(got.aborted) << got.reason;
    ASSERT_EQ(got.bitmap->PixelFormat(), im8p);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        const size_t i = static_cast<size_t>(y * 5 + x);
        // Masked pixels keep their index; only their alpha says so.
        EXPECT_EQ(got.bitmap->PixelByte(x, y), d.pixels[i]);
        // The mask plane is 0 where the icon's mask bit is set and 255 elsewhere.
        EXPECT_EQ(got.mask->GetPixel(x, y), d.masked[i] ? 0 : 255);
      }
    }
  }
  // Two colours other than black and white keep their palette.
  const Decoded two = Read(IconFile({EntryOf(TwoColourSample())}), {.native = true});
  ASSERT_EQ(two.bitmap->PixelFormat(), im8p);
  // Pixel (1,0) holds index 1, so it reads as opaque palette entry 0xA0B0C0.
  EXPECT_EQ(Pixel(two, 1, 0), 0xFFA0B0C0u);

  Dib sixteen = Sample(24);
  // Relabels a 24-bit sample as 16 bits; the native form refuses this depth with the reason below,
  // while the plain load expands it.
  sixteen.bits = 16;
  const Decoded refused = Read(IconFile({EntryOf(sixteen)}), {.native = true});
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.reason, "Unsupported pixel format");
  // Without it a 16-bit image decodes as colour.
  EXPECT_FALSE(Read(IconFile({EntryOf(sixteen)})).aborted);
}

TEST(IcoRead, OneBitMaskShowsTheBackground) {
  Dib d;
  d.width = 9;
  d.height = 2;
  d.bits = 1;
  d.palette = {0, 0xFFFFFF};
  d.masked.assign(18, 1);
  d.pixels.assign(18, 0);
  // Every other pixel of both rows is masked with its colour bit clear.
  d.pixels[4] = 1;  // masked with its colour bit set: the screen inverted
  for (TColor background : {clWhite, clBlack}) {
    // The background option is what masked pixels are painted with.
    const Decoded got = Read(IconFile({EntryOf(d)}), {.background = background});
    ASSERT_FALSE(got.aborted);
    for (int32_t x = 0; x < 9; ++x) {
      // Bit-clear masked pixels show the background and pixel 4 shows its inverse, so pixel 4 is
      // white only on black; every pixel comes back with alpha 0.
      const bool white = (x == 4) != (background == clWhite);
      EXPECT_EQ(Pixel(got, x, 0), white ? 0x00FFFFFFu : 0u) << x;
    }
  }
}

TEST(IcoRead, EntryChoiceAndSizesTable) {
  Dib big = Sample(24);  // the directory says 256 x 256; the header gives 5 x 3
  Entry e256 = EntryOf(big);
  // A directory size of 0 stands for 256 pixels, so this entry is indexed after all the smaller
  // ones.
  e256.width = e256.height = 0;
  Dib two = Sample(8);
  two.width = 2, two.height = 2;
  two.pixels = {1, 2, 3, 4};
  two.masked = {0, 0, 0, 0};
  Dib wide = Sample(32, 1);
  wide.width = 3, wide.height = 1;
  wide.pixels = {0xFF010203, 0xFF040506, 0xFF070809};
  wide.masked = {0, 0, 0};
  Entry e16 = EntryOf(Sample(4));
  e16.bit_count = 0;  // the colour count (16) says 4 bits
  // The directory order is 256-pixel, 2 x 2, 3 x 1, 5 x 3; the reader's indices become 2 x 2 = 0,
  // 3 x 1 = 1, 5 x 3 = 2 and the 256-pixel entry = 3.
  const std::vector<uint8_t> file = IconFile({e256, EntryOf(two), EntryOf(wide), e16});

  // Index 0 passes over the leading 256-pixel entry; it comes after the others.
  EXPECT_EQ(Read(file, {.index = 0}).bitmap->Width(), 2);
  EXPECT_EQ(Read(file, {.index = 1}).bitmap->Width(), 3);
  // Index 2 is e16, whose 4 bits come from its colour count of 16 because its directory bit count
  // is 0.
  EXPECT_EQ(Read(file, {.index = 2}).params.BitsPerSample, 4);
  const Decoded last = Read(file, {.index = 3});
  ASSERT_FALSE(last.aborted) << last.reason;
  // The 256-pixel entry's own header gives 5 x 3, and that is the size loaded.
  EXPECT_EQ(last.bitmap->Width(), 5);
  EXPECT_EQ(last.bitmap->Height(), 3);
  // ImageCount counts every directory entry, whichever index is read.
  EXPECT_EQ(last.params.ImageCount, 4);

  const Decoded first = Read(file);
  // Only the first four slots of the tables are compared; they follow the reader's index order,
  // and e16's bit count shows as 4, taken from its colour count.
  const std::vector<TIcoSize> sizes(first.params.IcoSizes.begin(), first.params.IcoSizes.begin() + 4);
  EXPECT_EQ(sizes, (std::vector<TIcoSize>{{2, 2}, {3, 1}, {5, 3}, {0, 0}}));
  EXPECT_EQ(std::vector<int32_t>(first.params.IcoBitCounts.begin(), first.params.IcoBitCounts.begin() + 4),
            (std::vector<int32_t>{8, 32, 4, 0}));

  // An icon of one 256-pixel image loads it.
  const Decoded only = Read(IconFile({e256}));
  EXPECT_FALSE(only.aborted) << only.reason;
  EXPECT_EQ(only.bitmap->Width(), 5);

  // An index outside the directory fails and leaves the bitmap alone.
  for (int index : {-1, 4}) {
    // Both -1 and one past the last index fail with the count in the reason, and the bitmap stays
    // empty.
    const Decoded outside = Read(file, {.index = index});
    EXPECT_TRUE(outside.aborted);
    EXPECT_EQ(outside.reason, "the icon has no image " + std::to_string(index) + " (it holds 4)");
    EXPECT_TRUE(outside.bitmap->IsEmpty());
  }
}

TEST(IcoRead, BitCountAndSizeFallbacks) {
  // Header bit count 0: the entry's, else the colour count's; none fails.
  Dib d = Sample(8);
  d.header_bits = 0;
  Entry e = EntryOf(d);
  // With the header's bit count at 0, the directory's 8 is used.
  EXPECT_EQ(Read(IconFile({e})).params.BitsPerSample, 8);
  e.bit_count = 0;
  // With both at 0 the colour count decides: 255 colours need 8 bits.
  e.colors = 255;
  EXPECT_EQ(Read(IconFile({e})).params.BitsPerSample, 8);
  e.colors = 0;
  // Header bit count, directory bit count and colour count all 0 leave no depth, so the load
  // fails.
  const Decoded none = Read(IconFile({e}));
  EXPECT_TRUE(none.aborted);
  EXPECT_EQ(none.reason, "icon entry 0 has no bit count");

  // A header that disagrees with the directory about the width wins while
  // plausible; past 2048 pixels the file is refused.
  Entry lying = EntryOf(Sample(24));
  // The directory says 16 x 16 against the header's 5 x 3.
  lying.width = 16;
  lying.height = 16;
  const Decoded header_wins = Read(IconFile({lying}));
  EXPECT_FALSE(header_wins.aborted) << header_wins.reason;
  EXPECT_EQ(header_wins.bitmap->Width(), 5);
  EXPECT_EQ(header_wins.bitmap->Height(), 3);
  Dib huge = Sample(24);
  // 5000 is past the 2048-pixel limit, so the mismatch with the directory's 5 is refused instead
  // of believed.
  huge.header_width = 5000;
  const Decoded refused = Read(IconFile({EntryOf(huge)}));
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(refused.reason, "icon entry 0 is 5000 pixels wide, the directory says 5");

  // Resolution from the header: 3780 pixels per metre are 96 DPI.
  Dib dpi = Sample(24);
  dpi.pels_per_meter = 3780;
  // 3780 × 0.0254 = 96.01, reported as 96.
  EXPECT_EQ(Read(IconFile({EntryOf(dpi)})).params.DpiX, 96);
}

TEST(IcoRead, BitmapUnderAnIconName) {
  TImBitmap image(3, 2, im24RGB);
  // Fill's value has red in its low byte, so the filled image reads back as opaque red 0xFFFF0000.
  image.Fill(0x0000FF);
  TIOParamsVals params;
  bool aborted = false;
  TCodecProgress progress;
  // The writer reports a failure by setting the flag that Aborted points at.
  progress.Aborted = &aborted;
  TMemoryStream bmp;
  WriteBmpStream(bmp, image, params, false, progress);
  // A plain BMP file, with no icon directory in front, still loads through the icon reader.
  const Decoded got = Read(bmp.Bytes());
  ASSERT_FALSE(got.aborted) << got.reason;
  EXPECT_EQ(Pixel(got, 2, 1), 0xFFFF0000u);
}

// Declared ahead so that PngUnderAnIconName can use it before its definition.
std::vector<uint8_t> PngOf(int32_t w, int32_t h, bool transparent_corner);

TEST(IcoRead, PngUnderAnIconName) {
  for (bool cursor : {false, true}) {
    // A bare PNG loads whether the file is taken as an icon or as a cursor, and its transparent
    // corner is kept.
    const Decoded got = Read(PngOf(3, 2, true), {.cursor = cursor});
    ASSERT_FALSE(got.aborted) << got.reason;
    EXPECT_EQ(got.bitmap->Width(), 3);
    EXPECT_EQ(Pixel(got, 0, 0) >> 24, 0u);
  }
}

std::vector<uint8_t> PngOf(int32_t w, int32_t h, bool transparent_corner) {
  TImBitmap image(w, h, im24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) image.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200});
  TImMask mask;
  // An 8-bit mask, opaque except for the optional transparent top-left corner, written as the
  // PNG's alpha.
  mask.Allocate(w, h, 8);
  mask.Fill(255);
  if (transparent_corner) mask.SetPixel(0, 0, 0);
  TIOParamsVals params;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  TMemoryStream png;
  WritePngStream(png, image, params, &mask, progress);
  EXPECT_FALSE(aborted);
  return png.Bytes();
}

TEST(IcoRead, PngEntriesGoThroughThePngReader) {
  Entry png;
  png.width = png.height = 0;
  png.bit_count = 32;
  // 300 pixels is wider than any directory size can state, so only the PNG's own header can give
  // the width.
  png.data = PngOf(300, 2, true);
  png.data.insert(png.data.end(), 64, 0xEE);  // whatever follows is not the PNG's
  const std::vector<uint8_t> file = IconFile({EntryOf(Sample(8)), png});
  // The 8-bit entry is index 0, and the PNG, with directory size 0, is index 1.
  const Decoded got = Read(file, {.index = 1});
  ASSERT_FALSE(got.aborted) << got.reason;
  EXPECT_EQ(got.bitmap->Width(), 300);
  EXPECT_EQ(Pixel(got, 0, 0) >> 24, 0u);
  // Pixel (7,1) is red 200, green 1 and blue 7, as PngOf wrote it.
  EXPECT_EQ(Pixel(got, 7, 1), 0xFFC80107u);
  EXPECT_EQ(got.params.ImageCount, 2);
  // params_only reads the PNG's size without decoding pixels, leaving the bitmap empty.
  const Decoded probe = Read(file, {.index = 1, .params_only = true});
  EXPECT_EQ(probe.params.Width, 300);
  EXPECT_TRUE(probe.bitmap->IsEmpty());
  // Cursors hold PNG images too.
  png.planes = 3;
  png.bit_count = 4;
  const Decoded cursor = Read(IconFile({png}, 2), {.cursor = true});
  ASSERT_FALSE(cursor.aborted) << cursor.reason;
  EXPECT_EQ(cursor.bitmap->Width(), 300);
  EXPECT_EQ(cursor.params.CurHotspotX, 3);
  // A damaged PNG fails with its entry named.
  png.data.resize(60);
  const Decoded damaged = Read(IconFile({png}));
  EXPECT_TRUE(damaged.aborted);
  EXPECT_EQ(damaged.reason, "PNG file ends early");
}

TEST(CurRead, HotSpotSizesAndMaskedColours) {
  Dib d = Sample(8);
  Entry e = EntryOf(d);
  e.planes = 4;  // hot spot x
  // The bit count field is the hot spot y.
  e.bit_count = 2;
  const std::vector<uint8_t> file = IconFile({e}, 2);
  const Decoded with_alpha = Read(file, {.cursor = true});
  ASSERT_FALSE(with_alpha.aborted) << with_alpha.reason;
  EXPECT_EQ(with_alpha.params.CurHotspotX, 4);
  EXPECT_EQ(with_alpha.params.CurHotspotY, 2);
  // The depth comes from the 8-bit header, because the directory's planes and bit count hold the
  // hot spot.
  EXPECT_EQ(with_alpha.params.BitsPerSample, 8);
  EXPECT_EQ(with_alpha.params.SamplesPerPixel, 1);
  // With alpha, masked pixels keep their colour; without, they show the background.
  const std::vector<uint32_t> masked_painted = Expected(d, false, true);
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    const int32_t x = static_cast<int32_t>(i % 5), y = static_cast<int32_t>(i / 5);
    EXPECT_EQ(Pixel(with_alpha, x, y), (masked_painted[i] & 0xFF000000u) | d.palette[d.pixels[i]]);
  }
  const Decoded without = Read(file, {.cursor = true, .ignore_alpha = true, .background = 0x00123456});
  // Background 0x00123456 has red 0x56 in its low byte; pixel (0,0) is masked and, with alpha
  // ignored, comes back as opaque 0xFF563412.
  EXPECT_EQ(Pixel(without, 0, 0), 0xFF563412u);
  // Not kept in colour-mapped form, and a 24-bit cursor records 8 bits by 3.
  EXPECT_EQ(Read(file, {.cursor = true, .native = true}).bitmap->PixelFormat(), im24RGB);
  EXPECT_EQ(Read(IconFile({EntryOf(Sample(24))}, 2), {.cursor = true}).params.SamplesPerPixel, 3);

  // Entry sizes of 0 are 256 in cursors.
  Dib large;
  large.width = large.height = 256;
  large.bits = 1;
  large.palette = {0, 0xFFFFFF};
  Entry e256 = EntryOf(large);
  // A 256 x 256 1-bit cursor with 0 stored for both directory sizes; its black-first palette makes
  // it load as im1g.
  e256.width = e256.height = 0;
  const Decoded full = Read(IconFile({e256}, 2), {.cursor = true});
  ASSERT_FALSE(full.aborted) << full.reason;
  EXPECT_EQ(full.bitmap->Width(), 256);
  EXPECT_EQ(full.bitmap->PixelFormat(), im1g);
}

TEST(IcoRead, BareResourceImages) {
  const Dib d = Sample(24);
  // resource mode takes the bitmap bytes alone, with no directory in front.
  const Decoded icon = Read(d.Bytes(), {.resource = true});
  ExpectImage(icon, 5, 3, Expected(d, false, true), "icon resource");
  // A cursor resource starts with the hot spot as two little-endian 16-bit values, 7 and 9, before
  // the bitmap.
  std::vector<uint8_t> cursor = {7, 0, 9, 0};
  const std::vector<uint8_t> image = d.Bytes();
  cursor.insert(cursor.end(), image.begin(), image.end());
  const Decoded got = Read(cursor, {.cursor = true, .resource = true});
  ExpectImage(got, 5, 3, Expected(d, false, true), "cursor resource");
  EXPECT_EQ(got.params.CurHotspotX, 7);
  EXPECT_EQ(got.params.CurHotspotY, 9);
}

TEST(IcoRead, ParametersOnlyGiveTheFullLoadsSize) {
  Entry e256 = EntryOf(Sample(24));
  e256.width = e256.height = 0;
  Dib d = Sample(4);
  // 2835 pixels per metre is 72 DPI (2835 × 0.0254 = 72.01).
  d.pels_per_meter = 2835;
  // Index 0 is this 4-bit entry, index 1 the 32-bit one and index 2 the 256-pixel entry.
  const std::vector<uint8_t> file = IconFile({EntryOf(d), e256, EntryOf(Sample(32, 1))});
  // For each index, the probe's size, depth, map size and resolution must match what a full load
  // reports.
  for (int index = 0; index < 3; ++index) {
    const Decoded probe = Read(file, {.index = index, .params_only = true});
    const Decoded full = Read(file, {.index = index});
    ASSERT_FALSE(probe.aborted) << probe.reason;
    EXPECT_TRUE(probe.bitmap->IsEmpty());
    EXPECT_EQ(probe.params.Width, full.bitmap->Width());
    EXPECT_EQ(probe.params.Height, full.bitmap->Height());
    EXPECT_EQ(probe.params.BitsPerSample, full.params.BitsPerSample);
    EXPECT_EQ(probe.params.ColorMapCount, full.params.ColorMapCount);
    EXPECT_EQ(probe.params.DpiX, full.params.DpiX);
  }
  // Without an index the probe reads index 0, the 4-bit entry at 72 DPI.
  EXPECT_EQ(Read(file, {.params_only = true}).params.DpiX, 72);
}

TEST(IcoRead, HostileFilesFailCleanly) {
  const std::vector<uint8_t> good = IconFile({EntryOf(Sample(8)), EntryOf(Sample(32, 1)), EntryOf(Sample(1))});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "not an icon file"});
  // Type 3 is neither the icon type 1 nor the cursor type 2.
  cases.push_back({"wrong type", IconFile({EntryOf(Sample(8))}, 3), "not an icon file"});
  cases.push_back({"no entries", IconFile({}), "the icon holds no images"});
  // A count of 4000 calls for a directory of 6 + 16 × 4000 bytes, far past the end of the file.
  cases.push_back({"count past the end", IconFile({EntryOf(Sample(8))}, 1, 4000), "icon directory is truncated"});
  Entry past = EntryOf(Sample(8));
  past.offset_field = 1 << 30;
  cases.push_back({"offset past the end", IconFile({past}), "icon entry 0 lies past the end of the file"});
  Entry inside = EntryOf(Sample(8));
  inside.offset_field = 10;
  // A one-entry directory ends at byte 22, so offset 10 points into it.
  cases.push_back({"offset inside the directory", IconFile({inside}), "icon entry 0 lies inside the directory"});
  Dib tall = Sample(24);
  tall.header_width = 0;
  Entry huge = EntryOf(tall);
  huge.width = huge.height = 0;  // the header decides: 30000 x 30000
  // Width is at header offset 4 and height at offset 8; the height counts colour rows and mask
  // rows, so 60000 means 30000 rows. That size passes the image limit, but the entry's data is far
  // shorter than the image needs.
  Put(huge.data, 4, 30000, 4);
  Put(huge.data, 8, 60000, 4);
  cases.push_back({"huge header", IconFile({huge}), "icon entry 0 is truncated"});
  // 70000 x 70000 is past the bitmap size limit.
  Put(huge.data, 4, 70000, 4);
  Put(huge.data, 8, 140000, 4);
  cases.push_back({"beyond any bitmap", IconFile({huge}), "image too large: 70000 x 70000"});
  Entry lying_size = EntryOf(Sample(8));
  lying_size.size_field = 0xFFFFFFFF;  // the size field is not needed to read the image
  // An empty reason means this case must load.
  cases.push_back({"lying entry size", IconFile({lying_size}), ""});
  Entry rle = EntryOf(Sample(8));
  // Offset 16 is the header's compression field, and the reader rejects compression 1.
  Put(rle.data, 16, 1, 4);
  cases.push_back({"compressed bitmap", IconFile({rle}), "icon entry 0 has an unsupported depth (8 bits, compression 1)"});
  Entry no_header = EntryOf(Sample(8));
  // A header size of 20 is neither a bitmap header the reader accepts nor the start of a PNG
  // signature.
  Put(no_header.data, 0, 20, 4);
  cases.push_back({"unknown header", IconFile({no_header}), "icon entry 0 is neither a bitmap nor a PNG image"});
  for (const Case& c : cases) {
    const Decoded got = Read(c.bytes);
    // A case fails exactly when it names a reason, and the reason must match word for word.
    EXPECT_EQ(got.aborted, !c.reason.empty()) << c.name;
    EXPECT_EQ(got.reason, c.reason) << c.name;
    if (got.aborted) {
      EXPECT_TRUE(got.bitmap->IsEmpty()) << c.name;
    }
  }

  // Every prefix ends cleanly: a failure, or the chosen image whole (a
  // missing mask leaves it opaque).
  for (size_t n = 0; n < good.size(); ++n) {
    // good holds 8-, 32- and 1-bit entries that are all 5 pixels wide, so any load that succeeds
    // must give width 5.
    const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    for (int index = 0; index < 3; ++index) {
      const Decoded got = Read(prefix, {.index = index});
      if (!got.aborted) {
        EXPECT_EQ(got.bitmap->Width(), 5) << n;
      } else {
        EXPECT_FALSE(got.reason.empty()) << n;
      }
    }
  }
  // Random damage never crashes or reads outside the data (the sanitizers watch).
  std::mt19937 random(21);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // Each round overwrites 1 to 8 random bytes of good, reads a random index and asks for the
    // native form on odd rounds; only failures are checked, and each must carry a reason.
    const int hits = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < hits; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    const Decoded got = Read(bytes, {.index = static_cast<int>(random() % 3), .native = (round & 1) != 0});
    if (got.aborted) {
      EXPECT_FALSE(got.reason.empty());
    }
  }
}

TEST(IcoDetect, ContentTests) {
  const std::vector<uint8_t> icon = IconFile({EntryOf(Sample(8))});
  const std::vector<uint8_t> cursor = IconFile({EntryOf(Sample(8))}, 2);
  Entry reserved = EntryOf(Sample(8));
  reserved.reserved = 1;
  Entry inside = EntryOf(Sample(8));
  // The entry record ends at byte 22, so 21 overlaps its own directory record.
  inside.offset_field = 21;  // below the end of its own entry
  std::vector<uint8_t> zero_size = icon;
  // Byte 14 is the first entry's size field.
  Put(zero_size, 14, 0, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ico, cur;
  };
  // 22 bytes hold only the header and one directory entry; one more byte is enough for detection
  // to accept the file.
  const Case cases[] = {
      {"icon", icon, true, false},
      {"cursor", cursor, false, true},
      {"22 bytes", std::vector<uint8_t>(icon.begin(), icon.begin() + 22), false, false},
      {"23 bytes", std::vector<uint8_t>(icon.begin(), icon.begin() + 23), true, false},
      {"reserved entry byte", IconFile({reserved}), false, false},
      {"offset inside its entry", IconFile({inside}), false, false},
      {"zero size", zero_size, false, false},
      {"no entries", Padded(IconFile({}), 40), false, false},
  };
  for (const Case& c : cases) {
    TBufferStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    s.SetPosition(0);
    EXPECT_EQ(IsIcoStream(s), c.ico) << c.name;
    // Detection must leave the stream where it found it, here at 0.
    EXPECT_EQ(s.Position(), 0) << c.name;
    EXPECT_EQ(IsCurStream(s), c.cur) << c.name;
  }
  TBufferStream s(icon.data(), static_cast<int64_t>(icon.size()));
  // CountIcoImages reads the count and restores the position, so s can go straight on to
  // DetectStreamFormat.
  EXPECT_EQ(CountIcoImages(s), 1);
  EXPECT_EQ(s.Position(), 0);
  TBufferStream c(cursor.data(), static_cast<int64_t>(cursor.size()));
  EXPECT_EQ(DetectStreamFormat(s), ftICO);
  EXPECT_EQ(DetectStreamFormat(c), ftCUR);
}

// ---- the writer

// A 7 x 5 image of five colours with a transparent column and a half-
// transparent pixel.
void SampleImage(TImBitmap& image, bool with_alpha, bool bilevel = false) {
  ASSERT_TRUE(image.Allocate(7, 5, im24RGB));
  const TRGB colours[] = {{0, 0, 0}, {255, 255, 255}, {10, 200, 30}, {250, 100, 0}, {40, 40, 160}};
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) image.SetPixelRGB(x, y, colours[(x + 2 * y) % (bilevel ? 2 : 5)]);
  if (!with_alpha) return;
  TImBitmap* alpha = image.AlphaChannel();
  // Column 1 becomes fully transparent and pixel (4,2) half transparent at 128.
  for (int32_t y = 0; y < 5; ++y) alpha->SetPixelByte(1, y, 0);
  alpha->SetPixelByte(4, 2, 128);
  alpha->SetAlphaFull(false);
}

uint32_t SourcePixel(TImBitmap& image, int32_t x, int32_t y) {
  const TRGB c = image.PixelRGB(x, y);
  // Packs a pixel as 0xAARRGGBB, like Pixel, with alpha 255 when the image has no alpha plane.
  const uint32_t a = image.HasAlphaChannel() ? image.AlphaChannel()->PixelByte(x, y) : 255u;
  return a << 24 | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

TEST(IcoWrite, DefaultPhotoExampleByteForByte) {
  TImageIO io;
  TImBitmap& image = *io.Bitmap();
  ASSERT_TRUE(image.Allocate(100, 80, im24RGB));
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) image.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x < 50 ? 200 : 0), 90, static_cast<uint8_t>(y < 40 ? 0 : 255)});
  TMemoryStream out;
  // Default parameters write one 64 x 64 entry of 8 bits.
  io.SaveStreamICO(out);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  const std::vector<uint8_t>& b = out.Bytes();
  ASSERT_EQ(b.size(), 22u + 5672u);
  // Directory: reserved 0, type 1, one entry; 64 x 64; colour count 255; reserved, planes and bit
  // count 0; entry size 0x1628 = 5672; offset 22.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 22),
            (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 0x40, 0x40, 0xFF, 0, 0, 0, 0, 0, 0x28, 0x16, 0, 0, 22, 0, 0, 0}));
  // Header size 40, width 64 and height 128, because the height counts both the colour rows and
  // the mask rows.
  const uint32_t header[] = {40, 64, 128};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(b, 22 + 4 * i, 4), header[i]);
  EXPECT_EQ(Get(b, 34, 2), 1u);
  EXPECT_EQ(Get(b, 36, 2), 8u);
  EXPECT_EQ(Get(b, 38, 4), 0u);
  // 4096 index bytes plus a mask of 64 rows × 8 bytes give 4608; adding the 40-byte header and the
  // 1024-byte palette makes the 5672-byte entry.
  EXPECT_EQ(Get(b, 42, 4), 4608u);
  EXPECT_EQ(Get(b, 46, 4), 11811u);  // 300 DPI
  EXPECT_EQ(Get(b, 50, 4), 11811u);
  EXPECT_EQ(Get(b, 54, 4), 0u);
  EXPECT_EQ(Get(b, 58, 4), 0u);
  EXPECT_EQ(Get(b, 62, 4), 0u);  // palette entry 0: the transparent black
  // Everything after the index bytes is the mask, and all zero means no pixel is masked.
  for (size_t i = 22 + 40 + 1024 + 4096; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  // Four colours, no index 0; the bottom row comes first.
  const Decoded got = Read(b);
  ASSERT_FALSE(got.aborted);
  // The first decoded row is the top one: (0,0) is blue 200 with green 90, and (63,63) is red 255
  // with green 90.
  EXPECT_EQ(Pixel(got, 0, 0), 0xFF005AC8u);
  EXPECT_EQ(Pixel(got, 63, 63), 0xFFFF5A00u);
  // 255 matches the directory's colour count: the 256-entry palette less index 0.
  EXPECT_EQ(io.IOParams.ColorMapCount, 255);
}

TEST(IcoWrite, ListedSizesAndDepths) {
  TImBitmap image;
  SampleImage(image, false);
  TIOParamsVals params;
  bool aborted = false;
  // Sizes and bit counts pair up by position: 16 x 16 at 4 bits and 32 x 32 at 32 bits.
  const std::vector<uint8_t> b = Write(image, params, {{16, 16}, {32, 32}}, {4, 32}, &aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(Get(b, 4, 2), 2u);
  // 16 x 16, 16 colours, planes and bit count 0; then 32 x 32 of 32 bits.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 14), (std::vector<uint8_t>{16, 16, 16, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 22, b.begin() + 30), (std::vector<uint8_t>{32, 32, 0, 0, 1, 0, 32, 0}));
  const uint32_t first = Get(b, 18, 4), second = Get(b, 34, 4);
  // The 6-byte header plus two 16-byte directory entries put the first image at byte 38.
  EXPECT_EQ(first, 38u);
  // A 40-byte header, a 16-entry palette of 4 bytes each, 16 rows of 8 bytes at 4 bits, and 16
  // mask rows of 2 bytes padded to 4: 296 bytes.
  EXPECT_EQ(Get(b, 14, 4), 40u + 64 + 16 * 8 + 16 * 4);
  EXPECT_EQ(second, first + Get(b, 14, 4));
  EXPECT_EQ(Get(b, first + 14, 2), 4u);
  // Palette entry 0 is zero, as in the 8-bit case.
  EXPECT_EQ(Get(b, first + 40, 4), 0u);
  EXPECT_EQ(Get(b, second + 14, 2), 32u);
  // The second entry runs to the end of the file.
  EXPECT_EQ(b.size(), second + Get(b, 30, 4));
  // 15 is one short of the 16-entry palette, like 255 at 8 bits.
  EXPECT_EQ(params.ColorMapCount, 15);
  for (int index = 0; index < 2; ++index) {
    const Decoded got = Read(b, {.index = index});
    ASSERT_FALSE(got.aborted);
    EXPECT_EQ(got.bitmap->Width(), index == 0 ? 16 : 32);
  }
}

TEST(IcoWrite, EveryDepthReadsBack) {
  for (int bits : {1, 4, 8, 24, 32}) {
    TImBitmap image;
    // The 1-bit run uses the black-and-white image, so two colours are enough.
    SampleImage(image, true, bits == 1);
    TIOParamsVals params;
    bool aborted = false;
    const std::vector<uint8_t> b = Write(image, params, {{7, 5}}, {bits}, &aborted);
    ASSERT_FALSE(aborted) << bits;
    const Decoded got = Read(b);
    ASSERT_FALSE(got.aborted) << bits << ": " << got.reason;
    ASSERT_EQ(got.bitmap->Width(), 7);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        const uint32_t want = SourcePixel(image, x, y), have = Pixel(got, x, y);
        // 32 bits keep every alpha exactly, 128 included; other depths keep opaque pixels exactly
        // and turn any pixel that is not fully opaque into a transparent one.
        if (bits == 32) {
          EXPECT_EQ(have, want) << bits << " at " << x << "," << y;
        } else if (want >> 24 == 255) {
          EXPECT_EQ(have, want) << bits << " at " << x << "," << y;
        } else {
          EXPECT_EQ(have >> 24, 0u) << bits << " at " << x << "," << y;
        }
      }
    }
    // Masked pixels are black in the colour part (24 bits: the reader leaves them so).
    if (bits == 24) {
      // Pixel (1,0) lies in the transparent column.
      EXPECT_EQ(Pixel(got, 1, 0), 0u);
    }
  }
}

TEST(IcoWrite, TransparentPixelsTakeIndexZero) {
  TImBitmap image;
  SampleImage(image, true);
  TIOParamsVals params;
  const std::vector<uint8_t> b = Write(image, params, {{7, 5}}, {8});
  // Index rows start after the 22-byte directory, the 40-byte header and the 1024-byte palette;
  // each 7-byte row is padded to 8, and the mask follows the five rows, one byte per row padded to
  // 4.
  const size_t pixels = 22 + 40 + 1024;
  const size_t mask = pixels + 8 * 5;
  for (int32_t y = 0; y < 5; ++y) {
    // Rows are stored bottom first.
    const size_t stored = static_cast<size_t>(4 - y);
    for (int32_t x = 0; x < 7; ++x) {
      const bool transparent = x == 1 || (x == 4 && y == 2);
      // Index 0 marks exactly the transparent pixels, the half-transparent one included, and no
      // opaque pixel uses it.
      EXPECT_EQ(b[pixels + stored * 8 + x] == 0, transparent) << x << "," << y;
      // Mask bits run from the high bit, so x = 0 is bit 7.
      EXPECT_EQ(((b[mask + stored * 4] >> (7 - x)) & 1) != 0, transparent) << x << "," << y;
    }
  }
}

TEST(IcoWrite, DepthFromTheSampleLayout) {
  struct Case {
    int samples, bits_per_sample, depth;
  };
  // A listed bit count of 0 takes the depth from the sample layout, and 3 samples of 16 bits give
  // 8.
  const Case cases[] = {{3, 8, 24}, {4, 8, 32}, {1, 1, 1}, {1, 4, 4}, {1, 8, 8}, {3, 16, 8}};
  for (const Case& c : cases) {
    TImBitmap image;
    SampleImage(image, false);
    TIOParamsVals params;
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits_per_sample;
    const std::vector<uint8_t> b = Write(image, params, {{7, 5}}, {0});
    // The single entry's header starts at byte 22, and its bit count is at offset 14 within it.
    EXPECT_EQ(Get(b, 22 + 14, 2), static_cast<uint32_t>(c.depth)) << c.samples << "x" << c.bits_per_sample;
  }
  TImBitmap image;
  SampleImage(image, false);
  TIOParamsVals params;
  // A listed bit count of 16 is written as 24.
  EXPECT_EQ(Get(Write(image, params, {{7, 5}}, {16}), 22 + 14, 2), 24u);
}

TEST(IcoWrite, FailuresAreReported) {
  TImBitmap image;
  SampleImage(image, false);
  TIOParamsVals params;
  bool aborted = false;
  std::string reason;
  // Failures return no bytes and set both the flag and the reason.
  EXPECT_TRUE(Write(image, params, {}, {}, &aborted, &reason).empty());
  EXPECT_TRUE(aborted);
  EXPECT_EQ(reason, "no icon sizes are listed");
  // One size over 256 refuses the whole write, including the valid 16 x 16.
  EXPECT_TRUE(Write(image, params, {{16, 16}, {300, 300}}, {8, 8}, &aborted, &reason).empty());
  EXPECT_EQ(reason, "icon images are at most 256 x 256 pixels (asked for 300 x 300)");
  TImBitmap empty;
  Write(empty, params, {{16, 16}}, {8}, &aborted, &reason);
  EXPECT_EQ(reason, "there is no image to write");

  // A short write, and a cancel from the progress event.
  std::vector<uint8_t> small(100);
  TBufferStream full(small.data(), 100);  // refuses every write
  bool failed = false;
  std::string why;
  TCodecProgress progress;
  progress.Aborted = &failed;
  progress.Reason = &why;
  const std::vector<TIcoSize> sizes = {{16, 16}};
  const std::vector<int32_t> bits = {8};
  WriteIcoStream(full, image, params, bits, sizes, progress);
  EXPECT_TRUE(failed);
  // A failed write to the stream becomes this reason.
  EXPECT_EQ(why, "could not write the icon");
  failed = false;
  // The callback sets the same flag that Aborted points at, which stops the writer.
  progress.OnProgress = [&failed](TImageIO*, int) { failed = true; };
  TMemoryStream out;
  WriteIcoStream(out, image, params, bits, sizes, progress);
  EXPECT_TRUE(failed);
  // Only the 6-byte header and the 16-byte directory entry are written before it stops.
  EXPECT_EQ(out.Size(), 6 + 16);
}

TEST(IcoImageIO, SaveLoadAndDetectFiles) {
  testing::TempDir dir;
  TImageIO io;
  SampleImage(*io.Bitmap(), true);
  // Two entries: 16 x 16 at 32 bits and 24 x 24 at 4 bits.
  io.IOParams.IcoSizes[0] = {16, 16};
  io.IOParams.IcoBitCounts[0] = 32;
  io.IOParams.IcoSizes[1] = {24, 24};
  io.IOParams.IcoBitCounts[1] = 4;
  io.SaveFile(dir.File("out.ico"));
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  // Saving under a cursor name fails and leaves no file behind.
  io.SaveFile(dir.File("out.cur"));
  EXPECT_TRUE(io.Aborted);
  EXPECT_FALSE(testing::FileExists(dir.File("out.cur")));
  EXPECT_EQ(DetectFileFormat(dir.File("out.ico"), true), ftICO);

  TImageIO reader;
  reader.LoadFile(dir.File("out.ico"));
  ASSERT_FALSE(reader.Aborted) << reader.AbortReason;
  EXPECT_EQ(reader.Bitmap()->Width(), 16);
  ASSERT_TRUE(reader.Bitmap()->HasAlphaChannel());
  int lowest = 255;  // the transparent column, scaled
  // Scaling the 7-pixel width to 16 spreads transparent column 1 over nearby columns, so alpha
  // drops below 128 somewhere on row 3.
  for (int32_t x = 0; x < 16; ++x) lowest = std::min<int>(lowest, reader.Bitmap()->AlphaChannel()->PixelByte(x, 3));
  EXPECT_LT(lowest, 128);
  EXPECT_EQ(reader.IOParams.ImageCount, 2);
  reader.IOParams.SetImageIndex(1);
  // ParamsFromFile reads index 1's size, 24, without loading its pixels.
  reader.ParamsFromFile(dir.File("out.ico"));
  EXPECT_EQ(reader.IOParams.Width, 24);
  reader.IOParams.SetImageIndex(2);
  reader.LoadFile(dir.File("out.ico"));
  EXPECT_TRUE(reader.Aborted);
  EXPECT_EQ(reader.AbortReason, "the icon has no image 2 (it holds 2)");

  // A cursor's hot spot belongs to that cursor only.
  Entry e = EntryOf(Sample(24));
  // In a cursor the planes field becomes hot spot x 5.
  e.planes = 5;
  testing::WriteFileBytes(dir.File("a.cur"), IconFile({e}, 2));
  reader.IOParams.SetImageIndex(0);
  reader.LoadFile(dir.File("a.cur"));
  ASSERT_FALSE(reader.Aborted) << reader.AbortReason;
  EXPECT_EQ(reader.IOParams.CurHotspotX, 5);
  EXPECT_EQ(DetectFileFormat(dir.File("a.cur"), true), ftCUR);
  // Loading an icon afterwards resets the hot spot to 0.
  reader.LoadFile(dir.File("out.ico"));
  EXPECT_EQ(reader.IOParams.CurHotspotX, 0);
}

}  // namespace
}  // namespace tessaly
