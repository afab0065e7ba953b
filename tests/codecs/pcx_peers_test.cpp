// Tessaly tests: PCX and DCX files written by ImageMagick, Pillow and netpbm
// load with the pixels those programs decode, and every kind of file our
// writer makes decodes in them with the pixels we read back.
#include <gtest/gtest.h>

#include "codecs/pcx_tga_test_util.h"

namespace tessaly {
namespace {

using namespace testing_pcx_tga;

class PcxPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    RequirePeers();
    FillRich(rich_, 37, 23);
    FillFew(few_, 37, 23, 16);
    FillFew(four_, 37, 23, 4);
    FillFew(two_, 37, 23, 2);
    WritePortable(rich_, File("rich.ppm"));
    WritePortable(few_, File("few.ppm"));
    WritePortable(four_, File("four.ppm"));
    WritePortable(two_, File("two.ppm"));
  }
  std::string File(const std::string& name) const { return peers_.Dir().File(name); }

  PeerDecoder peers_;
  TImBitmap rich_, few_, four_, two_;
};

TEST_F(PcxPeers, FilesOfOtherProgramsLoadWithTheirPixels) {
  const std::string r = File("rich.ppm"), f = File("few.ppm"), f4 = File("four.ppm"), f2 = File("two.ppm");
  const std::string pil = std::string(kPython) + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); ";
  const std::vector<Peer> all = {Peer::kPillow, Peer::kMagick, Peer::kNetpbm};
  // Pillow reads only 1-bit, 8-bit and 24-bit PCX, and the 4-plane EGA form.
  // ImageMagick 6.9 shows 1-bit PCX with bit 1 black, whatever the header
  // palette says; netpbm and Pillow show bit 1 white under a black-white palette.
  const std::vector<Peer> not_pillow = {Peer::kMagick, Peer::kNetpbm};
  const std::vector<Peer> not_magick = {Peer::kPillow, Peer::kNetpbm};
  struct Case {
    const char* name;
    std::string command;  // writes OUT
    uint8_t bits, planes;
    std::vector<Peer> peers;
    int file_type = ftPCX;
  };
  const std::vector<Case> cases = {
      {"magick-24", "convert " + r + " PCX:OUT", 8, 3, all},
      {"magick-8", "convert " + r + " -colors 200 -type palette PCX:OUT", 8, 1, all},
      // ImageMagick writes 1-bit PCX only from an image it read as 1-bit.
      {"magick-1", "convert " + f2 + " -monochrome BMP3:OUT.bmp && convert OUT.bmp PCX:OUT", 1, 1, not_magick},
      {"netpbm-ega", "ppmtopcx " + f + " > OUT", 1, 4, all},
      {"netpbm-2-planes", "ppmtopcx -planes=2 " + f4 + " > OUT", 1, 2, not_pillow},
      {"netpbm-packed-4", "ppmtopcx -packed " + f + " > OUT", 4, 1, not_pillow},
      {"netpbm-packed-2", "ppmtopcx -packed " + f4 + " > OUT", 2, 1, not_pillow},
      {"netpbm-packed-1", "ppmtopcx -packed " + f2 + " > OUT", 1, 1, not_magick},
      {"netpbm-8", "ppmtopcx -8bit " + f + " > OUT", 8, 1, all},
      {"netpbm-24", "ppmtopcx -24bit " + r + " > OUT", 8, 3, all},
      // Pillow leaves the two palette entries equal; ImageMagick then shows
      // every pixel in that colour, netpbm and Pillow black and white.
      {"pillow-1", pil + "im.convert('1').save(sys.argv[2], 'PCX')\" " + r + " OUT", 1, 1, not_magick},
      {"pillow-grey", pil + "im.convert('L').save(sys.argv[2], 'PCX')\" " + r + " OUT", 8, 1, all},
      {"pillow-palette", pil + "im.quantize(100).save(sys.argv[2], 'PCX')\" " + r + " OUT", 8, 1, all},
      {"pillow-24", pil + "im.save(sys.argv[2], 'PCX')\" " + r + " OUT", 8, 3, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = File(std::string(c.name) + ".pcx");
    std::string command = c.command;
    for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, out);
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes[3], c.bits) << "the peer wrote another layout than the case is about";
    EXPECT_EQ(bytes[65], c.planes) << "the peer wrote another layout than the case is about";
    const Loaded ours = Load(bytes, c.file_type);
    ASSERT_FALSE(ours.Aborted()) << ours.Reason();
    for (Peer p : c.peers) {
      Raster theirs;
      ASSERT_TRUE(peers_.Decode(p, out, "pcxtoppm", theirs)) << PeerName(p) << " refused " << c.name;
      ExpectSamePixels(ours, theirs, 0, false, std::string(c.name) + " vs " + PeerName(p));
    }
  }
}

TEST_F(PcxPeers, OurFilesDecodeInThemWithOurPixels) {
  struct Variant {
    const char* name;
    const TImBitmap* source;
    int bits, samples;
    bool rle;
    int file_type = ftPCX;
  };
  const std::vector<Variant> variants = {
      {"24-rle", &rich_, 8, 3, true},   {"24-raw", &rich_, 8, 3, false}, {"8-rle", &rich_, 8, 1, true},
      {"8-raw", &few_, 8, 1, false},    {"4-rle", &few_, 4, 1, true},    {"4-raw", &rich_, 4, 1, false},
      {"1-rle", &two_, 1, 1, true},     {"1-many-colours", &rich_, 1, 1, true},  {"dcx", &rich_, 8, 3, true, ftDCX},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TImageIO io;
    io.Bitmap()->Assign(*v.source);
    io.IOParams.BitsPerSample = v.bits;
    io.IOParams.SamplesPerPixel = v.samples;
    io.IOParams.PcxCompression = v.rle;
    const std::vector<uint8_t> bytes = Save(io, v.file_type);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    const std::string path = File(std::string("ours-") + v.name + (v.file_type == ftDCX ? ".dcx" : ".pcx"));
    WriteFileBytes(path, bytes);
    const Loaded ours = Load(bytes, v.file_type);
    ASSERT_FALSE(ours.Aborted()) << ours.Reason();
    if (v.bits * v.samples == 24) {
      for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(ours.Bitmap().PixelRGB(x, y), v.source->PixelRGB(x, y));
    }
    // Pillow reads no 4-bit packed PCX, no DCX and no uncompressed PCX;
    // pcxtoppm no DCX and no uncompressed PCX ("unknown encoding scheme: 0");
    // ImageMagick inverts 1-bit PCX (above).
    std::vector<Peer> peers;
    if (v.bits != 1) peers.push_back(Peer::kMagick);
    if (v.file_type == ftPCX && v.rle) peers.push_back(Peer::kNetpbm);
    if (v.file_type == ftPCX && v.rle && v.bits != 4) peers.push_back(Peer::kPillow);
    ASSERT_FALSE(peers.empty());
    for (Peer p : peers) {
      Raster theirs;
      ASSERT_TRUE(peers_.Decode(p, path, "pcxtoppm", theirs)) << PeerName(p) << " refused " << v.name;
      ExpectSamePixels(ours, theirs, 0, false, std::string(v.name) + " in " + PeerName(p));
    }
  }
}

// Photo-sized rows: long enough for the coders' 64-byte blocks, with noise,
// bright stretches (bytes of 0xC0 and up), flat areas and long runs, at an
// odd width. 24-bit files both ways, and 8-bit files of up to 256 colours.
void FillPhoto(TImBitmap& b, int32_t w, int32_t h, bool few_colours) {
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  uint32_t seed = 5;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29);
      TRGB c{static_cast<uint8_t>(x / 3 + noise), static_cast<uint8_t>(190 + (noise & 3) + y % 7),
             static_cast<uint8_t>(x < w / 3 ? 0xF0 : (x ^ y) + (noise >> 1))};
      if (few_colours) {
        c = TRGB{static_cast<uint8_t>(((x / 5 + noise / 3) % 32) * 8),
                 static_cast<uint8_t>(x < w / 2 ? 0xC8 : 0x10 * (noise / 2)), 7};
      }
      if (y % 9 == 4 && x > w / 2) c = TRGB{0xD0, 0xD0, 0xD0};  // runs of more than 63 bytes in every plane
      b.SetPixelRGB(x, y, c);
    }
  }
}

TEST_F(PcxPeers, PhotoSizedRowsAgreeWithThePeers) {
  for (const int bits : {24, 8}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    TImBitmap photo;
    FillPhoto(photo, 613, 29, bits == 8);
    const std::string ppm = File("photo.ppm");
    WritePortable(photo, ppm);
    const auto expect_photo = [&](const Loaded& loaded, const std::string& what) {
      ASSERT_FALSE(loaded.Aborted()) << what << ": " << loaded.Reason();
      ASSERT_EQ(loaded.Bitmap().Width(), 613) << what;
      for (int32_t y = 0; y < 29; ++y)
        for (int32_t x = 0; x < 613; ++x)
          ASSERT_EQ(loaded.Bitmap().PixelRGB(x, y), photo.PixelRGB(x, y)) << what << " at " << x << "," << y;
    };
    // Their files, read by us.
    const std::string pil = std::string(kPython) + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1])";
    using Writers = std::vector<std::pair<std::string, std::string>>;
    const Writers writers = bits == 24 ? Writers{{"ImageMagick", "convert " + ppm + " PCX:OUT"},
                                                 {"netpbm", "ppmtopcx -24bit " + ppm + " > OUT"},
                                                 {"Pillow", pil + ".save(sys.argv[2], 'PCX')\" " + ppm + " OUT"}}
                                       : Writers{{"netpbm", "ppmtopcx -8bit " + ppm + " > OUT"}};
    for (const auto& [peer, command_template] : writers) {
      const std::string out = File("theirs.pcx");
      std::string command = command_template;
      for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, out);
      ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
      const std::vector<uint8_t> bytes = ReadFileBytes(out);
      ASSERT_GE(bytes.size(), 128u);
      ASSERT_EQ(bytes[3] * bytes[65], bits) << peer << " wrote another layout";
      expect_photo(Load(bytes, ftPCX), "ours reading " + peer + "'s file");
    }
    // Our file, read by them.
    TImageIO io;
    io.Bitmap()->Assign(photo);
    io.IOParams.BitsPerSample = 8;
    io.IOParams.SamplesPerPixel = bits / 8;
    io.IOParams.PcxCompression = true;
    const std::vector<uint8_t> bytes = Save(io, ftPCX);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    const Loaded ours = Load(bytes, ftPCX);
    expect_photo(ours, "ours reading our file");
    const std::string path = File("ours-photo.pcx");
    WriteFileBytes(path, bytes);
    for (Peer p : {Peer::kPillow, Peer::kMagick, Peer::kNetpbm}) {
      Raster theirs;
      ASSERT_TRUE(peers_.Decode(p, path, "pcxtoppm", theirs)) << PeerName(p) << " refused our file";
      ExpectSamePixels(ours, theirs, 0, false, std::string("our file in ") + PeerName(p));
    }
  }
}

}  // namespace
}  // namespace tessaly
