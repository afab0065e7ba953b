// Tessaly tests: loading and saving PCX, DCX and Targa images in memory, and
// decoding files with the peer programs, for the PCX and Targa tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace tessaly::testing_pcx_tga {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::WriteFileBytes;

/// An I/O object after a load: its bitmap, parameters, Aborted and reason.
struct Loaded {
  std::unique_ptr<TImageIO> io = std::make_unique<TImageIO>();
  TImBitmap& Bitmap() const { return *io->Bitmap(); }
  TIOParamsVals& Params() const { return io->IOParams; }
  bool Aborted() const { return io->Aborted; }
  const std::string& Reason() const { return io->AbortReason; }
  /// Red, green, blue, alpha of a pixel (alpha 255 without a channel).
  std::array<int, 4> RGBA(int32_t x, int32_t y) const {
    const TImBitmap& b = Bitmap();
    const TRGB c = b.PixelAsRGB(x, y);
    const TImBitmap* a = b.ExistingAlphaChannel();
    return {c.r, c.g, c.b, a != nullptr ? a->PixelByte(x, y) : 255};
  }
};

/// Loads bytes as the given format through the I/O object's stream load.
inline Loaded Load(const std::vector<uint8_t>& bytes, int file_type, int image_index = 0) {
  Loaded out;
  out.io->IOParams.SetImageIndex(image_index);
  TMemoryStream stream;
  stream.Bytes() = bytes;
  out.io->LoadStreamOfType(stream, file_type);
  return out;
}

/// Saves the I/O object's bitmap to memory through its stream save.
inline std::vector<uint8_t> Save(TImageIO& io, int file_type) {
  TMemoryStream stream;
  io.SaveStreamOfType(stream, file_type);
  return stream.Bytes();
}

/// A busy 24-bit picture: gradients and a few hard edges.
inline void FillRich(TImBitmap& b, int32_t w, int32_t h) {
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(x * 255 / std::max(1, w - 1)), static_cast<uint8_t>((x * y) & 0xFF),
                               static_cast<uint8_t>(((x / 3) % 2) ? 250 : y * 255 / std::max(1, h - 1))});
}

/// A picture of at most `colours` distinct colours (up to 16) in blocks and runs.
inline void FillFew(TImBitmap& b, int32_t w, int32_t h, int colours) {
  static const TRGB kColours[16] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 200},   {0, 200, 0},
                                    {200, 0, 0},   {0, 192, 192},   {192, 0, 192}, {192, 192, 0},
                                    {64, 64, 64},  {128, 128, 128}, {10, 90, 250}, {250, 90, 10},
                                    {30, 200, 90}, {90, 30, 200},   {200, 200, 250}, {5, 5, 120}};
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixelRGB(x, y, kColours[((x / 5) + (y / 2) * 3) % colours]);
}

/// Writes a bitmap (with an optional 8-bit alpha plane) as PPM or PAM.
inline void WritePortable(const TImBitmap& image, const std::string& path, const TImBitmap* alpha = nullptr) {
  const std::string w = std::to_string(image.Width()), h = std::to_string(image.Height());
  const std::string header = alpha == nullptr ? "P6\n" + w + " " + h + "\n255\n"
                                              : "P7\nWIDTH " + w + "\nHEIGHT " + h +
                                                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TRGB c = image.PixelAsRGB(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
      if (alpha != nullptr) bytes.push_back(alpha->PixelByte(x, y));
    }
  }
  WriteFileBytes(path, bytes);
}

/// Pixels as a peer program decoded them: RGBA, top row first.
struct Raster {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

constexpr const char* kPython = "/usr/bin/python3";

/// Any image file Pillow opens, turned into "width height\n" and RGBA bytes.
constexpr const char* kPillowToRaw =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]); im.load(); im = im.convert('RGBA')\n"
    "open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";

/// The peers: Pillow reads the file itself; ImageMagick and netpbm turn it
/// into PNG or PPM first, which Pillow then unpacks.
enum class Peer { kPillow, kMagick, kNetpbm };
inline const char* PeerName(Peer p) {
  return p == Peer::kPillow ? "Pillow" : p == Peer::kMagick ? "ImageMagick" : "netpbm";
}

class PeerDecoder {
 public:
  PeerDecoder() {
    WriteFileBytes(dir_.File("to_raw.py"),
                   std::vector<uint8_t>(kPillowToRaw, kPillowToRaw + std::strlen(kPillowToRaw)));
  }
  const testing::TempDir& Dir() const { return dir_; }

  /// netpbm_tool: the netpbm reader of the format ("pcxtoppm", "tgatoppm").
  bool Decode(Peer peer, const std::string& file, const std::string& netpbm_tool, Raster& out) {
    const std::string raw = dir_.File("peer.raw");
    std::remove(raw.c_str());
    const std::string py = std::string(kPython) + " " + dir_.File("to_raw.py") + " ";
    std::string command;
    switch (peer) {
      case Peer::kPillow:
        command = py + file + " " + raw;
        break;
      case Peer::kMagick:
        // ImageMagick keeps a Targa file's stored row order and notes the
        // orientation beside it; -auto-orient applies it.
        command = "convert " + file + " -auto-orient PNG32:" + dir_.File("peer.png") + " && " + py + dir_.File("peer.png") + " " + raw;
        break;
      case Peer::kNetpbm:
        command = netpbm_tool + " " + file + " > " + dir_.File("peer.ppm") + " && " + py + dir_.File("peer.ppm") + " " + raw;
        break;
    }
    if (RunCommand(command + " 2>/dev/null") != 0) return false;
    const std::vector<uint8_t> bytes = FileExists(raw) ? ReadFileBytes(raw) : std::vector<uint8_t>{};
    const auto newline = std::find(bytes.begin(), bytes.end(), '\n');
    if (newline == bytes.end()) return false;
    if (std::sscanf(std::string(bytes.begin(), newline).c_str(), "%d %d", &out.width, &out.height) != 2) return false;
    out.rgba.assign(newline + 1, bytes.end());
    return out.rgba.size() == static_cast<size_t>(out.width) * out.height * 4;
  }

 private:
  testing::TempDir dir_;
};

/// Our pixels equal the peer's within tolerance, alpha too when asked.
inline void ExpectSamePixels(const Loaded& ours, const Raster& theirs, int tolerance, bool alpha,
                             const std::string& what) {
  ASSERT_EQ(ours.Bitmap().Width(), theirs.width) << what;
  ASSERT_EQ(ours.Bitmap().Height(), theirs.height) << what;
  for (int32_t y = 0; y < theirs.height; ++y) {
    for (int32_t x = 0; x < theirs.width; ++x) {
      const auto mine = ours.RGBA(x, y);
      const uint8_t* p = theirs.At(x, y);
      for (int c = 0; c < (alpha ? 4 : 3); ++c)
        ASSERT_LE(std::abs(mine[c] - p[c]), tolerance) << what << " at " << x << "," << y << " channel " << c;
    }
  }
}

/// The peers and the interpreter are installed (scripts/deps.sh lists them).
inline void RequirePeers() {
  for (const char* program : {"convert", "pcxtoppm", "ppmtopcx", "tgatoppm", "ppmtotga", "pamtotga"})
    ASSERT_TRUE(testing::HaveProgram(program)) << program << " missing: scripts/deps.sh installs it";
  ASSERT_EQ(RunCommand(std::string(kPython) + " -c 'import PIL' 2>/dev/null"), 0) << "Pillow missing";
}

}  // namespace tessaly::testing_pcx_tga
