// Tessaly: reading and judging the JPEG 2000 image-size header.
#include "codecs/jpeg2000/jp2_limits.h"

#include <algorithm>

namespace tessaly::jp2 {

namespace {

// Image-size segment, from the start of the code stream.
constexpr int kSoc = 0;         // FF 4F start of code stream
// Byte offsets from the start of the code stream. Lsiz and Rsiz sit at 4 and 6 and are not read.
constexpr int kSizMarker = 2;   // FF 51
constexpr int kXsiz = 8;        // reference grid width
constexpr int kYsiz = 12;
constexpr int kXOsiz = 16;      // image offset on the grid
constexpr int kYOsiz = 20;
constexpr int kXTsiz = 24;      // tile size
constexpr int kYTsiz = 28;
constexpr int kXTOsiz = 32;     // tile grid offset
constexpr int kYTOsiz = 36;
constexpr int kCsiz = 40;       // component count, then 3 bytes per component
// The fixed part ends after the 2-byte Csiz at 40. Each component then adds Ssiz, XRsiz and YRsiz,
// one byte each.
constexpr int kSizFixedBytes = 42;
constexpr uint32_t kJp2CodeStreamBox = 0x6A703263;  // "jp2c"
// Bounds the box walk so that a file of many tiny boxes still ends the loop.
constexpr int kMaxBoxes = 1024;
// The cap for sample sums. Adding two values at or below 2^60 cannot wrap a uint64_t.
constexpr uint64_t kSaturated = uint64_t{1} << 60;

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Needs b greater than 0. For example, CeilDiv(10, 4) is 3. Callers pass 32-bit values, so a + b -
// 1 stays far from overflow.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The offset of the code stream inside the JP2 boxes, -1 when there is none.
int64_t FindCodeStream(TStream& stream, int64_t start, int64_t length) {
  // Each box starts with a 4-byte size and a 4-byte type. Size 1 means a 64-bit size follows, and
  // size 0 means the box runs to the end. The result is the offset of the box's content from
  // start.
  int64_t at = 0;
  for (int box = 0; box < kMaxBoxes && at + 8 <= length; ++box) {
    uint8_t head[16];
    stream.SetPosition(start + at);
    if (!stream.ReadExact(head, 8)) return -1;
    uint64_t size = Big32(head);
    const uint32_t type = Big32(head + 4);
    int64_t header_bytes = 8;
    if (size == 1) {
      if (!stream.ReadExact(head + 8, 8)) return -1;
      size = (uint64_t{Big32(head + 8)} << 32) | Big32(head + 12);
      header_bytes = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(length - at);  // the last box runs to the end
    }
    // The code stream box is returned before its size is checked.
    if (type == kJp2CodeStreamBox) return at + header_bytes;
    // A size smaller than its own header, or larger than the data left, ends the search. The first
    // rule also guarantees that at grows each time.
    if (size < static_cast<uint64_t>(header_bytes) || size > static_cast<uint64_t>(length - at)) return -1;
    at += static_cast<int64_t>(size);
  }
  return -1;
}

bool ReadSize(TStream& stream, int64_t start, int64_t length, bool jp2_box, TSizeHeader& h, std::string& reason) {
  int64_t code_stream = 0;
  if (jp2_box) {
    code_stream = FindCodeStream(stream, start, length);
    if (code_stream < 0) {
      reason = "no code stream in the file";
      return false;
    }
  }
  uint8_t siz[kSizFixedBytes];
  stream.SetPosition(start + code_stream);
  if (length - code_stream < kSizFixedBytes || !stream.ReadExact(siz, kSizFixedBytes) ||
      Big16(siz + kSoc) != 0xFF4F || Big16(siz + kSizMarker) != 0xFF51) {
    reason = "damaged code stream header";
    return false;
  }
  const uint32_t xsiz = Big32(siz + kXsiz), ysiz = Big32(siz + kYsiz);
  const uint32_t xo = Big32(siz + kXOsiz), yo = Big32(siz + kYOsiz);
  const uint32_t xt = Big32(siz + kXTsiz), yt = Big32(siz + kYTsiz);
  const uint32_t xto = Big32(siz + kXTOsiz), yto = Big32(siz + kYTOsiz);
  h.components = Big16(siz + kCsiz);
  // The image offset must lie inside the grid, tiles must be non-empty, and the tile grid may not
  // start after the image. The first tile must also reach the image.
  if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo ||
      uint64_t{xto} + xt <= xo || uint64_t{yto} + yt <= yo || h.components == 0) {
    reason = "damaged code stream header";
    return false;
  }
  h.width = xsiz - xo;
  h.height = ysiz - yo;
  // For example, xsiz 1000, xto 0 and xt 256 give 4 tile columns; ysiz 600 and yt 256 give 3 rows,
  // so there are 12 tiles.
  h.tiles = CeilDiv(xsiz - xto, xt) * CeilDiv(ysiz - yto, yt);
  if (h.components > kMaxComponents) {
    reason = "too many components (" + std::to_string(h.components) + ")";
    return false;
  }
  // Fits any count up to kMaxComponents, which was checked above.
  uint8_t sizes[3 * kMaxComponents];
  if (!stream.ReadExact(sizes, 3 * int64_t{h.components})) {
    reason = "damaged code stream header";
    return false;
  }
  h.samples = 0;
  for (uint32_t c = 0; c < h.components; ++c) {
    // Byte 0 of each triple is the precision, which is not used here.
    const uint32_t dx = sizes[3 * c + 1], dy = sizes[3 * c + 2];
    if (dx == 0 || dy == 0) {
      reason = "damaged code stream header";
      return false;
    }
    // Saturated: sixteen components of a 2^32 x 2^32 grid would overflow.
    const uint64_t own = (CeilDiv(xsiz, dx) - CeilDiv(xo, dx)) * (CeilDiv(ysiz, dy) - CeilDiv(yo, dy));
    h.samples = std::min(h.samples + std::min(own, kSaturated), kSaturated);
  }
  return true;
}

}  // namespace

bool CheckSizeHeader(TStream& stream, int64_t length, bool jp2_box, TSizeHeader& h, std::string& reason) {
  // The position is captured first and restored whether the read succeeds or fails.
  const int64_t start = stream.Position();
  const bool read = ReadSize(stream, start, length, jp2_box, h, reason);
  stream.SetPosition(start);
  if (!read) return false;
  const uint64_t pixels = uint64_t{h.width} * h.height;
  // At least 2^26 samples are allowed, otherwise 4096 per byte. A 1000-byte file gets 4,096,000
  // samples, so the 67,108,864 floor applies. A 100,000-byte file gets 409,600,000.
  const uint64_t affordable = std::max(kFreeSamples, static_cast<uint64_t>(std::max<int64_t>(0, length)) * kSamplesPerByte);
  if (pixels > kMaxPixels || h.samples > affordable) {
    reason = "image too large: " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }
  // h.tiles is at most 4096 before the product is formed, so the product cannot overflow. 4096
  // tiles need at least 57,344 bytes.
  if (h.tiles > kMaxTiles || static_cast<int64_t>(h.tiles) * kMinBytesPerTile > length) {
    reason = "too many tiles (" + std::to_string(h.tiles) + ")";
    return false;
  }
  return true;
}

}  // namespace tessaly::jp2
