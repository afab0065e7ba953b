// Tessaly: the Targa run-length coder.
//
// Photos code mostly as short raw packets broken by runs of two or three
// equal pixels. Away from the end of a row, the fast decoder copies a short
// raw packet as a fixed 64 bytes instead of a call sized by the packet; it
// takes the same decisions as the plain decoder, packet for packet. The coder
// here is a pixel loop: comparing 16 bytes of neighbours at once measured
// slower on photos, where packets end every few pixels. The block coder and
// decoder for processors with AVX-512 are in tga_rle_block.cpp.
#include "codecs/tga/tga_rle.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/tga/tga_format.h"
#include "codecs/tga/tga_rle_packet.h"

namespace tessaly {

using namespace tga;

namespace {

template <int kPixelBytes>
void EncodeRow(const uint8_t* row, int32_t n, uint8_t* out, int64_t& out_len) {
  uint8_t* o = out + out_len;
  for (int32_t i = 0; i < n;) i = EncodePacket<kPixelBytes>(row, n, i, o);
  out_len = o - out;
}

// ---------------------------------------------------------------- decoder

inline void Copy64(uint8_t* dst, const uint8_t* src) {
#if defined(__SSE2__)
  for (int k = 0; k < 64; k += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
#else
  std::memcpy(dst, src, 64);
#endif
}

// The fast form reads 4 bytes at value.
template <int kBytes, bool kFast>
inline void FillRun(uint8_t* dst, int32_t k, const uint8_t* value) {
  if constexpr (kBytes == 1) {
    std::memset(dst, value[0], static_cast<size_t>(k));
  } else if constexpr (kBytes == 3 && kFast) {
    // Four-byte stores, each overlapping the next value's first byte, and
    // the last value stored alone. The four bytes are loaded whole from the
    // data: assembling them on the stack would stall the load behind three
    // byte stores.
    uint32_t v4;
    std::memcpy(&v4, value, 4);
    for (int32_t j = 1; j < k; ++j, dst += 3) std::memcpy(dst, &v4, 4);
    if (k > 0) std::memcpy(dst, value, 3);
  } else {
    for (int32_t j = 0; j < k; ++j, dst += kBytes) std::memcpy(dst, value, kBytes);
  }
}

template <int kBytes, bool kFast>
int32_t DecodeRow(const uint8_t*& in, const uint8_t* end, uint8_t* out, int32_t count, TTgaPacketState& s) {
  const uint8_t* p = in;
  int32_t i = 0;
  while (i < count) {
    if (s.left == 0) {
      if constexpr (kFast) {
        // A whole short packet, 64 readable bytes after its header, and room
        // for fixed-size copies before the end of the row.
        if (end - p > 64 && (count - i) * kBytes >= 64 + kBytes) {
          const uint8_t h = *p;
          const int32_t n = (h & 0x7F) + 1;
          const int32_t k = std::min(n, count - i);
          uint8_t* dst = out + static_cast<int64_t>(i) * kBytes;
          if (h & kRunPacket) {
            FillRun<kBytes, true>(dst, k, p + 1);
            if (n > k) {
              s.left = n - k;
              s.run = true;
              std::memcpy(s.value, p + 1, kBytes);
            }
            p += 1 + kBytes;
            i += k;
            continue;
          }
          if (n * kBytes <= 64) {
            Copy64(dst, p + 1);
            if (n > k) {
              s.left = n - k;
              s.run = false;
            }
            p += 1 + k * kBytes;
            i += k;
            continue;
          }
        }
      }
      if (p == end) break;
      const bool run = (*p & kRunPacket) != 0;
      if (run && end - p < 1 + kBytes) break;  // the value is still to come
      s.left = (*p & 0x7F) + 1;
      s.run = run;
      if (run) std::memcpy(s.value, p + 1, kBytes);
      p += run ? 1 + kBytes : 1;
    }
    int32_t k = std::min(s.left, count - i);
    uint8_t* dst = out + static_cast<int64_t>(i) * kBytes;
    if (s.run) {
      FillRun<kBytes, false>(dst, k, s.value);
    } else {
      k = static_cast<int32_t>(std::min<int64_t>(k, (end - p) / kBytes));
      if (k == 0) break;  // the next value is still to come
      std::memcpy(dst, p, static_cast<size_t>(k) * kBytes);
      p += static_cast<int64_t>(k) * kBytes;
    }
    s.left -= k;
    i += k;
  }
  in = p;
  return i;
}

template <bool kFast>
int32_t DecodeAny(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                  TTgaPacketState& state) {
  switch (pixel_bytes) {
    case 1: return DecodeRow<1, kFast>(in, end, out, count, state);
    case 2: return DecodeRow<2, kFast>(in, end, out, count, state);
    case 3: return DecodeRow<3, kFast>(in, end, out, count, state);
    default: return DecodeRow<4, kFast>(in, end, out, count, state);
  }
}

}  // namespace

void EncodeTgaRowPlain(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len) {
  switch (pixel_bytes) {
    case 1: EncodeRow<1>(row, n, out, out_len); break;
    case 2: EncodeRow<2>(row, n, out, out_len); break;
    case 3: EncodeRow<3>(row, n, out, out_len); break;
    default: EncodeRow<4>(row, n, out, out_len); break;
  }
}

void EncodeTgaRow(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len,
                  const uint8_t* next_row) {
  if (pixel_bytes == 3 && TgaBlockCoderAvailable()) {
    EncodeTgaRowBlock(row, n, pixel_bytes, out, out_len, next_row);
  } else {
    EncodeTgaRowPlain(row, n, pixel_bytes, out, out_len);
  }
}

int32_t DecodeTgaPackets(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                         TTgaPacketState& state) {
  return TgaBlockCoderAvailable() ? DecodeTgaPacketsBlock(in, end, pixel_bytes, out, count, state)
                                  : DecodeTgaPacketsFast(in, end, pixel_bytes, out, count, state);
}

int32_t DecodeTgaPacketsPlain(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                              TTgaPacketState& state) {
  return DecodeAny<false>(in, end, pixel_bytes, out, count, state);
}

int32_t DecodeTgaPacketsFast(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                             TTgaPacketState& state) {
  return DecodeAny<true>(in, end, pixel_bytes, out, count, state);
}

}  // namespace tessaly
