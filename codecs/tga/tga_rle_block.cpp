// Tessaly: the Targa run-length coder and decoder a block at a time, for
// processors with AVX-512 (byte permutes, compress and expand).
//
// Photos code as a packet every few pixels, and a loop that decides packet
// by packet loses most of its time to branches it cannot predict. The coder
// here takes every decision for 64 pixels from bit masks: which pixels equal
// their successor, hence where packets start, their kinds and lengths, and
// which bytes go out. The decoder still walks packet by packet (a header
// says where the next one is), but copies every packet with the same
// whole-vector store, whatever its kind and length up to 64 bytes.
// Both give exactly the bytes of the plain loops in tga_rle.cpp.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/tga/tga_format.h"
#include "codecs/tga/tga_rle.h"
#include "codecs/tga/tga_rle_packet.h"
#include "platform/system_info.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TESSALY_TGA_BLOCK 1
#endif

namespace tessaly {

using namespace tga;

#ifdef TESSALY_TGA_BLOCK

#define TESSALY_TGA_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

// Rows longer than this go to the pixel loop (the writer's rows are at most
// 65535 pixels).
constexpr int32_t kMaxBlockRow = 65536;
constexpr int kEqualWords = kMaxBlockRow / 64 + 2;

// Byte indices of 16 pixels of 3 bytes spread into 4-byte slots [header, b,
// g, r]: the pixels themselves and their successors for the comparison, and
// for the output the pixels with headers (64 + k) from a second vector.
struct TSlotIndex {
  alignas(64) uint8_t current[64];
  alignas(64) uint8_t successor[64];
  alignas(64) uint8_t pixel[4][64];  // slots of pixels 16q to 16q + 15 with their headers
  alignas(64) uint8_t iota[64];
  alignas(64) uint8_t iota_next[64];
  constexpr TSlotIndex() : current(), successor(), pixel(), iota(), iota_next() {
    for (int j = 0; j < 16; ++j) {
      for (int k = 1; k < 4; ++k) {
        current[4 * j + k] = static_cast<uint8_t>(3 * j + k - 1);
        successor[4 * j + k] = static_cast<uint8_t>(3 * j + k + 2);
      }
      for (int q = 0; q < 4; ++q) {
        pixel[q][4 * j] = static_cast<uint8_t>(64 + 16 * q + j);
        for (int k = 1; k < 4; ++k) pixel[q][4 * j + k] = static_cast<uint8_t>(3 * j + k - 1);
      }
    }
    for (int i = 0; i < 64; ++i) {
      iota[i] = static_cast<uint8_t>(i);
      iota_next[i] = static_cast<uint8_t>((i + 1) & 63);
    }
  }
};
constexpr TSlotIndex kSlots;

constexpr uint64_t kHeaderBytes = 0x1111111111111111ull;  // byte 0 of each slot
constexpr uint64_t kValueBytes = 0x2222222222222222ull;   // byte 1 of each slot

TESSALY_TGA_TARGET inline __m512i Load64(const uint8_t* p) { return _mm512_load_si512(reinterpret_cast<const void*>(p)); }

// A whole-vector byte permute (the zeroing form: the plain one trips a
// false uninitialised-value warning in gcc 12).
TESSALY_TGA_TARGET inline __m512i PermuteBytes(__m512i index, __m512i bytes) {
  return _mm512_maskz_permutexvar_epi8(~0ull, index, bytes);
}

// 64 bytes of data[0, size) from at; bytes past size read as zero and are
// never touched in memory (masked loads do not fault on masked bytes).
TESSALY_TGA_TARGET inline __m512i LoadPart(const uint8_t* data, int64_t at, int64_t size) {
  if (at >= size) return _mm512_setzero_si512();
  return _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, static_cast<unsigned>(std::min<int64_t>(size - at, 64))), data + at);
}

// Bit x of equal: pixel x equals pixel x + 1 (never for the last pixel).
// 16 pixels at a time: each pixel's slot against its successor's, the
// header byte left zero in both. (Comparing the row's bytes against
// themselves one pixel on and folding three bits to one measured slower.)
TESSALY_TGA_TARGET void FindEqualNeighbours(const uint8_t* row, int32_t n, uint64_t* equal) {
  const __m512i current = Load64(kSlots.current), successor = Load64(kSlots.successor);
  const int32_t words = (n + 63) / 64;
  const int64_t row_bytes = 3 * static_cast<int64_t>(n);
  for (int32_t w = 0; w < words; ++w) {
    uint64_t bits = 0;
    for (int g = 0; g < 4; ++g) {
      const int64_t at = 192 * static_cast<int64_t>(w) + 48 * g;
      const __m512i v = LoadPart(row, at, row_bytes);
      const __mmask16 e = _mm512_cmpeq_epi32_mask(_mm512_maskz_permutexvar_epi8(~kHeaderBytes, current, v),
                                                  _mm512_maskz_permutexvar_epi8(~kHeaderBytes, successor, v));
      bits |= static_cast<uint64_t>(e) << (16 * g);
    }
    equal[w] = bits;
  }
  equal[words] = 0;
  // Bytes past the row read as zero and may have matched.
  const int32_t last = n - 1;
  equal[last >> 6] &= (1ull << (last & 63)) - 1;
}

TESSALY_TGA_TARGET void EncodeRow24(const uint8_t* row, int32_t n, uint8_t* out, int64_t& out_len, const uint8_t* next_row) {
  uint64_t equal[kEqualWords];
  FindEqualNeighbours(row, n, equal);
  const __m512i iota = Load64(kSlots.iota), iota_next = Load64(kSlots.iota_next);
  const __m512i run_bias = _mm512_set1_epi8(static_cast<char>(kRunPacket - 1)), raw_bias = _mm512_set1_epi8(-1);
  uint8_t* o = out + out_len;
  int32_t p = 0;
  while (p < n) {
    // Decisions for the 64 pixels from p, which starts a packet: the first
    // pixel is never a run's continuation.
    const uint32_t word = static_cast<uint32_t>(p) >> 6, shift = static_cast<uint32_t>(p) & 63;
    const uint64_t w = static_cast<uint64_t>(((static_cast<unsigned __int128>(equal[word + 1]) << 64) | equal[word]) >> shift);
    const uint64_t continues = w << 1;  // pixel equals the one before: nothing of it is written
    const uint64_t in_run = w | continues;
    uint64_t starts = (w & ~continues) | (~in_run & ((in_run << 1) | 1));
    const int32_t left = n - p;
    if (left < 64) starts = (starts | (1ull << left)) & ((2ull << left) - 1);  // the row's end closes a packet
    const int last = 63 - __builtin_clzll(starts);  // starts holds bit 0
    if (last == 0) {
      // One packet fills the window: a long run or a long raw stretch, where
      // the 128-pixel limits apply.
      p = EncodePacket<3>(row, n, p, o);
      continue;
    }
    // Packets starting before the last start end inside the window, so none
    // is near the limits. Their lengths are the distances between starts.
    const uint64_t below = (1ull << last) - 1;
    const uint64_t headers = starts & below;
    const uint64_t keep = ~continues & below;
    const __m512i at = _mm512_maskz_compress_epi8(starts, iota);
    const __m512i length = _mm512_sub_epi8(PermuteBytes(iota_next, at), at);
    const __m512i header = _mm512_add_epi8(_mm512_maskz_expand_epi8(headers, length),
                                           _mm512_mask_blend_epi8(w, raw_bias, run_bias));
    if (next_row != nullptr) {
      // The coder is busy here for a while: the next row's bytes at the
      // same place arrive meanwhile instead of stalling its first pass.
      for (int k = 0; k < 3; ++k) {
        const int64_t at = std::min<int64_t>(3 * static_cast<int64_t>(p) + 64 * k, 3 * static_cast<int64_t>(n) - 1);
        _mm_prefetch(reinterpret_cast<const char*>(next_row + at), _MM_HINT_T0);
      }
    }
    for (int q = 0; 16 * q < last; ++q) {
      const int32_t x = p + 16 * q;
      const __m512i v = LoadPart(row, 3 * static_cast<int64_t>(x), 3 * static_cast<int64_t>(n));
      const __m512i slot = _mm512_permutex2var_epi8(v, Load64(kSlots.pixel[q]), header);
      const uint64_t h16 = (headers >> (16 * q)) & 0xFFFF, k16 = (keep >> (16 * q)) & 0xFFFF;
      const uint64_t take = _pdep_u64(h16, kHeaderBytes) | _pdep_u64(k16, kValueBytes) * 7;
      _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(take, slot));
      o += _mm_popcnt_u64(take);
    }
    p += last;
  }
  out_len = o - out;
}

// ---------------------------------------------------------------- decoder

// Index vectors of the two packet kinds: a raw packet's bytes as they
// stand, a run's first value repeated.
template <int kBytes>
struct TPacketIndex {
  alignas(64) uint8_t kind[2][64];
  constexpr TPacketIndex() : kind() {
    for (int i = 0; i < 64; ++i) {
      kind[0][i] = static_cast<uint8_t>(i);
      kind[1][i] = static_cast<uint8_t>(i % kBytes);
    }
  }
};
template <int kBytes>
constexpr TPacketIndex<kBytes> kPacketIndex;

// The longest packet's bytes and the vector stores past them.
constexpr int64_t kBlockSlack = 64;

// One packet at p into dst, both moved past it. Room for the longest
// packet and a vector's slack is the caller's to keep.
template <int kBytes>
TESSALY_TGA_TARGET inline __attribute__((always_inline)) void DecodePacket(const uint8_t*& p, uint8_t*& dst) {
  // A run's value repeats every kBytes; stores that far apart keep its phase.
  constexpr int kRunStride = 64 - 64 % kBytes;
  const uint64_t h = *p;
  const uint64_t run = h >> 7;
  const int64_t bytes = (static_cast<int64_t>(h & 0x7F) + 1) * kBytes;
  const __m512i first = PermuteBytes(Load64(kPacketIndex<kBytes>.kind[run]),
                                     _mm512_loadu_si512(reinterpret_cast<const void*>(p + 1)));
  _mm512_storeu_si512(dst, first);
  if (bytes > 64) [[unlikely]] {
    if (run) {
      for (int64_t k = kRunStride; k < bytes; k += kRunStride) _mm512_storeu_si512(dst + k, first);
    } else {
      for (int64_t k = 64; k < bytes; k += 64)
        _mm512_storeu_si512(dst + k, _mm512_loadu_si512(reinterpret_cast<const void*>(p + 1 + k)));
    }
  }
  dst += bytes;
  // The step to the next header stays a branch: where it is predicted
  // right (a run after a raw packet nearly always), the next packet starts
  // before this header's load completes. Branch-free arithmetic measured a
  // third slower. A raw header is its count less one, so its step is two
  // additions.
  if (run) {
    p += 1 + kBytes;
  } else {
    p += kBytes * h + (1 + kBytes);
  }
}

template <int kBytes>
TESSALY_TGA_TARGET int32_t DecodeBlock(const uint8_t*& in, const uint8_t* end, uint8_t* out, int32_t count) {
  // Room for two of the longest packets in the data (header and 128 values
  // each) and in the row (128 values each), with a vector's slack: the
  // bounds are checked once for every two packets.
  constexpr int64_t kInRoom = 2 * (1 + kMaxPacket * kBytes) + kBlockSlack;
  constexpr int64_t kOutRoom = (2 * kMaxPacket) * kBytes + kBlockSlack;
  const int64_t in_bytes = end - in, out_bytes = static_cast<int64_t>(count) * kBytes;
  if (in_bytes <= kInRoom || out_bytes <= kOutRoom) return 0;
  const uint8_t* p = in;
  const uint8_t* const p_safe = end - kInRoom;
  uint8_t* dst = out;
  uint8_t* const dst_safe = out + (out_bytes - kOutRoom);
  while (p < p_safe && dst < dst_safe) {
    DecodePacket<kBytes>(p, dst);
    DecodePacket<kBytes>(p, dst);
  }
  in = p;
  return static_cast<int32_t>((dst - out) / kBytes);
}

template <int kBytes>
int32_t DecodeRowBlock(const uint8_t*& in, const uint8_t* end, uint8_t* out, int32_t count, TTgaPacketState& state) {
  int32_t i = 0;
  if (state.left > 0) {
    // The packet carried over from the last call finishes first.
    i = DecodeTgaPacketsFast(in, end, kBytes, out, std::min(count, state.left), state);
    if (state.left > 0) return i;
  }
  i += DecodeBlock<kBytes>(in, end, out + static_cast<int64_t>(i) * kBytes, count - i);
  return i + DecodeTgaPacketsFast(in, end, kBytes, out + static_cast<int64_t>(i) * kBytes, count - i, state);
}

}  // namespace

bool TgaBlockCoderAvailable() { return HasAvx512ByteCoders(); }

void EncodeTgaRowBlock(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len,
                       const uint8_t* next_row) {
  if (pixel_bytes == 3 && n > 0 && n <= kMaxBlockRow) {
    EncodeRow24(row, n, out, out_len, next_row);
  } else {
    EncodeTgaRowPlain(row, n, pixel_bytes, out, out_len);
  }
}

int32_t DecodeTgaPacketsBlock(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                              TTgaPacketState& state) {
  switch (pixel_bytes) {
    case 1: return DecodeRowBlock<1>(in, end, out, count, state);
    case 2: return DecodeRowBlock<2>(in, end, out, count, state);
    case 3: return DecodeRowBlock<3>(in, end, out, count, state);
    default: return DecodeRowBlock<4>(in, end, out, count, state);
  }
}

#else  // not x86-64: the block coder never runs

bool TgaBlockCoderAvailable() { return false; }

void EncodeTgaRowBlock(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len,
                       const uint8_t*) {
  EncodeTgaRowPlain(row, n, pixel_bytes, out, out_len);
}

int32_t DecodeTgaPacketsBlock(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                              TTgaPacketState& state) {
  return DecodeTgaPacketsFast(in, end, pixel_bytes, out, count, state);
}

#endif

}  // namespace tessaly
