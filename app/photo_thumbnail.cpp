// Tessaly: small pictures of photos for the photo list.
#include "app/photo_thumbnail.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "io/image_holder.h"
#include "io/image_io.h"
#include "raster/resample.h"

namespace tessaly {

bool MakeThumbnail(const std::string& path, int side, TThumbnail& thumbnail) {
  thumbnail = TThumbnail{};
  if (side < 1) return false;
  TImageHolder holder;
  TImageIO& io = holder.IO();
  io.IOParams.SetPreferThumbnail(true);
  io.IOParams.JpegScale = 4;  // one eighth: the decoder skips most of the work
  try {
    io.LoadFile(path);
  } catch (const std::exception&) {
    return false;  // removed or locked since it was added
  }
  TImBitmap& picture = holder.Bitmap();
  if (io.Aborted || picture.Width() < 1 || picture.Height() < 1) return false;
  if (picture.PixelFormat() != im24RGB) picture.ConvertToPixelFormat(im24RGB);
  if (picture.PixelFormat() != im24RGB) return false;

  const int w = picture.Width(), h = picture.Height();
  const double scale = std::min({1.0, static_cast<double>(side) / w, static_cast<double>(side) / h});
  const int tw = std::max(1, static_cast<int>(w * scale + 0.5));
  const int th = std::max(1, static_cast<int>(h * scale + 0.5));
  TImBitmap small;
  TImBitmap* shown = &picture;
  if (tw != w || th != h) {
    // One thread: thumbnails are background work beside everything else.
    if (!ResampleTo(picture, small, tw, th, rfTriangle, {}, 1)) return false;
    shown = &small;
  }
  thumbnail.Width = shown->Width();
  thumbnail.Height = shown->Height();
  const size_t row_bytes = static_cast<size_t>(thumbnail.Width) * 3;
  thumbnail.Pixels.resize(row_bytes * static_cast<size_t>(thumbnail.Height));
  for (int y = 0; y < thumbnail.Height; ++y) {
    std::memcpy(thumbnail.Pixels.data() + row_bytes * static_cast<size_t>(y), shown->ScanLine(y), row_bytes);
  }
  return true;
}

}  // namespace tessaly
