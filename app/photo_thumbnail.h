// Tessaly: small pictures of photos for the photo list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

/// A small picture: rows top first, three bytes a pixel in blue, green, red
/// order, no padding.
struct TThumbnail {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
};

/// A picture of the photo that fits in side x side, made at the least cost
/// the format allows: a JPEG's EXIF thumbnail, else its one-eighth-scale
/// decode; other formats are decoded once and scaled down. False when the
/// photo does not load. Safe to call on several threads at once.
bool MakeThumbnail(const std::string& path, int side, TThumbnail& thumbnail);

}  // namespace tessaly
