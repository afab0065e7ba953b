// Tessaly tests: Targa files written by ImageMagick, Pillow and netpbm load
// with the pixels those programs decode, and every kind of file our writer
// makes decodes in them with the pixels we read back.
#include <gtest/gtest.h>

#include "codecs/pcx_tga_test_util.h"

namespace tessaly {
namespace {

using namespace testing_pcx_tga;

// A fixture for every test in this file that builds four 37 x 23 bitmaps and writes three of them
// as portable files; the peer commands read those files, and the tests compare what the peers and
// our reader decode.
class TgaPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    RequirePeers();
    FillRich(rich_, 37, 23);
    // few_ and two_ share rich_'s size and differ in the last argument, 16 against 2. The 1-bit
    // variant uses two_, and the palette and run-across-rows cases use few_.
    FillFew(few_, 37, 23, 16);
    FillFew(two_, 37, 23, 2);
    // alpha_ is an 8-bit grey plane. Its value (x*7 + y*3) & 0xFF is 0 only at (0,0), which keeps
    // the alpha from being zero everywhere. At x=36, y=22 the value is 318 & 0xFF = 62.
    ASSERT_TRUE(alpha_.Allocate(37, 23, im8g));
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) alpha_.SetPixelByte(x, y, static_cast<uint8_t>((x * 7 + y * 3) & 0xFF));
    WritePortable(rich_, File("rich.ppm"));
    WritePortable(few_, File("few.ppm"));
    // The PAM file carries alpha_ as each pixel's fourth sample. The alpha cases feed it to the
    // convert command and to pil_alpha.
    WritePortable(rich_, File("alpha.pam"), &alpha_);
  }
  // Every path the tests write, or hand to a command, is built here from peers_.Dir(), so the
  // inputs, scripts and outputs all share one directory.
  std::string File(const std::string& name) const { return peers_.Dir().File(name); }

  PeerDecoder peers_;
  TImBitmap rich_, few_, two_, alpha_;
};

// Python that writes Targa forms no peer writes: 16-bit pixels, and
// run-length packets that run across rows (every peer's writer stops them
// at the row's end).
const char* kCrafted =
    "import sys, struct\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGB'); w, h = im.size; px = list(im.getdata())\n"
    "kind = sys.argv[3]\n"
    "if kind == 'rgb16':\n"
    "    data = b''.join(struct.pack('<H', (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)) for r, g, b in px)\n"
    "    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 16, 0x20)\n"
    "else:\n"
    "    flat = [bytes((b, g, r)) for r, g, b in px]\n"
    "    out = bytearray(); i = 0\n"
    "    while i < len(flat):\n"
    "        n = 1\n"
    "        while i + n < len(flat) and n < 128 and flat[i + n] == flat[i]: n += 1\n"
    "        if n > 1: out += bytes((0x80 + n - 1,)) + flat[i]; i += n; continue\n"
    "        n = min(128, len(flat) - i); out += bytes((n - 1,)) + b''.join(flat[i:i + n]); i += n\n"
    "    data = bytes(out)\n"
    "    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 10, 0, 0, 0, 0, 0, w, h, 24, 0x20)\n"
    "open(sys.argv[2], 'wb').write(head + data)\n";

TEST_F(TgaPeers, FilesOfOtherProgramsLoadWithTheirPixels) {
  // The script is written to a file so the crafted cases can run it with the interpreter. Its
  // third argument picks the form: 'rgb16' gives 16-bit pixels, anything else gives run-length
  // packets that cross rows.
  WriteFileBytes(File("crafted.py"), std::vector<uint8_t>(kCrafted, kCrafted + std::strlen(kCrafted)));
  const std::string r = File("rich.ppm"), f = File("few.ppm"), a = File("alpha.pam");
  // Every Python command starts from the interpreter's path and a space.
  const std::string py = std::string(kPython) + " ";
  // pil is an unfinished -c string. Each case appends its save statement and the closing quote,
  // then the input path and OUT as sys.argv[1] and sys.argv[2].
  const std::string pil = py + "-c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); ";
  // Pillow is given the PAM's raw bytes: everything after "ENDHDR" and its newline (index + 7) is
  // read as RGBA. The size is fixed at the fixture's 37 x 23.
  const std::string pil_alpha = py +
      "-c \"import sys; from PIL import Image; raw = open(sys.argv[1], 'rb').read(); "
      "im = Image.frombytes('RGBA', (37, 23), raw[raw.index(b'ENDHDR') + 7:]); ";
  const std::vector<Peer> all = {Peer::kPillow, Peer::kMagick, Peer::kNetpbm};
  // type and depth are the header bytes expected at offsets 2 and 16. peers lists the decoders
  // whose pixels must match ours. tolerance is the allowed difference per sample. alpha says
  // whether our load must have an alpha channel and whether alpha is compared.
  struct Case {
    const char* name;
    std::string command;  // writes OUT
    uint8_t type, depth;
    std::vector<Peer> peers;
    int tolerance = 0;
    bool alpha = false;
  };
  // Image type 1 is colour-mapped, 2 is truecolour and 3 is grey, and 9, 10 and 11 are their
  // run-length forms. The tolerance of 7 on the 15- and 16-bit cases covers 5-bit channels, which
  // our reader widens by a shift (31 becomes 248) where a full-range scale would give 255.
  const std::vector<Case> cases = {
      {"magick-24", "convert " + r + " TGA:OUT", 2, 24, all},
      {"magick-24-rle", "convert " + r + " -compress RLE TGA:OUT", 10, 24, all},
      {"magick-cmap", "convert " + r + " -colors 200 -type palette TGA:OUT", 1, 8, all},
      {"magick-cmap-rle", "convert " + f + " -type palette -compress RLE TGA:OUT", 9, 8, all},
      {"magick-grey", "convert " + r + " -colorspace gray -type grayscale TGA:OUT", 3, 8, all},
      {"magick-32-alpha", "convert " + a + " TGA:OUT", 2, 32, {Peer::kPillow, Peer::kMagick}, 0, true},
      {"netpbm-rgb-rle", "pamtotga -rgb " + r + " > OUT", 10, 24, all},
      {"netpbm-rgb", "pamtotga -rgb -norle " + r + " > OUT", 2, 24, all},
      {"netpbm-cmap", "pamtotga -cmap " + f + " > OUT", 9, 8, all},
      // Pillow 9 shows 15-bit colour-map entries as grey levels.
      {"netpbm-cmap16", "pamtotga -cmap16 -norle " + f + " > OUT", 1, 8, {Peer::kMagick, Peer::kNetpbm}, 7},
      {"netpbm-mono", "ppmtopgm " + r + " | pamtotga -mono > OUT", 11, 8, all},
      {"netpbm-ppmtotga", "ppmtotga " + r + " > OUT", 10, 24, all},
      {"pillow-rgb", pil + "im.save(sys.argv[2], 'TGA')\" " + r + " OUT", 2, 24, all},
      {"pillow-rgb-rle", pil + "im.save(sys.argv[2], 'TGA', compression='tga_rle')\" " + r + " OUT", 10, 24, all},
      {"pillow-top-down", pil + "im.save(sys.argv[2], 'TGA', orientation=1)\" " + r + " OUT", 2, 24, all},
      {"pillow-grey", pil + "im.convert('L').save(sys.argv[2], 'TGA')\" " + r + " OUT", 3, 8, all},
      {"pillow-palette", pil + "im.quantize(100).save(sys.argv[2], 'TGA')\" " + r + " OUT", 1, 8, all},
      // Only Pillow reads 1-bit Targa ("unknown pixel size - 1" in netpbm).
      {"pillow-1", pil + "im.convert('1').save(sys.argv[2], 'TGA')\" " + r + " OUT", 3, 1, {Peer::kPillow}},
      {"pillow-rgba", pil_alpha + "im.save(sys.argv[2], 'TGA')\" " + a + " OUT", 2, 32, {Peer::kPillow, Peer::kMagick}, 0, true},
      {"crafted-16", py + File("crafted.py") + " " + r + " OUT rgb16", 2, 16, all, 7},
      {"crafted-rle-across-rows", py + File("crafted.py") + " " + f + " OUT rows", 10, 24, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = File(std::string(c.name) + ".tga");
    std::string command = c.command;
    // Every OUT in the command becomes this case's own output path.
    for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, out);
    // The peer's stderr is dropped, and a nonzero exit fails the case with the command shown.
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    // 18 bytes is the fixed Targa header, so bytes[2] (image type) and bytes[16] (pixel depth)
    // exist before they are read.
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes[2], c.type) << "the peer wrote another image type than the case is about";
    EXPECT_EQ(bytes[16], c.depth) << "the peer wrote another depth than the case is about";
    const Loaded ours = Load(bytes, ftTGA);
    ASSERT_FALSE(ours.Aborted()) << ours.Reason();
    // Only the two 32-bit cases set alpha, so every other file must load without an alpha channel.
    EXPECT_EQ(ours.Bitmap().HasAlphaChannel(), c.alpha);
    for (Peer p : c.peers) {
      Raster theirs;
      ASSERT_TRUE(peers_.Decode(p, out, "tgatoppm", theirs)) << PeerName(p) << " refused " << c.name;
      // Tolerance 0 except where the case sets one, so most peers must agree with our reader to
      // the byte.
      ExpectSamePixels(ours, theirs, c.tolerance, c.alpha, std::string(c.name) + " vs " + PeerName(p));
    }
  }
}

TEST_F(TgaPeers, OurFilesDecodeInThemWithOurPixels) {
  // bits and samples go to BitsPerSample and SamplesPerPixel, rle to TgaCompressed and grey to
  // TgaGrayscale. alpha attaches alpha_ to the source before saving.
  struct Variant {
    const char* name;
    const TImBitmap* source;
    int bits, samples;
    bool rle, grey, alpha;
    std::vector<Peer> peers;
  };
  const std::vector<Peer> all = {Peer::kPillow, Peer::kMagick, Peer::kNetpbm};
  const std::vector<Variant> variants = {
      {"24-rle", &rich_, 8, 3, true, false, false, all},
      {"24-raw", &rich_, 8, 3, false, false, false, all},
      {"32-alpha", &rich_, 8, 3, true, false, true, {Peer::kPillow, Peer::kMagick}},
      {"8-cmap-rle", &rich_, 8, 1, true, false, false, all},
      {"8-cmap-raw", &few_, 8, 1, false, false, false, all},
      {"8-grey-rle", &rich_, 8, 1, true, true, false, all},
      {"8-grey-raw", &rich_, 8, 1, false, true, false, all},
      {"1-bit", &two_, 1, 1, true, false, false, {Peer::kPillow}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TImageIO io;
    io.Bitmap()->Assign(*v.source);
    // alpha_ is assigned after the bitmap it belongs to, and only for the 32-alpha variant.
    if (v.alpha) io.Bitmap()->AlphaChannel()->Assign(alpha_);
    io.IOParams.BitsPerSample = v.bits;
    io.IOParams.SamplesPerPixel = v.samples;
    io.IOParams.TgaCompressed = v.rle;
    io.IOParams.TgaGrayscale = v.grey;
    const std::vector<uint8_t> bytes = Save(io, ftTGA);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    // Each variant is written to disk as ours-<name>.tga, because the peers decode files, not
    // bytes.
    const std::string path = File(std::string("ours-") + v.name + ".tga");
    WriteFileBytes(path, bytes);
    const Loaded ours = Load(bytes, ftTGA);
    ASSERT_FALSE(ours.Aborted()) << ours.Reason();
    // 8 * 3 = 24 holds for 24-rle, 24-raw and 32-alpha, so only those must read back exactly as
    // the source. The palette, grey and 1-bit forms are checked against the peers alone.
    if (v.bits * v.samples == 24) {
      for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(ours.Bitmap().PixelRGB(x, y), v.source->PixelRGB(x, y));
    }
    for (Peer p : v.peers) {
      Raster theirs;
      ASSERT_TRUE(peers_.Decode(p, path, "tgatoppm", theirs)) << PeerName(p) << " refused " << v.name;
      ExpectSamePixels(ours, theirs, 0, v.alpha, std::string(v.name) + " in " + PeerName(p));
    }
  }
}

// Rows wide enough for the whole-vector coder and decoder: a photo-like
// picture (ramps with two bits of noise) in the run-length files each peer
// writes, and in ours.
TEST_F(TgaPeers, WidePhotosInRunLengthFilesGoBothWays) {
  // A width of 701 is 5 * 128 + 61, so every row holds full 128-pixel packets and a shorter tail.
  constexpr int32_t kW = 701, kH = 9;
  TImBitmap photo;
  ASSERT_TRUE(photo.Allocate(kW, kH, im24RGB));
  // A linear congruential step with a fixed seed makes the same picture on every run.
  uint32_t seed = 99;
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = photo.ScanLine(y);
    for (int32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Red is a ramp (x >> 4) plus the seed's top two bits. At x = 100 that is 6 plus 0 to 3.
      // Green is y * 20 plus two bits, at most 163 at y = 8. Blue is x >> 3 plus one bit, but only
      // from row 3 on, so rows 0 to 2 carry an exact blue ramp.
      row[3 * x] = static_cast<uint8_t>((x >> 4) + (seed >> 30));
      row[3 * x + 1] = static_cast<uint8_t>(y * 20 + ((seed >> 27) & 3));
      row[3 * x + 2] = static_cast<uint8_t>((x >> 3) + (y < 3 ? 0 : (seed >> 25) & 1));
    }
  }
  const std::string ppm = File("wide.ppm");
  WritePortable(photo, ppm);
  const std::string py = std::string(kPython) + " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); ";
  // depth is the pixel depth each peer must write; the grey command gives 8.
  const struct {
    const char* name;
    std::string command;
    int depth;
  } theirs[] = {
      {"magick", "convert " + ppm + " -compress RLE TGA:OUT", 24},
      {"magick-grey", "convert " + ppm + " -colorspace gray -type grayscale -compress RLE TGA:OUT", 8},
      {"pillow", py + "im.save(sys.argv[2], compression='tga_rle')\" " + ppm + " OUT", 24},
      {"netpbm", "pamtotga -rgb " + ppm + " > OUT", 24},
  };
  const std::vector<Peer> all = {Peer::kPillow, Peer::kMagick, Peer::kNetpbm};
  for (const auto& t : theirs) {
    SCOPED_TRACE(t.name);
    const std::string out = File(std::string("wide-") + t.name + ".tga");
    std::string command = t.command;
    // Each command here holds OUT exactly once, so a single replace is enough.
    command.replace(command.find("OUT"), 3, out);
    ASSERT_EQ(RunCommand(command + " 2>/dev/null"), 0) << command;
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    ASSERT_GE(bytes.size(), 18u);
    // 9, 10 and 11 are the run-length image types, so any type below 9 means raw data.
    EXPECT_GE(bytes[2], 9) << "the peer did not write run-length packets";
    EXPECT_EQ(bytes[16], t.depth);
    const Loaded ours = Load(bytes, ftTGA);
    ASSERT_FALSE(ours.Aborted()) << ours.Reason();
    // All three peers decode every peer's file, including the grey one.
    for (Peer p : all) {
      Raster decoded;
      ASSERT_TRUE(peers_.Decode(p, out, "tgatoppm", decoded)) << PeerName(p);
      ExpectSamePixels(ours, decoded, 0, false, std::string(t.name) + " vs " + PeerName(p));
    }
  }
  // Default parameters: the writer must choose image type 10, run-length truecolour.
  TImageIO io;
  io.Bitmap()->Assign(photo);
  const std::vector<uint8_t> bytes = Save(io, ftTGA);
  ASSERT_FALSE(io.Aborted) << io.AbortReason;
  ASSERT_EQ(bytes[2], 10);
  const std::string path = File("wide-ours.tga");
  WriteFileBytes(path, bytes);
  const Loaded ours = Load(bytes, ftTGA);
  ASSERT_FALSE(ours.Aborted()) << ours.Reason();
  // Our read-back must equal the photo byte for byte, 3 * kW bytes per row.
  for (int32_t y = 0; y < kH; ++y) ASSERT_EQ(std::memcmp(ours.Bitmap().ScanLine(y), photo.ScanLine(y), 3 * kW), 0) << y;
  for (Peer p : all) {
    Raster decoded;
    ASSERT_TRUE(peers_.Decode(p, path, "tgatoppm", decoded)) << PeerName(p);
    ExpectSamePixels(ours, decoded, 0, false, std::string("ours in ") + PeerName(p));
  }
}

}  // namespace
}  // namespace tessaly
