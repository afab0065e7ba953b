// Tessaly: one Targa run-length packet of a row, the rule every coder
// loop follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/tga/tga_format.h"

namespace tessaly::tga {

/// Writes the packet that starts at pixel i of a row of n pixels at o;
/// returns the pixel after it and moves o past the packet. The size is a
/// constant in each copy, so the comparisons and copies are plain loads.
template <int kPixelBytes>
inline int32_t EncodePacket(const uint8_t* row, int32_t n, int32_t i, uint8_t*& o) {
  auto same = [row](int32_t a, int32_t b) { return std::memcmp(row + a * kPixelBytes, row + b * kPixelBytes, kPixelBytes) == 0; };
  int32_t run = 1;
  while (i + run < n && run < kMaxPacket && same(i + run, i)) ++run;
  if (run >= 2) {
    *o++ = static_cast<uint8_t>(kRunPacket + run - 1);
    std::memcpy(o, row + i * kPixelBytes, kPixelBytes);
    o += kPixelBytes;
    return i + run;
  }
  // A raw packet grows while the next pixel differs from its successor;
  // the pixel that begins a run starts the next packet. The row's last
  // pixel has no successor and joins the packet.
  int32_t count = 1;
  while (count < kMaxPacket - 1 && i + count < n - 1 && !same(i + count, i + count + 1)) ++count;
  if (i + count == n - 1) ++count;
  *o++ = static_cast<uint8_t>(count - 1);
  std::memcpy(o, row + i * kPixelBytes, static_cast<size_t>(count) * kPixelBytes);
  o += static_cast<ptrdiff_t>(count) * kPixelBytes;
  return i + count;
}

}  // namespace tessaly::tga
