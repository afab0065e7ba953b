// Tessaly tests: the JPEG 2000 reader and writer, with OpenJPEG's own
// command-line tools as the other side, and hostile headers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/jpeg2000/jpeg2000.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing;

// TRGB's members are initialised blue first, so this takes its arguments red first and reverses
// them into the brace initialiser. The tests can then write colours in the usual red, green, blue
// order.
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// Every load names ftJP2, even for bare code streams such as the one on 297. Those are expected to
// load, so this reader accepts both layouts. The TImageIO is returned whole so callers can inspect
// Aborted, AbortReason and IOParams.
std::unique_ptr<TImageIO> LoadJp2(const std::vector<uint8_t>& data) {
  auto io = std::make_unique<TImageIO>();
  TBufferStream stream(data.data(), static_cast<int64_t>(data.size()));
  io->LoadStreamOfType(stream, ftJP2);
  return io;
}

// Returns whatever the stream holds after the save. On an abort this may be empty, as 345 expects,
// so callers check io.Aborted separately.
std::vector<uint8_t> Save(TImageIO& io, int file_type) {
  TMemoryStream out;
  io.SaveStreamOfType(out, file_type);
  return out.Bytes();
}

// A photo-like 24-bit test card.
void FillCard(TImBitmap& bitmap, int32_t width, int32_t height) {
  // A fatal assertion here returns only from FillCard, not from the calling test. The caller then
  // goes on with an unfilled bitmap and fails on its own checks.
  ASSERT_TRUE(bitmap.Allocate(width, height, im24RGB));
  // Red rises with x and green with y, in steps of width and height. Blue is (x*7 + y*13) mod 256,
  // so it wraps and is not smooth; for example x=66 of 67 gives red 66*255/67 = 251.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      bitmap.SetPixelRGB(x, y, Rgb(static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                                   static_cast<uint8_t>((x * 7 + y * 13) % 256)));
}

// ---------------------------------------------------------------- the examples

TEST(Jp2Tables, YCbCrExampleAndFactors) {
  const TYccTables& t = YccTables();
  // Y = 128, Cb = 128, Cr = 255: red 128 + 178 clamped, green 128 - 91, blue 128.
  EXPECT_EQ(t.CrToR[255], 178);
  // Worked example with Cr = 255, so d = 127. Red gets 1.402 * 127 = 178.05, which rounds to 178.
  // Green gets -(0.7141 * 127) = -90.7, which rounds to -91.
  EXPECT_EQ(t.CrToG[255], -91);
  // Index 128 is the zero point (d = 0), so both chroma tables give 0 there.
  EXPECT_EQ(t.CbToG[128], 0);
  EXPECT_EQ(t.CbToB[128], 0);
  // Each entry is Round(factor x d) with the single-precision factors.
  const double factors[4] = {1.4019999504, 1.7719999552, 0.7141362429, 0.3441362679};
  for (int i = 0; i < 256; ++i) {
    const double d = i - 128;
    EXPECT_NEAR(t.CrToR[i], factors[0] * d, 0.5);
    EXPECT_NEAR(t.CbToB[i], factors[1] * d, 0.5);
    // The two green tables hold negative values, since green subtracts both chroma terms, so they
    // are negated before comparing with the positive factors.
    EXPECT_NEAR(-t.CrToG[i], factors[2] * d, 0.5);
    EXPECT_NEAR(-t.CbToG[i], factors[3] * d, 0.5);
  }
}

// Progression 0 maps to lrcp and 1 to rlcp. A progression of 5 adds no prg term at all. Rates are
// printed without trailing zeros.
TEST(Jp2Write, OptionsText) {
  EXPECT_EQ(Jp2OptionsText(1.0, 0), "rate=1 prg=lrcp");
  EXPECT_EQ(Jp2OptionsText(1.0, 5), "rate=1");
  EXPECT_EQ(Jp2OptionsText(0.25, 1), "rate=0.25 prg=rlcp");
}

// Saves the same card twice, once as a JP2 file and once as a bare code stream. Both must reload
// pixel for pixel, which shows the default save is lossless.
TEST(Jp2Write, DefaultsGiveALosslessRgbFileAndCodeStreamStartsWithItsMarkers) {
  TImageIO io;
  FillCard(*io.Bitmap(), 67, 45);
  const std::vector<uint8_t> jp2 = Save(io, ftJP2);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_GE(jp2.size(), 12u);
  // Checks the JP2 signature box: a 12-byte length, the type 'jP  ', then the fixed bytes 0D 0A 87
  // 0A.
  EXPECT_EQ(std::vector<uint8_t>(jp2.begin(), jp2.begin() + 12),
            (std::vector<uint8_t>{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}));
  const std::vector<uint8_t> j2k = Save(io, ftJ2K);
  ASSERT_GE(j2k.size(), 4u);
  // A code stream must open with the start-of-codestream marker FF4F, followed at once by the
  // image-size marker FF51.
  EXPECT_EQ(std::vector<uint8_t>(j2k.begin(), j2k.begin() + 4), (std::vector<uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
  for (const auto* file : {&jp2, &j2k}) {
    auto back = LoadJp2(*file);
    ASSERT_FALSE(back->Aborted) << back->AbortReason;
    EXPECT_EQ(back->IOParams.BitsPerSample, 8);
    EXPECT_EQ(back->IOParams.SamplesPerPixel, 3);
    EXPECT_EQ(back->IOParams.ImageCount, 1);
    ASSERT_EQ(back->Bitmap()->PixelFormat(), im24RGB);
    for (int32_t y = 0; y < 45; ++y)
      for (int32_t x = 0; x < 67; ++x) ASSERT_EQ(back->Bitmap()->PixelRGB(x, y), io.Bitmap()->PixelRGB(x, y));
  }
}

TEST(Jp2Write, Variants) {
  // Grey, 1-bit, a smaller rate, a tiny image, an alpha channel.
  TImageIO grey;
  FillCard(*grey.Bitmap(), 20, 9);
  // Colour space 0 makes the writer emit one grey component. The check on 300 compares the
  // reloaded green channel against GreyOf of the source pixel.
  grey.IOParams.Jp2ColorSpace = 0;
  auto g = LoadJp2(Save(grey, ftJ2K));
  ASSERT_FALSE(g->Aborted) << g->AbortReason;
  EXPECT_EQ(g->IOParams.SamplesPerPixel, 1);
  EXPECT_EQ(g->Bitmap()->PixelRGB(5, 5).g, GreyOf(grey.Bitmap()->PixelRGB(5, 5)));

  TImageIO bits;
  ASSERT_TRUE(bits.Bitmap()->Allocate(11, 3, im1g));
  for (int32_t x = 0; x < 11; ++x) bits.Bitmap()->SetPixelBit(x, 1, x % 3 == 0);
  auto b = LoadJp2(Save(bits, ftJ2K));
  ASSERT_FALSE(b->Aborted) << b->AbortReason;
  // These asserts read the source object's own IOParams, after the save on 305. The save therefore
  // records 1 bit and colour space 0 for an im1g bitmap.
  EXPECT_EQ(bits.IOParams.BitsPerSample, 1);
  EXPECT_EQ(bits.IOParams.Jp2ColorSpace, 0);
  ASSERT_EQ(b->Bitmap()->PixelFormat(), im1g);
  for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(b->Bitmap()->PixelBit(x, 1), x % 3 == 0);

  TImageIO lossy;
  FillCard(*lossy.Bitmap(), 128, 96);
  const size_t full = Save(lossy, ftJP2).size();
  lossy.IOParams.Jp2Rate = 0.05;
  lossy.IOParams.Jp2Progression = 1;
  // With rate 0.05 the budget is 128 * 96 * 3 * 0.05 = 1843 bytes. The check allows 10% over that,
  // about 2027 bytes.
  const std::vector<uint8_t> small = Save(lossy, ftJP2);
  ASSERT_FALSE(lossy.Aborted);
  // The rate is a fraction of the uncompressed size, 128 x 96 x 3 bytes.
  EXPECT_LT(small.size(), 128 * 96 * 3 * 0.05 * 1.1);
  EXPECT_LT(small.size(), full);
  EXPECT_FALSE(LoadJp2(small)->Aborted);

  TImageIO one;
  ASSERT_TRUE(one.Bitmap()->Allocate(1, 1, im24RGB));
  one.Bitmap()->SetPixelRGB(0, 0, Rgb(1, 2, 3));
  auto o = LoadJp2(Save(one, ftJP2));
  ASSERT_FALSE(o->Aborted) << o->AbortReason;
  EXPECT_EQ(o->Bitmap()->PixelRGB(0, 0), Rgb(1, 2, 3));

  TImageIO alpha;
  FillCard(*alpha.Bitmap(), 40, 30);
  // AlphaChannel() gives a byte plane of the bitmap's size, filled here with x*6. Column 10
  // therefore holds 60, the value checked on 339.
  TImBitmap* plane = alpha.Bitmap()->AlphaChannel();
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) plane->SetPixelByte(x, y, static_cast<uint8_t>(x * 6));
  auto a = LoadJp2(Save(alpha, ftJP2));
  ASSERT_FALSE(a->Aborted) << a->AbortReason;
  ASSERT_TRUE(a->Bitmap()->HasAlphaChannel());
  EXPECT_EQ(a->Bitmap()->AlphaChannel()->PixelByte(10, 3), 60);
  EXPECT_EQ(a->Bitmap()->PixelRGB(10, 3), alpha.Bitmap()->PixelRGB(10, 3));

  TImageIO unknown;
  FillCard(*unknown.Bitmap(), 8, 8);
  // 7 is not an accepted colour space. The save must abort and produce no bytes.
  unknown.IOParams.Jp2ColorSpace = 7;
  EXPECT_TRUE(Save(unknown, ftJP2).empty());
  EXPECT_TRUE(unknown.Aborted);
}

// ---------------------------------------------------------------- hostile headers

// A bare code stream whose image-size segment says what the test wants.
std::vector<uint8_t> CodeStreamHeader(uint32_t width, uint32_t height, uint32_t tile_w, uint32_t tile_h,
                                      uint16_t components) {
  // Start-of-codestream (FF4F) then the image-size marker (FF51). The image-size segment that
  // follows holds length, capabilities, eight 32-bit geometry fields, the component count and
  // three bytes per component.
  std::vector<uint8_t> s = {0xFF, 0x4F, 0xFF, 0x51};
  auto put16 = [&](uint32_t v) {
    s.push_back(static_cast<uint8_t>(v >> 8));
    s.push_back(static_cast<uint8_t>(v));
  };
  auto put32 = [&](uint32_t v) {
    put16(v >> 16);
    put16(v & 0xFFFF);
  };
  // The segment length counts its own two bytes but not the marker: 38 fixed bytes plus 3 per
  // component.
  put16(38 + 3u * components);
  put16(0);
  // Image width and height, image offsets 0, tile width and height, tile offsets 0, in that order.
  for (uint32_t v : {width, height, 0u, 0u, tile_w, tile_h, 0u, 0u}) put32(v);
  put16(components);
  for (int c = 0; c < components; ++c) {
    // Each component gets depth byte 7, meaning 8-bit unsigned since the field stores depth minus
    // one, and sampling 1 by 1.
    s.push_back(7);
    s.push_back(1);
    s.push_back(1);
  }
  // Zero padding keeps the stream from ending right after the header. Each case must then be
  // refused for its header values, with its own reason.
  s.resize(s.size() + 200, 0);
  return s;
}

// The same inside the JP2 boxes: signature, file type, code stream.
std::vector<uint8_t> InJp2Boxes(const std::vector<uint8_t>& code_stream) {
  // The signature box, then a 20-byte file-type box. That box holds brand 'jp2 ', minor version 0
  // and a single compatible brand 'jp2 '.
  std::vector<uint8_t> f = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                            0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  // A box length includes its own 8-byte length and type header.
  const uint32_t size = static_cast<uint32_t>(code_stream.size() + 8);
  for (int shift : {24, 16, 8, 0}) f.push_back(static_cast<uint8_t>(size >> shift));
  for (char c : std::string("jp2c")) f.push_back(static_cast<uint8_t>(c));
  f.insert(f.end(), code_stream.begin(), code_stream.end());
  return f;
}

// Tile counts are width/tile_w times height/tile_h: 4000/40 * 2500/25 = 10000. At 32768 by 32768
// with 1024-pixel tiles there are only 1024 tiles, so that case is refused as too large instead. A
// tile width of 0 and a segment cut off after its length both count as damage.
TEST(Jp2Read, HostileHeadersAreRefusedBeforeDecoding) {
  const struct {
    std::vector<uint8_t> file;
    const char* reason;
  } cases[] = {
      {CodeStreamHeader(40000, 40000, 40000, 40000, 3), "image too large: 40000 x 40000"},
      {CodeStreamHeader(4000, 2500, 40, 25, 1), "too many tiles (10000)"},
      {InJp2Boxes(CodeStreamHeader(4000, 2500, 40, 25, 1)), "too many tiles (10000)"},
      {InJp2Boxes(CodeStreamHeader(32768, 32768, 1024, 1024, 1)), "image too large: 32768 x 32768"},
      {CodeStreamHeader(64, 64, 64, 64, 300), "too many components (300)"},
      {CodeStreamHeader(64, 64, 0, 64, 1), "damaged code stream header"},
      {{0xFF, 0x4F, 0xFF, 0x51, 0, 47}, "damaged code stream header"},
      {{'B', 'M', 0, 0}, "not a JPEG 2000 file"},
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 8, 'f', 't', 'y', 'p'},
       "no code stream in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto io = LoadJp2(c.file);
    EXPECT_TRUE(io->Aborted);
    EXPECT_EQ(io->AbortReason, c.reason);
  }
}

TEST(Jp2Read, TruncatedAndScrambledFilesEndCleanly) {
  TImageIO io;
  FillCard(*io.Bitmap(), 33, 17);
  for (int type : {ftJP2, ftJ2K}) {
    const std::vector<uint8_t> file = Save(io, type);
    ASSERT_FALSE(io.Aborted);
    // Every prefix in 7-byte steps, from the empty file up, must abort with a non-empty reason
    // rather than yield a partial image.
    for (size_t n = 0; n < file.size(); n += 7) {
      auto l = LoadJp2(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)));
      EXPECT_TRUE(l->Aborted) << n;
      EXPECT_FALSE(l->AbortReason.empty()) << n;
    }
    // The fixed seed makes the 300 scrambled files the same on every run. Each one overwrites four
    // random bytes, and only a return without crashing is required, since the result is not
    // checked.
    std::mt19937 random(13);
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> scrambled = file;
      for (int k = 0; k < 4; ++k) scrambled[random() % scrambled.size()] = static_cast<uint8_t>(random());
      LoadJp2(scrambled);
    }
  }
}

TEST(Jp2Detect, ContentTests) {
  std::vector<uint8_t> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0};
  std::vector<uint8_t> j2k = {0xFF, 0x4F, 0xFF, 0x51, 0, 0};
  TBufferStream a(jp2.data(), static_cast<int64_t>(jp2.size()));
  TBufferStream b(j2k.data(), static_cast<int64_t>(j2k.size()));
  EXPECT_TRUE(IsJp2Stream(a));
  EXPECT_FALSE(IsJ2kStream(a));
  EXPECT_TRUE(IsJ2kStream(b));
  EXPECT_FALSE(IsJp2Stream(b));
  // The two probes on `a` must leave the stream at position 0, so that detection and a later load
  // can read from the start.
  EXPECT_EQ(a.Position(), 0);
  EXPECT_EQ(DetectStreamFormat(a), ftJP2);
  EXPECT_EQ(DetectStreamFormat(b), ftJ2K);
}

// ---------------------------------------------------------------- OpenJPEG's tools

// A binary portable map as opj_decompress writes it (P5 or P6, maximum up
// to 65535, a comment line), parsed here.
struct TMap {
  int channels = 0;
  int32_t width = 0, height = 0;
  int32_t maximum = 0;
  std::vector<uint32_t> samples;
};

// Reads the three header numbers in order: width, height, maximum. Before each it skips whitespace
// and # comments, where a comment runs to the newline and the whitespace loop then eats that
// newline.
bool ParseMap(const std::vector<uint8_t>& d, TMap& map) {
  size_t at = 2;
  // Only P5, one channel, and P6, three channels, are accepted.
  if (d.size() < 3 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return false;
  map.channels = d[1] == '5' ? 1 : 3;
  int32_t* fields[3] = {&map.width, &map.height, &map.maximum};
  for (int32_t* field : fields) {
    while (at < d.size() && (std::isspace(d[at]) || d[at] == '#')) {
      if (d[at] == '#') {
        while (at < d.size() && d[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    *field = 0;
    while (at < d.size() && std::isdigit(d[at])) *field = *field * 10 + (d[at++] - '0');
  }
  // Exactly one whitespace byte separates the maximum from the samples.
  ++at;
  const size_t count = static_cast<size_t>(map.width) * map.height * map.channels;
  // A maximum above 255 means two bytes per sample, most significant first.
  const int bytes = map.maximum > 255 ? 2 : 1;
  // Refuses maps too short for width * height * channels samples before any sample is read.
  if (d.size() < at + count * bytes) return false;
  map.samples.resize(count);
  for (size_t i = 0; i < count; ++i)
    map.samples[i] = bytes == 2 ? (d[at + 2 * i] << 8 | d[at + 2 * i + 1]) : d[at + i];
  return true;
}

// Smallest bit count whose full range reaches maximum: 1 gives 1, 255 gives 8, 4095 gives 12,
// 65535 gives 16.
int BitsOf(int32_t maximum) {
  int bits = 0;
  while ((1 << bits) - 1 < maximum) ++bits;
  return bits;
}

// The top 8 bits of a sample (a narrower one shifted up).
uint8_t Top8(uint32_t v, int bits) { return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits)); }

// SetUp fails every test when a required tool is absent. It then writes a 67 by 45 reference PPM
// into the fixture's temporary directory, where all commands run.
class Jp2Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"opj_compress", "opj_decompress", "convert", "pamdepth"})
      ASSERT_TRUE(HaveProgram(program)) << program << " is missing: scripts/deps.sh installs it";
    std::string ppm = "P6\n67 45\n255\n";
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 67; ++x)
        for (int c = 0; c < 3; ++c) ppm.push_back(static_cast<char>((x * 3 + y * 5 + c * 70 + (x * y) % 17) % 256));
    WriteFileBytes(dir_.File("ref.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
  }

  // Runs in the temporary directory with all output discarded. Only exit status 0 counts as
  // success.
  bool Run(const std::string& command) {
    return RunCommand("cd " + dir_.Path() + " && (" + command + ") > /dev/null 2>&1") == 0;
  }

  // opj_decompress's rendering of a file as a portable map.
  bool TheirDecoding(const std::string& file, const char* map_name, TMap& map) {
    // Deletes the old map first, so a failed decompression cannot leave a previous map to be
    // parsed.
    std::remove(dir_.File(map_name).c_str());
    return Run("opj_decompress -i " + file + " -o " + map_name) && ParseMap(ReadFileBytes(dir_.File(map_name)), map);
  }

  // Every pixel within `tolerance` of the map's top 8 bits.
  void ExpectMatches(TImBitmap& bitmap, const TMap& map, int tolerance) {
    ASSERT_EQ(bitmap.Width(), map.width);
    ASSERT_EQ(bitmap.Height(), map.height);
    const int bits = BitsOf(map.maximum);
    int bad = 0;
    for (int32_t y = 0; y < map.height; ++y) {
      for (int32_t x = 0; x < map.width; ++x) {
        const TRGB p = bitmap.PixelAsRGB(x, y);
        const size_t at = (static_cast<size_t>(y) * map.width + x) * map.channels;
        const int ours[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = map.samples[at + (map.channels == 3 ? c : 0)];
          // A 1-bit image is black and white: any set sample is white.
          const int theirs = bits == 1 ? (v != 0 ? 255 : 0) : Top8(v, bits);
          // Every mismatch beyond the tolerance is counted, but only the first four are reported.
          // This keeps a wholly wrong image from flooding the log.
          if (std::abs(ours[c] - theirs) > tolerance && ++bad < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << ours[c] << " vs " << theirs;
        }
      }
    }
  }

  TempDir dir_;
};

TEST_F(Jp2Peers, TheirFilesLoadWithTheirPixels) {
  // Builds an 8-bit grey PGM, a 12-bit copy (maximum 4095) and a 16-bit RGB copy from the
  // reference image.
  ASSERT_TRUE(Run("convert ref.ppm -colorspace gray -depth 8 grey.pgm && pamdepth 4095 grey.pgm > grey12.pgm && "
                  "pamdepth 65535 ref.ppm > rgb16.ppm"));
  // 4:2:0: a full-size first component and two of half size each way.
  std::vector<uint8_t> yuv;
  // The first plane is 66 by 44; the next two are 33 by 22, half size each way. Together they
  // match the 1x1:2x2:2x2 subsampling given to opj_compress below.
  for (int i = 0; i < 66 * 44; ++i) yuv.push_back(static_cast<uint8_t>(60 + i % 150));
  for (int i = 0; i < 33 * 22; ++i) yuv.push_back(static_cast<uint8_t>(100 + i % 50));
  for (int i = 0; i < 33 * 22; ++i) yuv.push_back(static_cast<uint8_t>(140 - i % 40));
  WriteFileBytes(dir_.File("yuv.raw"), yuv);
  std::vector<uint8_t> bits;
  // 800 samples of 0 or 1, raw input for the 40 by 20 one-bit case.
  for (int i = 0; i < 40 * 20; ++i) bits.push_back(static_cast<uint8_t>((i / 3 + i / 40) % 2));
  WriteFileBytes(dir_.File("bits.raw"), bits);
  // Each case is compressed with opj_compress and decoded by opj_decompress as the reference. Our
  // load must then match that reference within the tolerance, after both are reduced to their top
  // 8 bits.
  const struct {
    const char* name;
    const char* command;
    const char* file;
    const char* map;
    int bits, samples, tolerance;
  } cases[] = {
      {"grey 8-bit code stream", "opj_compress -i grey.pgm -o f.j2k", "f.j2k", "m.pgm", 8, 1, 0},
      {"grey 12-bit JP2", "opj_compress -i grey12.pgm -o f.jp2", "f.jp2", "m.pgm", 12, 1, 0},
      {"RGB JP2", "opj_compress -i ref.ppm -o f.jp2", "f.jp2", "m.ppm", 8, 3, 0},
      {"RGB code stream, lossy", "opj_compress -i ref.ppm -o f.j2k -r 30", "f.j2k", "m.ppm", 8, 3, 0},
      {"RGB tiled, three resolutions", "opj_compress -i ref.ppm -o f.jp2 -t 16,16 -n 3", "f.jp2", "m.ppm", 8, 3, 0},
      {"RGB irreversible, RLCP, precincts", "opj_compress -i ref.ppm -o f.jp2 -I -p RLCP -c [32,32],[16,16]", "f.jp2",
       "m.ppm", 8, 3, 0},
      {"RGB 16-bit JP2", "opj_compress -i rgb16.ppm -o f.jp2", "f.jp2", "m.ppm", 16, 3, 0},
      {"4:2:0 code stream", "opj_compress -i yuv.raw -o f.j2k -F 66,44,3,8,u@1x1:2x2:2x2 -mct 0", "f.j2k", "m.ppm", 8,
       3, 2},
      {"1-bit code stream", "opj_compress -i bits.raw -o f.j2k -F 40,20,1,1,u -n 3", "f.j2k", "m.pgm", 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Run(c.command));
    TMap map;
    ASSERT_TRUE(TheirDecoding(c.file, c.map, map));
    TImageIO io;
    io.LoadFile(dir_.File(c.file));
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    EXPECT_EQ(io.IOParams.BitsPerSample, c.bits);
    EXPECT_EQ(io.IOParams.SamplesPerPixel, c.samples);
    // None of these inputs carry a resolution, so the default DPI must be reported.
    EXPECT_EQ(io.IOParams.DpiX, TIOParamsVals::kDefaultDpi);
    EXPECT_EQ(io.IOParams.FileType, std::string(c.file).ends_with(".jp2") ? ftJP2 : ftJ2K);
    // Only 1-bit files load as im1g. Deeper samples, even 12 or 16 bits, load as im24RGB, which is
    // why ExpectMatches compares top 8 bits.
    EXPECT_EQ(io.Bitmap()->PixelFormat(), c.bits == 1 ? im1g : im24RGB);
    ExpectMatches(*io.Bitmap(), map, c.tolerance);
    // The header probe gives the same size without decoding.
    TImageIO probe;
    // ParamsFromFile reads only the header. It must report the same width and height as the full
    // decode.
    probe.ParamsFromFile(dir_.File(c.file));
    EXPECT_EQ(probe.IOParams.Width, map.width);
    EXPECT_EQ(probe.IOParams.Height, map.height);
  }
}

TEST_F(Jp2Peers, BlankImagesCompressedBeyondAnyRatioStillLoad) {
  // A white 3000 x 2000 page codes to a few hundred bytes.
  ASSERT_TRUE(Run("convert -size 3000x2000 xc:white -depth 8 page.pgm && opj_compress -i page.pgm -o page.j2k"));
  // Confirms the huge compression ratio really happened. The load below must not refuse a file
  // because it is very small for its size.
  ASSERT_LT(ReadFileBytes(dir_.File("page.j2k")).size(), 1000u);
  TImageIO io;
  io.LoadFile(dir_.File("page.j2k"));
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  EXPECT_EQ(io.Bitmap()->Width(), 3000);
  EXPECT_EQ(io.Bitmap()->PixelRGB(2999, 1999), Rgb(255, 255, 255));
}

TEST_F(Jp2Peers, OurFilesDecodeInThem) {
  TImageIO source;
  source.LoadFile(dir_.File("ref.ppm"));
  ASSERT_FALSE(source.Aborted);
  // Colour space 2 is saved as RGB, and progression 9 must still produce a file their tool
  // decodes. The extensions .j2c and .jpc are saved as code streams.
  const struct {
    const char* name;
    const char* file;
    int colour_space;
    double rate;
    int progression;
    int tolerance;
  } cases[] = {
      {"RGB JP2", "o.jp2", 1, 1.0, 0, 0},
      {"RGB code stream RLCP", "o.j2k", 1, 1.0, 1, 0},
      {"grey code stream", "o.j2c", 0, 1.0, 0, 0},
      {"YCbCr setting written as RGB", "o.jpc", 2, 1.0, 9, 0},
      {"lossy JP2", "o.jp2", 1, 0.2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImageIO io;
    io.Bitmap()->Assign(*source.Bitmap());
    io.IOParams.Jp2ColorSpace = static_cast<uint8_t>(c.colour_space);
    io.IOParams.Jp2Rate = c.rate;
    io.IOParams.Jp2Progression = static_cast<uint8_t>(c.progression);
    io.SaveFile(dir_.File(c.file));
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    TMap map;
    ASSERT_TRUE(TheirDecoding(c.file, c.colour_space == 0 ? "m.pgm" : "m.ppm", map));
    ASSERT_EQ(map.channels, c.colour_space == 0 ? 1 : 3);
    // For lossy files our source pixels no longer apply. The file decoded by us is compared with
    // their decoding, which must agree exactly.
    if (c.rate < 1) {
      // Lossy: both decoders agree on what the file holds.
      TImageIO ours;
      ours.LoadFile(dir_.File(c.file));
      ASSERT_FALSE(ours.Aborted);
      ExpectMatches(*ours.Bitmap(), map, 0);
    } else if (c.colour_space == 0) {
      for (size_t i = 0; i < map.samples.size(); ++i) {
        // 67 is the reference image width, so sample i lies at column i mod 67 of row i / 67.
        const int32_t x = static_cast<int32_t>(i % 67), y = static_cast<int32_t>(i / 67);
        ASSERT_EQ(map.samples[i], static_cast<uint32_t>(GreyOf(io.Bitmap()->PixelRGB(x, y)))) << x << "," << y;
      }
    } else {
      ExpectMatches(*io.Bitmap(), map, c.tolerance);
    }
  }
  // ImageMagick reads ours too, with the opacity component as alpha.
  TImageIO alpha;
  alpha.Bitmap()->Assign(*source.Bitmap());
  TImBitmap* plane = alpha.Bitmap()->AlphaChannel();
  for (int32_t y = 0; y < 45; ++y)
    for (int32_t x = 0; x < 67; ++x) plane->SetPixelByte(x, y, static_cast<uint8_t>(x * 3));
  alpha.SaveFile(dir_.File("a.jp2"));
  ASSERT_FALSE(alpha.Aborted) << alpha.AbortReason;
  ASSERT_TRUE(Run("convert a.jp2 -depth 8 RGBA:a.rgba"));
  const std::vector<uint8_t> rgba = ReadFileBytes(dir_.File("a.rgba"));
  ASSERT_EQ(rgba.size(), 67u * 45 * 4);
  for (int32_t y = 0; y < 45; ++y) {
    for (int32_t x = 0; x < 67; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * 67 + x) * 4];
      const TRGB ours = alpha.Bitmap()->PixelRGB(x, y);
      ASSERT_EQ(p[0], ours.r);
      ASSERT_EQ(p[2], ours.b);
      // The alpha plane was filled with x*3, at most 66 * 3 = 198, so it fits a byte without
      // wrapping.
      ASSERT_EQ(p[3], x * 3) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tessaly
