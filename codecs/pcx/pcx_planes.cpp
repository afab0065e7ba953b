// Tessaly: BGR pixels to and from PCX plane lines, plain and 64 pixels at a
// time.
#include "codecs/pcx/pcx_planes.h"

#include <algorithm>
#include <cstdint>

#include "codecs/pcx/pcx_rle.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TESSALY_PCX_AVX512 1
#define TESSALY_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

namespace tessaly {

void BgrToPcxPlanesPlain(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue) {
  for (int64_t x = 0; x < n; ++x) {
    blue[x] = bgr[3 * x];
    green[x] = bgr[3 * x + 1];
    red[x] = bgr[3 * x + 2];
  }
}

void PcxPlanesToBgrPlain(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr) {
  for (int64_t x = 0; x < n; ++x) {
    bgr[3 * x] = blue[x];
    bgr[3 * x + 1] = green[x];
    bgr[3 * x + 2] = red[x];
  }
}

#if defined(TESSALY_PCX_AVX512)

namespace {

struct TLaneTable {
  alignas(64) uint8_t lane[64];
};

// Splitting: lane x of plane c takes byte 3x + c of the 192 pixel bytes, out
// of the first two vectors (index below 128) or the third (index 128 up,
// whose low six bits name the lane).
constexpr TLaneTable SplitTable(int channel) {
  TLaneTable t{};
  for (int x = 0; x < 64; ++x) t.lane[x] = static_cast<uint8_t>((3 * x + channel) & 127);
  return t;
}
constexpr uint64_t SplitThirdMask(int channel) {
  uint64_t m = 0;
  for (int x = 0; x < 64; ++x)
    if (3 * x + channel >= 128) m |= uint64_t{1} << x;
  return m;
}
constexpr TLaneTable kSplit[3] = {SplitTable(0), SplitTable(1), SplitTable(2)};
constexpr uint64_t kSplitThird[3] = {SplitThirdMask(0), SplitThirdMask(1), SplitThirdMask(2)};

// Joining: byte j of output vector k is channel (64k + j) % 3 of pixel
// (64k + j) / 3; blue and green come from one two-vector permute (green at
// index 64 up), red is laid over them.
constexpr TLaneTable JoinTable(int k) {
  TLaneTable t{};
  for (int j = 0; j < 64; ++j) {
    const int at = 64 * k + j;
    t.lane[j] = static_cast<uint8_t>((at % 3 == 1 ? 64 : 0) + at / 3);
  }
  return t;
}
constexpr uint64_t JoinRedMask(int k) {
  uint64_t m = 0;
  for (int j = 0; j < 64; ++j)
    if ((64 * k + j) % 3 == 2) m |= uint64_t{1} << j;
  return m;
}
constexpr TLaneTable kJoin[3] = {JoinTable(0), JoinTable(1), JoinTable(2)};
constexpr uint64_t kJoinRed[3] = {JoinRedMask(0), JoinRedMask(1), JoinRedMask(2)};

}  // namespace

TESSALY_AVX512_TARGET void BgrToPcxPlanesAvx512(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green,
                                                uint8_t* blue) {
  const __m512i index[3] = {_mm512_load_si512(kSplit[0].lane), _mm512_load_si512(kSplit[1].lane),
                            _mm512_load_si512(kSplit[2].lane)};
  uint8_t* const plane[3] = {blue, green, red};
  int64_t x = 0;
  for (; n - x >= 64; x += 64) {
    const uint8_t* s = bgr + 3 * x;
    const __m512i s0 = _mm512_loadu_si512(s), s1 = _mm512_loadu_si512(s + 64), s2 = _mm512_loadu_si512(s + 128);
    for (int c = 0; c < 3; ++c) {
      const __m512i first = _mm512_permutex2var_epi8(s0, index[c], s1);
      _mm512_storeu_si512(plane[c] + x, _mm512_mask_permutexvar_epi8(first, kSplitThird[c], index[c], s2));
    }
  }
  BgrToPcxPlanesPlain(bgr + 3 * x, n - x, red + x, green + x, blue + x);
}

namespace {

// Pixels before the first one whose bytes start on a 64-byte boundary: 43 is
// the inverse of 3 modulo 64.
int64_t PixelsToAlignment(const uint8_t* bgr) { return ((-reinterpret_cast<uintptr_t>(bgr) & 63) * 43) & 63; }

// Streamed stores go around the caches to memory: for rows of an image too
// large to stay in the caches until it is read again they save reading each
// line in before writing it. Such a row starts with the pixels before the
// first 64-byte boundary, and the stores are fenced before the row is
// handed on.
template <bool kStream>
TESSALY_AVX512_TARGET void JoinPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n,
                                      uint8_t* bgr) {
  const __m512i index[3] = {_mm512_load_si512(kJoin[0].lane), _mm512_load_si512(kJoin[1].lane),
                            _mm512_load_si512(kJoin[2].lane)};
  int64_t x = kStream ? std::min(n, PixelsToAlignment(bgr)) : 0;
  PcxPlanesToBgrPlain(red, green, blue, x, bgr);
  for (; n - x >= 64; x += 64) {
    const __m512i r = _mm512_loadu_si512(red + x), g = _mm512_loadu_si512(green + x), b = _mm512_loadu_si512(blue + x);
    uint8_t* d = bgr + 3 * x;
    for (int k = 0; k < 3; ++k) {
      const __m512i blue_green = _mm512_permutex2var_epi8(b, index[k], g);
      const __m512i pixels = _mm512_mask_permutexvar_epi8(blue_green, kJoinRed[k], index[k], r);
      if constexpr (kStream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + 64 * k), pixels);
      } else {
        _mm512_storeu_si512(d + 64 * k, pixels);
      }
    }
  }
  if constexpr (kStream) _mm_sfence();
  PcxPlanesToBgrPlain(red + x, green + x, blue + x, n - x, bgr + 3 * x);
}

}  // namespace

void PcxPlanesToBgrAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr) {
  JoinPlanes<false>(red, green, blue, n, bgr);
}

void PcxPlanesToBgrStreamAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n,
                                uint8_t* bgr) {
  JoinPlanes<true>(red, green, blue, n, bgr);
}

void BgrToPcxPlanes(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (PcxHasAvx512()) {
    BgrToPcxPlanesAvx512(bgr, n, red, green, blue);
  } else {
    BgrToPcxPlanesPlain(bgr, n, red, green, blue);
  }
}

void PcxPlanesToBgr(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr,
                    bool stream) {
  if (PcxHasAvx512()) {
    if (stream) {
      PcxPlanesToBgrStreamAvx512(red, green, blue, n, bgr);
    } else {
      PcxPlanesToBgrAvx512(red, green, blue, n, bgr);
    }
  } else {
    PcxPlanesToBgrPlain(red, green, blue, n, bgr);
  }
}

#else

void BgrToPcxPlanesAvx512(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue) {
  BgrToPcxPlanesPlain(bgr, n, red, green, blue);
}
void PcxPlanesToBgrAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr) {
  PcxPlanesToBgrPlain(red, green, blue, n, bgr);
}
void PcxPlanesToBgrStreamAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n,
                                uint8_t* bgr) {
  PcxPlanesToBgrPlain(red, green, blue, n, bgr);
}
void BgrToPcxPlanes(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue) {
  BgrToPcxPlanesPlain(bgr, n, red, green, blue);
}
void PcxPlanesToBgr(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr, bool) {
  PcxPlanesToBgrPlain(red, green, blue, n, bgr);
}

#endif

}  // namespace tessaly
