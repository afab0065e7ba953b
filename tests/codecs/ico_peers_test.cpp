// Tessaly tests: icons and cursors written by ImageMagick and Pillow load
// with the pixels those programs decode for every entry, and every icon our
// writer makes opens in them with each listed size and our pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/ico/ico.h"
#include "codecs/ico_test_util.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using namespace tessaly::testing;
using namespace tessaly::testing_ico;

constexpr const char* kPython = "/usr/bin/python3";

using Raster = TRawRgba;

// Pillow's decoding of one entry (picked by its size, and by its depth when
// several entries share the size; a cursor's first) as
// "width height\n" and RGBA bytes; or of any image file.
const char* kPillowToRaw =
    "import sys\n"
    "from PIL import Image, IcoImagePlugin\n"
    "path, w, h, bpp, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]\n"
    "if path.endswith('.ico'):\n"
    "    im = IcoImagePlugin.IcoFile(open(path, 'rb')).getimage((w, h), bpp or False)\n"
    "else:\n"
    "    im = Image.open(path); im.load()\n"
    "im = im.convert('RGBA')\n"
    "open(out, 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";

// An entry of a file: its size and its position among our image indices
// (entries under 256 pixels first).
struct FileEntry {
  int file_index = 0;
  int our_index = 0;
  int32_t width = 0, height = 0;
  int depth = 0;  // from the directory, when another entry has the same size
};

std::vector<FileEntry> EntriesOf(const std::vector<uint8_t>& file) {
  std::vector<FileEntry> entries;
  const int count = static_cast<int>(Get(file, 4, 2));
  for (int pass = 0, ours = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const int32_t w = file[6 + 16 * i], h = file[7 + 16 * i];
      if ((w == 0 || h == 0) != (pass == 1)) continue;
      const int bits = static_cast<int>(Get(file, 12 + 16 * i, 2)), colors = file[8 + 16 * i];
      int depth = bits;
      while (depth == 0 && colors > 0 && (1 << ++depth) < colors) {}
      entries.push_back({i, ours++, w == 0 ? 256 : w, h == 0 ? 256 : h, depth});
    }
  }
  for (FileEntry& e : entries) {
    const auto same = std::count_if(entries.begin(), entries.end(), [&e](const FileEntry& o) {
      return o.width == e.width && o.height == e.height;
    });
    if (same == 1) e.depth = 0;
  }
  return entries;
}

class IcoPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed by scripts/deps.sh; missing peers are a failure, not a skip.
    ASSERT_TRUE(HaveProgram("convert") && HaveProgram("identify")) << "ImageMagick missing";
    ASSERT_EQ(RunCommand(std::string(kPython) + " -c 'import PIL' 2>/dev/null"), 0) << "Pillow missing";
    WriteFileBytes(dir_.File("to_raw.py"), std::vector<uint8_t>(kPillowToRaw, kPillowToRaw + std::strlen(kPillowToRaw)));
    // A colourful 256 x 256 picture with a transparent disc edge and soft alpha.
    ASSERT_EQ(Run("convert -size 256x256 gradient:yellow-navy \\( -size 256x256 gradient:red-lime -rotate 90 \\) "
                  "-compose blend -define compose:args=50 -composite " + File("rich.png")), 0);
    ASSERT_EQ(Run("convert " + File("rich.png") + " \\( -size 256x256 xc:black -fill white -draw 'circle 128,128 128,20' "
                  "-fill gray50 -draw 'rectangle 0,0 60,60' \\) -alpha off -compose copy-opacity -composite " +
                  File("alpha.png")), 0);
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  static int Run(const std::string& command) { return RunCommand(command + " 2>/dev/null"); }
  std::string Py() const { return std::string(kPython) + " "; }

  bool Pillow(const std::string& path, const FileEntry& e, Raster& out) {
    const std::string raw = File("pillow.raw");
    std::remove(raw.c_str());
    return Run(Py() + File("to_raw.py") + " " + path + " " + std::to_string(e.width) + " " + std::to_string(e.height) +
               " " + std::to_string(e.depth) + " " + raw) == 0 && ReadRawRgba(raw, out);
  }

  bool Magick(const std::string& path, const FileEntry& e, Raster& out) {
    const std::string png = File("magick.png"), raw = File("magick.raw");
    std::remove(raw.c_str());
    return Run("convert '" + path + "[" + std::to_string(e.file_index) + "]' PNG32:" + png) == 0 &&
           Run(Py() + File("to_raw.py") + " " + png + " 0 0 0 " + raw) == 0 && ReadRawRgba(raw, out);
  }

  // Our decoding of the entry equals the peer's: the same alpha everywhere
  // and the same colour wherever a pixel shows.
  void ExpectSame(const std::string& path, const FileEntry& e, bool cursor, const Raster& theirs,
                  const std::string& what, bool loose) {
    const Decoded ours = Read(ReadFileBytes(path), {.cursor = cursor, .index = e.our_index});
    ASSERT_FALSE(ours.aborted) << what << ": " << ours.reason;
    ASSERT_EQ(ours.bitmap->Width(), theirs.width) << what;
    ASSERT_EQ(ours.bitmap->Height(), theirs.height) << what;
    int differences = 0;
    for (int32_t y = 0; y < theirs.height; ++y) {
      for (int32_t x = 0; x < theirs.width; ++x) {
        const uint8_t* p = theirs.rgba.data() + (static_cast<size_t>(y) * theirs.width + x) * 4;
        const uint32_t want = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
        const uint32_t have = Pixel(ours, x, y);
        bool same = p[3] == 0 ? have >> 24 == 0 : have == want;
        if (!same && loose && p[3] != 0) {
          // ImageMagick rounds 16-bit PNG samples and half-transparent pixels
          // to 8 bits; Pillow and we take the high byte.
          same = true;
          for (int c = 0; c < 32; c += 8) same = same && std::abs(int((have >> c) & 255) - int((want >> c) & 255)) <= 1;
        }
        if (!same && ++differences <= 3) {
          ADD_FAILURE() << what << " at " << x << "," << y << ": ours " << std::hex << have << ", theirs " << want;
        }
      }
    }
  }

  // Every entry as Pillow and ImageMagick decode it (Pillow: a cursor's first).
  void CompareEveryEntry(const std::string& path, bool cursor, const std::string& what) {
    const std::vector<FileEntry> entries = EntriesOf(ReadFileBytes(path));
    ASSERT_FALSE(entries.empty()) << what;
    for (const FileEntry& e : entries) {
      const std::string name = what + " entry " + std::to_string(e.file_index) + " (" + std::to_string(e.width) + ")";
      Raster theirs;
      ASSERT_TRUE(Magick(path, e, theirs)) << name << ": ImageMagick refused it";
      ExpectSame(path, e, cursor, theirs, name + ", ImageMagick", true);
      if (cursor && e.file_index != 0) continue;
      ASSERT_TRUE(Pillow(path, e, theirs)) << name << ": Pillow refused it";
      ExpectSame(path, e, cursor, theirs, name + ", Pillow", false);
    }
  }

  TempDir dir_;
};

TEST_F(IcoPeers, FilesOfOtherProgramsLoadWithTheirPixels) {
  const std::string rich = File("rich.png"), alpha = File("alpha.png");
  struct Made {
    const char* name;
    std::string command;  // {out} is the file
    int depth;            // of the first entry's header, 0 for PNG
  };
  const std::string pil = Py() + "-c \"from PIL import Image; ";
  // Pillow's 24-bit images stay at 32 pixels and below: ImageMagick refuses
  // its 48-pixel ones (their mask rows are not padded to 4 bytes).
  const Made made[] = {
      {"magick-32bit-and-png.ico", "convert " + alpha + " -define icon:auto-resize=16,32,48,256 {out}", 32},
      {"magick-1bit.ico", "convert " + rich + " -resize 32x32 -colors 2 -type Palette {out}", 1},
      {"magick-4bit.ico", "convert " + rich + " -resize 32x32 -colors 16 -type Palette {out}", 4},
      {"magick-8bit.ico", "convert " + rich + " -resize 48x48 -colors 200 -type Palette {out}", 8},
      {"magick-4bit-mask.ico", "convert " + alpha + " -resize 32x32 -channel A -threshold 50% +channel -colors 15 -type PaletteAlpha {out}", 4},
      {"magick.cur", "convert " + alpha + " -resize 32x32 {out}", 32},
      // ImageMagick marks its cursors as icons (type 1); this one is made a
      // cursor with a hot spot.
      {"magick-4bit.cur", "convert " + rich + " -resize 32x32 -colors 16 -type Palette {out} && " + Py() +
           "-c \"import sys; d = bytearray(open(sys.argv[1], 'rb').read()); d[2] = 2; d[10] = 7; d[12] = 9; "
           "open(sys.argv[1], 'wb').write(d)\" {out}", 4},
      {"pillow-24bit.ico", pil + "Image.open('" + rich + "').convert('RGB').save('{out}', sizes=[(16, 16), (32, 32)], bitmap_format='bmp')\"", 24},
      {"pillow-32bit.ico", pil + "Image.open('" + alpha + "').save('{out}', sizes=[(16, 16), (48, 48)], bitmap_format='bmp')\"", 32},
      {"pillow-8bit.ico", pil + "Image.open('" + rich + "').convert('P').save('{out}', sizes=[(32, 32)], bitmap_format='bmp')\"", 8},
      {"pillow-1bit.ico", pil + "Image.open('" + rich + "').convert('1').save('{out}', sizes=[(32, 32)], bitmap_format='bmp')\"", 1},
      {"pillow-png.ico", pil + "Image.open('" + alpha + "').save('{out}', sizes=[(16, 16), (256, 256)])\"", 0},
  };
  // Several entries of one size at different depths, joined from the files above.
  const std::string joined = File("joined-same-size.ico");
  const std::string join = Py() + "-c \"import sys, struct\n"
      "parts = [open(p, 'rb').read() for p in sys.argv[2:]]\n"
      "entries = [(d[6:22], d[struct.unpack_from('<I', d, 18)[0]:]) for d in parts]\n"
      "out = struct.pack('<HHH', 0, 1, len(entries)); at = 6 + 16 * len(entries); body = b''\n"
      "for e, data in entries:\n"
      "    out += e[:8] + struct.pack('<II', len(data), at); at += len(data); body += data\n"
      "open(sys.argv[1], 'wb').write(out + body)\" ";
  bool joined_made = false;
  for (const Made& m : made) {
    std::string command = m.command;
    const std::string path = File(m.name);
    for (size_t at = command.find("{out}"); at != std::string::npos; at = command.find("{out}")) command.replace(at, 5, path);
    ASSERT_EQ(Run(command), 0) << m.name;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const uint32_t offset = Get(bytes, 18, 4);
    EXPECT_EQ(bytes[offset] == 0x89 ? 0u : Get(bytes, offset + 14, 2), static_cast<uint32_t>(m.depth)) << m.name;
    CompareEveryEntry(path, std::string(m.name).ends_with(".cur"), m.name);
    if (!joined_made && std::string(m.name) == "magick.cur") {
      // 32 x 32 at 1, 4 and 32 bits (ImageMagick's cursor is marked an icon).
      ASSERT_EQ(Run(join + joined + " " + File("magick-1bit.ico") + " " + File("magick-4bit.ico") + " " + path), 0);
      joined_made = true;
    }
  }
  CompareEveryEntry(joined, false, "joined");
}

TEST_F(IcoPeers, OurIconsOpenInThemWithEverySize) {
  for (int bits : {1, 4, 8, 24, 32}) {
    TImageIO io;
    io.LoadFile(File("alpha.png"));
    ASSERT_FALSE(io.Aborted);
    const int32_t sizes[] = {16, 32, 48, 256};
    for (int i = 0; i < 4; ++i) {
      io.IOParams.IcoSizes[static_cast<size_t>(i)] = {sizes[i], sizes[i]};
      io.IOParams.IcoBitCounts[static_cast<size_t>(i)] = bits;
    }
    const std::string path = File("ours-" + std::to_string(bits) + ".ico");
    io.SaveFile(path);
    ASSERT_FALSE(io.Aborted) << io.AbortReason;
    ASSERT_EQ(Run("identify -format '%wx%h,' " + path + " > " + File("sizes.txt")), 0) << bits;
    const std::vector<uint8_t> listed = ReadFileBytes(File("sizes.txt"));
    EXPECT_EQ(std::string(listed.begin(), listed.end()), "16x16,32x32,48x48,256x256,") << bits;
    CompareEveryEntry(path, false, "our " + std::to_string(bits) + "-bit icon");
  }
}

}  // namespace
}  // namespace tessaly
