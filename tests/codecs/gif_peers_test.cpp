// Tessaly tests: GIF files written by ImageMagick and Pillow load with the
// pixels and alpha those programs show for the frame, and every kind of file
// our writer makes is decoded by them with our pixels and read block by block
// by gifsicle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/gif_test_util.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing;
using testing_gif::GifBuilder;
using testing_gif::PackCodes;
using testing_gif::Rgb;

constexpr const char* kPython = "/usr/bin/python3";

using Raster = TRawRgba;

// Pillow turns frame N of any image into "width height\n" and RGBA bytes.
const char* kPillowToRaw =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]); im.seek(int(sys.argv[3])); im.load(); im = im.convert('RGBA')\n"
    "open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";

/// Our decoding as RGBA.
Raster Ours(TImageIO& io) {
  Raster r;
  TImBitmap& b = *io.Bitmap();
  r.width = b.Width();
  r.height = b.Height();
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      const uint8_t a = b.HasAlphaChannel() ? b.AlphaChannel()->PixelByte(x, y) : 255;
      r.rgba.insert(r.rgba.end(), {c.r, c.g, c.b, a});
    }
  }
  return r;
}

enum class Peer { kMagick, kPillow };
const char* PeerName(Peer p) { return p == Peer::kMagick ? "ImageMagick" : "Pillow"; }

/// ImageMagick shows what we show, alpha included. Pillow fills the screen
/// around a first frame with the background colour, opaque, where we (and
/// ImageMagick) leave it transparent: that is the one difference allowed.
::testing::AssertionResult SamePicture(const Raster& ours, const Raster& peer, Peer who) {
  if (ours.width != peer.width || ours.height != peer.height) {
    return ::testing::AssertionFailure() << PeerName(who) << " size " << peer.width << "x" << peer.height << ", ours "
                                         << ours.width << "x" << ours.height;
  }
  for (size_t i = 0; i < ours.rgba.size(); i += 4) {
    const uint8_t* o = &ours.rgba[i];
    const uint8_t* p = &peer.rgba[i];
    const bool same_colour = std::equal(o, o + 3, p);
    bool ok = false;
    if (who == Peer::kMagick) {
      ok = o[3] == p[3] && (o[3] == 0 || same_colour);
    } else {
      ok = o[3] == 255 ? p[3] == 255 && same_colour : p[3] == 0 || same_colour;
    }
    if (!ok) {
      const size_t pixel = i / 4;
      return ::testing::AssertionFailure()
             << PeerName(who) << " at (" << pixel % ours.width << ", " << pixel / ours.width << "): peer "
             << int{p[0]} << "," << int{p[1]} << "," << int{p[2]} << "," << int{p[3]} << " ours " << int{o[0]} << ","
             << int{o[1]} << "," << int{o[2]} << "," << int{o[3]};
    }
  }
  return ::testing::AssertionSuccess();
}

class GifPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peers are part of the test setup (scripts/deps.sh installs them).
    ASSERT_TRUE(HaveProgram("convert")) << "ImageMagick is missing";
    ASSERT_TRUE(HaveProgram("gifsicle")) << "gifsicle is missing";
    ASSERT_EQ(RunCommand(std::string(kPython) + " -c 'import PIL' 2>/dev/null"), 0) << "Pillow is missing";
    WriteFileBytes(dir_.File("to_raw.py"), std::vector<uint8_t>(kPillowToRaw, kPillowToRaw + std::strlen(kPillowToRaw)));
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  int Shell(const std::string& command) const { return RunCommand("cd " + dir_.Path() + " && " + command); }

  /// The peer's picture of frame N. ImageMagick composes the animation
  /// (coalesce) when the file has several frames and shows a single frame
  /// as it is.
  bool PeerDecode(Peer peer, const std::string& gif, int frame, bool animated, Raster& out) {
    const std::string raw = Path("peer.raw");
    std::remove(raw.c_str());
    std::string command;
    if (peer == Peer::kPillow) {
      command = std::string(kPython) + " to_raw.py " + gif + " " + raw + " " + std::to_string(frame);
    } else {
      const std::string png = Path("peer-" + std::to_string(frame) + ".png");
      std::remove(png.c_str());
      command = animated ? "convert " + gif + " -coalesce PNG32:peer-%d.png"
                         : "convert '" + gif + "[0]' +repage PNG32:" + png;
      // A warning (an index beyond the colour table) still gives the picture.
      command += "; " + std::string(kPython) + " to_raw.py " + png + " " + raw + " 0";
    }
    return Shell(command + " 2>/dev/null") == 0 && ReadRawRgba(raw, out);
  }

  Raster LoadOurs(const std::string& gif, int frame = 0) {
    TImageIO io;
    io.IOParams.SetImageIndex(frame);
    io.LoadFile(Path(gif));
    EXPECT_FALSE(io.Aborted) << gif << ": " << io.AbortReason;
    return Ours(io);
  }

  void ExpectSameAsPeers(const std::string& gif, int frame, bool animated, std::initializer_list<Peer> peers) {
    const Raster ours = LoadOurs(gif, frame);
    for (Peer p : peers) {
      Raster peer;
      ASSERT_TRUE(PeerDecode(p, gif, frame, animated, peer)) << PeerName(p) << " refused " << gif;
      EXPECT_TRUE(SamePicture(ours, peer, p)) << gif << " frame " << frame;
    }
  }

  TempDir dir_;
};

TEST_F(GifPeers, FilesImageMagickWrites) {
  ASSERT_EQ(Shell("convert -seed 3 -size 64x48 gradient:yellow-navy -attenuate 0.4 +noise Uniform rich.ppm && "
                  "convert -size 30x20 xc:red -fill blue -draw 'rectangle 3,3 12,9' -fill lime -draw 'point 20,5' few.ppm && "
                  "convert rich.ppm -alpha set -channel A -fx 'i<20?0:1' +channel alpha.png"),
            0);
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"im-1bit.gif", "few.ppm -monochrome"},
      {"im-16.gif", "rich.ppm -colors 16"},
      {"im-256.gif", "rich.ppm -colors 256"},
      {"im-interlaced.gif", "rich.ppm -colors 200 -interlace GIF"},
      {"im-transparent.gif", "alpha.png -colors 64"},
      {"im-87a.gif", "few.ppm -colors 4 -set comment '' GIF87:"},
  };
  for (const Case& c : cases) {
    const std::string target = std::string(c.name) == "im-87a.gif" ? std::string("GIF87:") + c.name : c.name;
    const std::string options = std::string(c.options);
    const std::string command = "convert " + (options.find("GIF87:") != std::string::npos ? options.substr(0, options.find("GIF87:")) + target
                                                                                         : options + " " + c.name);
    ASSERT_EQ(Shell(command), 0) << command;
    ExpectSameAsPeers(c.name, 0, false, {Peer::kMagick, Peer::kPillow});
  }
}

TEST_F(GifPeers, AnimationsImageMagickWrites) {
  // Frames smaller than the screen at offsets, transparency in later frames,
  // and each disposal method. Frame 0 is what the batch loads; it looks the
  // same to both peers. Later frames are compared where the peers agree on
  // the disposal: ImageMagick paints a disposed area in the opaque background
  // colour and takes "previous" after the first frame as "keep", where we
  // clear the area to transparent and go back to the empty screen (the
  // format's own description of both).
  struct Case {
    const char* name;
    const char* dispose;
  };
  const Case cases[] = {{"none.gif", "None"}, {"undefined.gif", "Undefined"}, {"background.gif", "Background"}, {"previous.gif", "Previous"}};
  for (const Case& c : cases) {
    const std::string d = c.dispose;
    const std::string command = "convert -dispose " + d + " -page 12x10+3+2 -size 5x4 xc:blue" +
                                " -page +0+0 -size 6x3 xc:red -page +1+1 \\( -size 4x4 xc:lime -fill none -draw 'point 1,1' "
                                "-alpha set -fill '#00000000' -draw 'color 2,2 point' \\) -page +7+6 -size 5x4 xc:yellow "
                                "-loop 0 " +
                                c.name;
    ASSERT_EQ(Shell(command), 0) << command;
    const bool later_frames = d == "None" || d == "Undefined";
    for (int frame = 0; frame < (later_frames ? 4 : 1); ++frame) ExpectSameAsPeers(c.name, frame, true, {Peer::kMagick});
    // Pillow shows the first frame on the screen too.
    ExpectSameAsPeers(c.name, 0, true, {Peer::kPillow});
  }
}

TEST_F(GifPeers, FilesPillowWrites) {
  const char* script =
      "from PIL import Image, ImageDraw\n"
      "im = Image.new('RGB', (40, 30))\n"
      "im.putdata([((x * 6) % 256, (y * 8) % 256, (x * y) % 256) for y in range(30) for x in range(40)])\n"
      "im.quantize(16).save('pil-16.gif')\n"
      "im.quantize(256).save('pil-256.gif', interlace=False)\n"
      "im.quantize(100).save('pil-interlaced.gif', interlace=True)\n"
      "im.convert('1').save('pil-1bit.gif')\n"
      "p = im.quantize(32); p.save('pil-transparent.gif', transparency=5)\n"
      "frames = [im.quantize(8), im.rotate(90).quantize(8), im.transpose(Image.FLIP_LEFT_RIGHT).quantize(8)]\n"
      "frames[0].save('pil-animated.gif', save_all=True, append_images=frames[1:], disposal=[2, 3, 1], transparency=0, duration=50)\n";
  WriteFileBytes(Path("make.py"), std::vector<uint8_t>(script, script + std::strlen(script)));
  ASSERT_EQ(Shell(std::string(kPython) + " make.py"), 0);
  for (const char* name : {"pil-16.gif", "pil-256.gif", "pil-interlaced.gif", "pil-1bit.gif", "pil-transparent.gif"}) {
    ExpectSameAsPeers(name, 0, false, {Peer::kMagick, Peer::kPillow});
  }
  for (int frame = 0; frame < 3; ++frame) ExpectSameAsPeers("pil-animated.gif", frame, true, {Peer::kMagick});
  ExpectSameAsPeers("pil-animated.gif", 0, true, {Peer::kPillow});
}

TEST_F(GifPeers, KindsThatDecoderSuitesCollect) {
  const std::vector<Rgb> four = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {250, 250, 250}};
  const std::vector<Rgb> local = {{9, 9, 9}, {90, 90, 90}, {160, 60, 20}, {20, 60, 160}};
  std::vector<uint8_t> pattern(8 * 6);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>((i * 7 + i / 8) % 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool animated;
    // Pillow shows indices beyond the table as grey levels, and widens the
    // screen to a frame that lies partly outside it, where ImageMagick and we
    // cut the frame at the screen.
    bool pillow;
  };
  // A deferred clear: the table fills (strings 1, 2, 3, ... pixels long) and
  // codes go on without a clear code.
  std::vector<int> codes = {256, 9};
  for (int slot = 258; slot < 4096; ++slot) codes.push_back(slot);
  codes.insert(codes.end(), {7, 258, 256, 5});
  const int64_t pixels = int64_t{3839} * 3840 / 2 + 4;
  const int width = 1000, height = static_cast<int>(pixels / width) + 1;
  for (int64_t fill = pixels; fill < int64_t{width} * height; ++fill) codes.push_back(5);
  codes.push_back(257);
  std::vector<Rgb> greys(256);
  for (int i = 0; i < 256; ++i) greys[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)};

  const std::vector<Case> cases = {
      {"87a-local-tables.gif",
       GifBuilder().Screen(8, 6, four, 0, 0, "GIF87a").Image(0, 0, 8, 6, pattern, 2, local).Trailer().Bytes(), false, true},
      {"89a-comment-application-no-trailer.gif",
       GifBuilder().Screen(8, 6, four).Comment({"made by hand"}).Application().Control(0, true, 1).Image(0, 0, 8, 6, pattern, 2).Bytes(),
       false, true},
      {"table-smaller-than-code-size.gif",
       GifBuilder().Screen(8, 6, {four[0], four[1]}).Image(0, 0, 8, 6, pattern, 3).Trailer().Bytes(), false, false},
      {"deferred-clear.gif",
       GifBuilder().Screen(width, height, greys).ImageRaw(0, 0, width, height, PackCodes(8, codes)).Trailer().Bytes(), false, true},
      {"frames-outside-the-screen.gif",
       GifBuilder()
           .Screen(6, 5, four, 2)
           .Application()
           .Control(1, false)
           .Image(3, 2, 4, 4, std::vector<uint8_t>(16, 1), 2)
           .Control(1, true, 0)
           .Image(4, 4, 3, 3, {0, 3, 0, 3, 3, 3, 0, 3, 0}, 2, local)
           .Trailer()
           .Bytes(),
       true, false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Path(c.name), c.bytes);
    for (int frame = 0; frame < (c.animated ? 2 : 1); ++frame) ExpectSameAsPeers(c.name, frame, c.animated, {Peer::kMagick});
    if (c.pillow) ExpectSameAsPeers(c.name, 0, c.animated, {Peer::kPillow});
  }
}

// ---- our files in the peers

TImBitmap& Scene(TImageIO& io, int width, int height) {
  TImBitmap& b = *io.Bitmap();
  b.Allocate(width, height, im24RGB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(((x / 6 + y / 6) % 2) * 180),
                               static_cast<uint8_t>(y * 255 / height)});
    }
  }
  return b;
}

TEST_F(GifPeers, OurFilesDecodeInThePeersWithOurPixels) {
  struct Case {
    const char* name;
    int bits;
    TImPixelLayout format;
    bool alpha;
    bool interlaced;
  };
  const Case cases[] = {
      {"ours-1bit-colour.gif", 1, im24RGB, false, false}, {"ours-1bit-mono.gif", 1, im1g, false, false},
      {"ours-2bit.gif", 2, im24RGB, false, false},        {"ours-4bit.gif", 4, im24RGB, false, true},
      {"ours-8bit.gif", 8, im24RGB, false, false},        {"ours-8bit-alpha.gif", 8, im24RGB, true, false},
      {"ours-5bit-alpha-interlaced.gif", 5, im24RGB, true, true},
      {"ours-palette.gif", 8, im8p, false, false},         {"ours-grey.gif", 6, im8g, false, false},
  };
  for (const Case& c : cases) {
    TImageIO io;
    TImBitmap& b = Scene(io, 45, 37);
    if (c.format != im24RGB) b.ConvertToPixelFormat(c.format);
    if (c.alpha) b.AlphaChannel()->FillRect(10, 5, 30, 12, 0);
    io.IOParams.BitsPerSample = c.bits;
    io.IOParams.GifInterlaced = c.interlaced;
    io.IOParams.GifComments = {"written by us", "second line"};
    io.IOParams.GifDelayTime = 20;
    io.SaveFile(Path(c.name));
    ASSERT_FALSE(io.Aborted) << c.name;
    ExpectSameAsPeers(c.name, 0, false, {Peer::kMagick, Peer::kPillow});

    // gifsicle reads every block back: the screen, the table, the graphic
    // control and comment extensions and the image.
    const std::string info = Path("info.txt");
    ASSERT_EQ(Shell("gifsicle --info --extension-info " + std::string(c.name) + " > info.txt 2>&1"), 0) << c.name;
    const std::vector<uint8_t> text_bytes = ReadFileBytes(info);
    const std::string text(text_bytes.begin(), text_bytes.end());
    EXPECT_EQ(text.find("error"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_NE(text.find("1 image"), std::string::npos) << text;
    EXPECT_NE(text.find("logical screen 45x37"), std::string::npos) << text;
    EXPECT_NE(text.find("global color table [" + std::to_string(1 << c.bits) + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("written by us"), std::string::npos) << text;
    EXPECT_NE(text.find("second line"), std::string::npos) << text;
    EXPECT_NE(text.find("delay 0.20s"), std::string::npos) << text;
    EXPECT_EQ(text.find("interlaced") != std::string::npos, c.interlaced) << text;
    EXPECT_EQ(text.find("transparent") != std::string::npos, c.alpha) << text;
  }
}

}  // namespace
}  // namespace tessaly
