// Tessaly fuzz target: every writer against its own reader. A fuzzed file of
// any format gives a picture; each lossless writer encodes it from fresh
// settings and its reader must give back the same pixels. The lossy writers
// must give back a picture of the same size.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "fuzz/fuzz_limits.h"
#include "io/file_types.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "raster/resample.h"

namespace {

using namespace tessaly;

// Few enough pixels that nine encodes stay quick under the sanitizers.
constexpr int64_t kMostPixels = 128 * 128;

bool SamePixels(const TImBitmap& a, const TImBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (!(a.PixelRGB(x, y) == b.PixelRGB(x, y))) return false;
    }
  }
  return true;
}

size_t ColourCount(const TImBitmap& image) {
  std::unordered_set<uint32_t> colours;
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TRGB c = image.PixelRGB(x, y);
      colours.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
  }
  return colours.size();
}

// Encodes `picture` as `type` from fresh settings and decodes it again.
bool RoundTrip(const TImBitmap& picture, int type, TImBitmap& back) {
  TMemoryStream encoded;
  {
    TImageIO writer;
    writer.Bitmap()->Assign(picture);
    writer.SaveStream(encoded, type);
    if (writer.Aborted) return false;
  }
  encoded.SetPosition(0);
  TImageIO reader;
  reader.LoadStreamOfType(encoded, type);
  if (reader.Aborted) return false;
  back.Assign(*reader.Bitmap());
  back.RemoveAlphaChannel(false, 0);
  if (back.PixelFormat() != im24RGB) back.ConvertToPixelFormat(im24RGB);
  return true;
}

void Fail(const char* what, int type) {
  std::fprintf(stderr, "round trip through file type %d: %s\n", type, what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TScopedImageLimits limits(FuzzLimits());
  TBufferStream stream(data, static_cast<int64_t>(size));
  TImageIO io;
  io.LoadStream(stream);
  if (io.Aborted || io.Bitmap()->IsEmpty()) return 0;
  TImBitmap picture;
  picture.Assign(*io.Bitmap());
  picture.RemoveAlphaChannel(false, 0);
  if (picture.PixelFormat() != im24RGB) picture.ConvertToPixelFormat(im24RGB);
  if (int64_t{picture.Width()} * picture.Height() > kMostPixels) {
    TImBitmap small;
    if (!ResampleTo(picture, small, std::min(picture.Width(), 128), std::min(picture.Height(), 128), rfNone, {}, 1)) {
      return 0;
    }
    picture.AssignByTaking(small);
  }

  static const int kLossless[] = {ftBMP, ftPNG, ftTIFF, ftPCX, ftTGA, ftPXM};
  for (int type : kLossless) {
    TImBitmap back;
    if (!RoundTrip(picture, type, back)) Fail("the writer's own file did not load", type);
    if (!SamePixels(picture, back)) Fail("pixels differ", type);
  }
  // A picture of few colours fits a GIF palette exactly.
  if (ColourCount(picture) <= 256) {
    TImBitmap back;
    if (!RoundTrip(picture, ftGIF, back)) Fail("the writer's own file did not load", ftGIF);
    if (!SamePixels(picture, back)) Fail("pixels differ", ftGIF);
  }
  for (int type : {ftJPEG, ftJP2}) {
    TImBitmap back;
    if (!RoundTrip(picture, type, back)) Fail("the writer's own file did not load", type);
    if (back.Width() != picture.Width() || back.Height() != picture.Height()) Fail("size differs", type);
  }
  return 0;
}
