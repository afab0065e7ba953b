// Tessaly tests: HEIF/AVIF recognition, our AVIF files read back, and
// damaged files failing cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/heif/heif_codec.h"
#include "codecs/heif_test_util.h"
#include "io/format_registry.h"
#include "support/test_support.h"

// Debian's AV1 decoder keeps 40 bytes of a damaged stream it gives up on
// (tests/data/heif/damaged-av1-stream.avif); the leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace tessaly {
namespace {

using namespace testing_heif;
using testing::TempDir;

// An "ftyp" box of the given size field, major brand and compatible brands.
std::vector<uint8_t> Ftyp(const std::string& major, const std::vector<std::string>& compatible, int size = -1) {
  const uint32_t n = size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(16 + 4 * compatible.size());
  std::vector<uint8_t> box = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'f', 't', 'y', 'p'};
  box.insert(box.end(), major.begin(), major.end());
  box.insert(box.end(), 4, 0);
  for (const std::string& b : compatible) box.insert(box.end(), b.begin(), b.end());
  return box;
}

TEST(HeifBrands, TheFtypBoxNamesTheFamily) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    THeifBrand expected;
  };
  const std::vector<Case> cases = {
      {"heic major", Ftyp("heic", {"mif1", "heic"}), THeifBrand::kHeic},
      {"heix major", Ftyp("heix", {}), THeifBrand::kHeic},
      {"generic image brand only", Ftyp("mif1", {"miaf"}), THeifBrand::kHeic},
      {"avif major", Ftyp("avif", {"mif1", "miaf"}), THeifBrand::kAvif},
      // AVIF files often lead with the generic brand; the AV1 one decides.
      {"mif1 then avif", Ftyp("mif1", {"avif", "miaf"}), THeifBrand::kAvif},
      {"avif sequence", Ftyp("avis", {"msf1"}), THeifBrand::kAvif},
      {"plain video", Ftyp("isom", {"iso2", "mp41"}), THeifBrand::kNone},
      {"box smaller than its fields", Ftyp("heic", {}, 12), THeifBrand::kNone},
      // A size past the data: only the brands present are read.
      {"size past the data", Ftyp("isom", {"avif"}, 4000), THeifBrand::kAvif},
      {"no ftyp", std::vector<uint8_t>(24, 'x'), THeifBrand::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeifBrandOf(c.head.data(), c.head.size()), c.expected);
  }
  const std::vector<uint8_t> short_head = Ftyp("heic", {});
  EXPECT_EQ(HeifBrandOf(short_head.data(), 15), THeifBrand::kNone);
}

class HeifRoundTrip : public ::testing::Test {
 protected:
  TempDir dir;

  // Writes the bitmap as AVIF at the quality and reads it back.
  void RoundTrip(const TImBitmap& source, const std::string& name, int quality, TImageHolder& back) {
    TImageHolder out;
    out.Bitmap().Assign(source);
    out.IO().IOParams.AVIF_Quality = quality;
    out.IO().SaveFile(dir.File(name));
    ASSERT_FALSE(out.IO().Aborted) << out.IO().AbortReason;
    LoadOrFail(back, dir.File(name));
  }
};

TEST_F(HeifRoundTrip, OurAvifReadsBackCloseToTheSource) {
  struct Case {
    int width, height;
    bool alpha;
    int quality, tolerance;
  };
  // Odd sizes, a single pixel and alpha are the settings a batch can reach.
  // In the 2 x 3 photo both columns share their chroma samples while the
  // ramp jumps 80 levels between them, hence its wide margin.
  const Case cases[] = {{37, 23, false, 95, 12}, {37, 23, true, 95, 12}, {1, 1, false, 80, 12},
                        {2, 3, true, 80, 64},    {160, 120, false, 60, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " alpha" : ""));
    TImBitmap source;
    FillRamps(source, c.width, c.height);
    if (c.alpha) AddAlphaRamp(source);
    TImageHolder back;
    RoundTrip(source, "rt.avif", c.quality, back);
    EXPECT_EQ(back.IO().IOParams.FileType, ftAVIF);
    EXPECT_EQ(back.Bitmap().PixelFormat(), im24RGB);
    EXPECT_EQ(back.Bitmap().HasAlphaChannel(), c.alpha);
    EXPECT_LE(MaxDifference(source, back.Bitmap()), c.tolerance);
  }
}

TEST_F(HeifRoundTrip, QualitySetsTheSizeAndGreyStaysGrey) {
  TImBitmap source;
  FillRamps(source, 200, 150);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      if ((x / 3 + y / 5) % 2 == 0) source.SetPixelRGB(x, y, TRGB{10, 200, 30});  // detail that costs bytes
  TImageHolder low, high;
  RoundTrip(source, "low.avif", 10, low);
  RoundTrip(source, "high.avif", 95, high);
  EXPECT_LT(testing::ReadFileBytes(dir.File("low.avif")).size() * 2, testing::ReadFileBytes(dir.File("high.avif")).size());

  TImBitmap grey;
  ASSERT_TRUE(grey.Allocate(33, 17, im8g));
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x) grey.SetPixelByte(x, y, static_cast<uint8_t>(x * 7 + y));
  TImageHolder back;
  RoundTrip(grey, "grey.avif", 90, back);
  EXPECT_EQ(back.Bitmap().PixelFormat(), im8g);
  EXPECT_EQ(back.IO().IOParams.SamplesPerPixel, 1);
}

TEST_F(HeifRoundTrip, ParametersOnlyReadLeavesTheBitmapAlone) {
  TImBitmap source;
  FillRamps(source, 45, 31);
  TImageHolder back;
  RoundTrip(source, "p.avif", 60, back);
  TImageHolder probe;
  ASSERT_TRUE(probe.Bitmap().Allocate(5, 5, im8g));
  probe.IO().ParamsFromFile(dir.File("p.avif"));
  ASSERT_FALSE(probe.IO().Aborted) << probe.IO().AbortReason;
  EXPECT_EQ(probe.IO().IOParams.Width, 45);
  EXPECT_EQ(probe.IO().IOParams.Height, 31);
  EXPECT_EQ(probe.Bitmap().Width(), 5);
}

TEST_F(HeifRoundTrip, ContentDetectionTellsHeicFromAvif) {
  TImBitmap source;
  FillRamps(source, 16, 16);
  TImageHolder back;
  RoundTrip(source, "d.avif", 60, back);
  std::vector<uint8_t> bytes = testing::ReadFileBytes(dir.File("d.avif"));
  TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(DetectStreamFormat(stream), ftAVIF);
  const std::vector<uint8_t> heic = Ftyp("heic", {"mif1", "heic"});
  TBufferStream heic_stream(heic.data(), static_cast<int64_t>(heic.size()));
  EXPECT_EQ(DetectStreamFormat(heic_stream), ftHEIC);
}

TEST_F(HeifRoundTrip, DamagedFilesFailWithAReason) {
  TImBitmap source;
  FillRamps(source, 64, 48);
  TImageHolder back;
  RoundTrip(source, "good.avif", 60, back);
  const std::vector<uint8_t> good = testing::ReadFileBytes(dir.File("good.avif"));

  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.emplace_back("empty", std::vector<uint8_t>());
  cases.emplace_back("ftyp only", Ftyp("avif", {"mif1"}));
  for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 10})
    cases.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
  std::vector<uint8_t> noise = good;
  for (size_t i = 40; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  cases.emplace_back("noise after the header", noise);
  std::vector<uint8_t> lying = good;
  // Every "ispe" (image size) box claims 30000 x 30000.
  for (size_t i = 0; i + 20 <= lying.size(); ++i)
    if (std::memcmp(&lying[i], "ispe", 4) == 0)
      for (size_t k : {8, 12}) {
        lying[i + k] = 0, lying[i + k + 1] = 0, lying[i + k + 2] = 0x75, lying[i + k + 3] = 0x30;
      }
  cases.emplace_back("lying size", lying);

  // Found by fuzzing: a mutated file whose AV1 stream the decoder gives up on.
  cases.emplace_back("damaged AV1 stream", testing::ReadFileBytes(testing::DataFile("heif/damaged-av1-stream.avif")));
  // Found by fuzzing: a grid whose tiles make a picture far past the size
  // its item states, from a 500-byte file.
  cases.emplace_back("grid larger than its size",
                     testing::ReadFileBytes(testing::DataFile("heif/grid-larger-than-its-size.heic")));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    testing::WriteFileBytes(dir.File("bad.avif"), bytes);
    TImageHolder bad;
    bad.IO().LoadFile(dir.File("bad.avif"));
    EXPECT_TRUE(bad.IO().Aborted);
    EXPECT_FALSE(bad.IO().AbortReason.empty());
  }
}

TEST(HeifEncoderChild, AnEncoderErrorComesBackAsAReason) {
  // libheif refuses a zero-sized image; the child reports it in words.
  const uint8_t pixel[3] = {1, 2, 3};
  std::string reason;
  EXPECT_TRUE(EncodeAvifIsolated(pixel, 0, 0, 3, 50, {}, 1, reason).empty());
  EXPECT_FALSE(reason.empty());
  reason.clear();
  EXPECT_FALSE(EncodeAvifIsolated(pixel, 1, 1, 3, 50, {}, 1, reason).empty()) << reason;
}

}  // namespace
}  // namespace tessaly
