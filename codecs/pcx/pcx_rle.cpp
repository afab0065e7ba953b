// Tessaly: the PCX run-length coder, plain and 16 bytes at a time.
//
// Photos are mostly literal bytes below 0xC0 broken by stretches where every
// byte needs a count of one (bright channels) and by short runs. The fast
// coder and decoder take the first kind 16 bytes at a time and eight of the
// second kind at once; everything else goes one token at a time, exactly as
// the plain loops do, so the two always agree byte for byte. The gain is
// modest on photos (a token ends every few bytes, and each block decision is
// a branch the data decides), larger on drawings and scans.
#include "codecs/pcx/pcx_rle.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/pcx/pcx_format.h"

namespace tessaly {

using namespace pcx;

namespace {

// One token at i: a run of equal bytes (up to 63), or a lone literal.
inline void EncodeToken(const uint8_t* line, int64_t n, int64_t& i, uint8_t*& o) {
  const uint8_t v = line[i];
  int64_t run = 1;
  while (i + run < n && run < kMaxRun && line[i + run] == v) ++run;
  // A lone byte with both top bits set would read as a count: it takes a
  // run of one. The count byte is stored always and kept only when needed,
  // which spares a branch the data decides.
  *o = static_cast<uint8_t>(kRunFlag + run);
  o += (run > 1) | (v >= kRunFlag);
  *o++ = v;
  i += run;
}

}  // namespace

int64_t EncodePcxLinePlain(const uint8_t* line, int64_t n, uint8_t* out) {
  uint8_t* o = out;
  int64_t i = 0;
  while (i < n) EncodeToken(line, n, i, o);
  if (n & 1) *o++ = 0;
  return o - out;
}

#if defined(__SSE2__)

int64_t EncodePcxLineFast(const uint8_t* line, int64_t n, uint8_t* out) {
  uint8_t* o = out;
  const __m128i top = _mm_set1_epi8(static_cast<char>(kRunFlag));
  const __m128i single = _mm_set1_epi8(static_cast<char>(kRunFlag + 1));
  int64_t i = 0;
  while (i < n) {
    // Each of 16 bytes compared with its successor, which must lie in the line.
    if (n - i > 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
      const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, top), top)));
      const unsigned special = equal | high;
      if ((special & 1) == 0) {
        // Literal bytes up to the first that starts a run or needs a count.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
        const int k = __builtin_ctz(special | 0x10000u);
        o += k;
        i += k;
        continue;
      }
      if ((equal & 0xFF) == 0 && (high & 0xFF) == 0xFF) {
        // Eight high bytes, none equal to the next: eight runs of one.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(single, a));
        o += 16;
        i += 8;
        continue;
      }
      // A run of up to 16, or a high byte alone: both take a count byte.
      const int same = __builtin_ctz(~equal);
      if (same < 16) {
        o[0] = static_cast<uint8_t>(kRunFlag + same + 1);
        o[1] = line[i];
        o += 2;
        i += same + 1;
        continue;
      }
    }
    EncodeToken(line, n, i, o);
  }
  if (n & 1) *o++ = 0;
  return o - out;
}

#else

int64_t EncodePcxLineFast(const uint8_t* line, int64_t n, uint8_t* out) { return EncodePcxLinePlain(line, n, out); }

#endif

int64_t EncodePcxLine(const uint8_t* line, int64_t n, uint8_t* out) {
  return PcxHasAvx512() ? EncodePcxLineAvx512(line, n, out) : EncodePcxLineFast(line, n, out);
}

void EncodePcxLine(const uint8_t* line, int64_t n, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(PcxEncodedBound(n)));
  out.resize(start + static_cast<size_t>(EncodePcxLine(line, n, out.data() + start)));
}

int64_t DecodePcxRunsPlain(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state) {
  const uint8_t* p = in;
  int64_t filled = 0;
  while (filled < count) {
    if (state.left > 0) {
      filled += state.FinishRun(out + filled, count - filled);
      continue;
    }
    if (p == end) break;
    const uint8_t b = *p;
    if (b < kRunFlag) {
      out[filled++] = b;
      ++p;
      continue;
    }
    if (end - p < 2) break;  // a count whose value is still to come
    state.left = b & kRunCountMask;
    state.value = p[1];
    p += 2;
  }
  in = p;
  return filled;
}

#if defined(__SSE2__)

int64_t DecodePcxRunsFast(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state) {
  int64_t filled = state.FinishRun(out, count);
  const uint8_t* p = in;
  const __m128i top = _mm_set1_epi8(static_cast<char>(kRunFlag));
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i single = _mm_set1_epi16(kRunFlag + 1);
  while (filled < count && end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top)));
    if ((high & 1) == 0) {
      // Literal bytes up to the next count byte.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + filled), v);
      const int64_t k = std::min<int64_t>(__builtin_ctz(high | 0x10000u), count - filled);
      p += k;
      filled += k;
      continue;
    }
    if (count - filled >= 8 &&
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, low_bytes), single)) == 0xFFFF) {
      // Eight runs of one in a row: their values are the odd bytes.
      const __m128i values = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + filled), values);
      p += 16;
      filled += 8;
      continue;
    }
    const int64_t run = p[0] & kRunCountMask;
    const uint8_t value = p[1];
    p += 2;
    // At most 63 bytes: four stores cover any run, into the slack if need be.
    const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
    uint8_t* o = out + filled;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), fill);
    if (run > 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), fill);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), fill);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), fill);
    }
    if (run > count - filled) {
      state.left = run - (count - filled);
      state.value = value;
      filled = count;
    } else {
      filled += run;
    }
  }
  // The last bytes of the data go the plain way.
  filled += DecodePcxRunsPlain(p, end, out + filled, count - filled, state);
  in = p;
  return filled;
}

#else

int64_t DecodePcxRunsFast(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state) {
  return DecodePcxRunsPlain(in, end, out, count, state);
}

#endif

int64_t DecodePcxRuns(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state) {
  return PcxHasAvx512() ? DecodePcxRunsAvx512(in, end, out, count, state)
                        : DecodePcxRunsFast(in, end, out, count, state);
}

}  // namespace tessaly
