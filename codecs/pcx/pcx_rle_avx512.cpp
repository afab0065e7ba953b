// Tessaly: the PCX run-length coder, 64 bytes at a time (AVX-512).
//
// On photos a token ends every two or three bytes, so a loop that decides
// token by token loses most of its time to branches the data decides. These
// coders decide nothing per token: they find every token of a 64-byte block
// from bit masks, build the block's output in vector registers and squeeze
// out the unused bytes with one compress per 64 output bytes. Only long runs
// (rare in photos) leave the block path. The plain loops in pcx_rle.cpp stay
// the reference; tests compare both byte for byte.
#include "codecs/pcx/pcx_rle.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/pcx/pcx_format.h"
#include "platform/system_info.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TESSALY_PCX_AVX512 1
#define TESSALY_AVX512_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif

namespace tessaly {

using namespace pcx;

#if defined(TESSALY_PCX_AVX512)

namespace {

constexpr uint64_t kEvenBits = 0x5555555555555555ull;
constexpr uint64_t kOddBits = ~kEvenBits;

struct TLaneTable {
  alignas(64) uint8_t lane[64];
};

template <typename F>
constexpr TLaneTable MakeLaneTable(F f) {
  TLaneTable t{};
  for (int i = 0; i < 64; ++i) t.lane[i] = static_cast<uint8_t>(f(i));
  return t;
}

constexpr TLaneTable kLaneNumbers = MakeLaneTable([](int i) { return i; });
// Two output slots per input byte: the first 32 bytes, then the last 32.
constexpr TLaneTable kSlotsLow = MakeLaneTable([](int i) { return i / 2; });
constexpr TLaneTable kSlotsHigh = MakeLaneTable([](int i) { return 32 + i / 2; });
constexpr TLaneTable kSecondSlot = MakeLaneTable([](int i) { return i & 1; });
// Lane k takes lane k - 1 of the second vector; lane 0 the last of the first.
constexpr TLaneTable kLaneBefore = MakeLaneTable([](int i) { return i == 0 ? 63 : 64 + i - 1; });
// Pairs (count k, value k) from two vectors: tokens 0-31, then 32-63.
constexpr TLaneTable kPairsLow = MakeLaneTable([](int i) { return (i & 1) * 64 + i / 2; });
constexpr TLaneTable kPairsHigh = MakeLaneTable([](int i) { return (i & 1) * 64 + 32 + i / 2; });

// vpermb; the plain intrinsic starts from an undefined vector that gcc 12
// warns about, the all-lanes mask gives the same instruction.
TESSALY_AVX512_TARGET inline __m512i PermuteBytes(__m512i index, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~uint64_t{0}, index, v);
}

TESSALY_AVX512_TARGET inline __m512i LoadTable(const TLaneTable& t) { return _mm512_load_si512(t.lane); }

// The count bytes among the high bytes h of a block whose byte 0 starts a
// token. In a stretch of consecutive high bytes that starts a token, counts
// and values alternate, so the counts are the bytes an even distance from
// the stretch's first byte. Adding the even-positioned stretch starts to h
// clears exactly the stretches that begin on an even bit.
TESSALY_AVX512_TARGET inline uint64_t CountBytes(uint64_t h) {
  const uint64_t starts = h & ~(h << 1);
  const uint64_t sum = h + (starts & kEvenBits);
  return (h & ~sum & kEvenBits) | (h & sum & kOddBits);
}

// Writes a block's output: slots 2i and 2i + 1 belong to input byte i and
// hold content byte i; lengths byte i says how many of them are output.
TESSALY_AVX512_TARGET inline uint8_t* EmitSlots(__m512i content, __m512i lengths, __m512i slots_low,
                                                __m512i slots_high, __m512i second_slot, uint8_t* o) {
  const uint64_t low = _mm512_cmpgt_epu8_mask(PermuteBytes(slots_low, lengths), second_slot);
  const uint64_t high = _mm512_cmpgt_epu8_mask(PermuteBytes(slots_high, lengths), second_slot);
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(low, PermuteBytes(slots_low, content)));
  o += _mm_popcnt_u64(low);
  _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(high, PermuteBytes(slots_high, content)));
  return o + _mm_popcnt_u64(high);
}

// Output room a block may write: its slots (128 bytes at most) and, when it
// stops at a long run, that run's 64-byte fill after up to 126 bytes.
constexpr int64_t kBlockRoom = 256;

}  // namespace

bool PcxHasAvx512() { return HasAvx512ByteCoders(); }

// Each input byte of a block is a literal, a count or the value after a
// count, and owns two output slots. A literal yields itself; a count and its
// value together yield up to four copies of the value in their four slots.
// A count in a block's last byte leaves its value to the next block, which
// learns how many copies are still due from the counts carried over.
TESSALY_AVX512_TARGET int64_t DecodePcxRunsAvx512(const uint8_t*& in, const uint8_t* end, uint8_t* out,
                                                  int64_t count, TPcxRunState& state) {
  int64_t filled = state.FinishRun(out, count);
  const uint8_t* p = in;
  uint8_t* o = out + filled;
  uint8_t* const o_end = out + count;
  const __m512i slots_low = LoadTable(kSlotsLow);
  const __m512i slots_high = LoadTable(kSlotsHigh);
  const __m512i second_slot = LoadTable(kSecondSlot);
  const __m512i lane_before = LoadTable(kLaneBefore);
  const __m512i high_byte = _mm512_set1_epi8(static_cast<char>(kRunFlag));
  const __m512i long_count = _mm512_set1_epi8(static_cast<char>(kRunFlag + 5));
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i two = _mm512_set1_epi8(2);
  uint64_t carry = 0;                        // byte 0 is the value of a count in the block before
  __m512i last_runs = _mm512_setzero_si512();  // that block's run lengths
  // Near the end of the bytes asked for, a block goes to a spare buffer and
  // is kept only if it leaves room: the block that reaches the end is left
  // to the token loop, which stops exactly there and leaves what follows
  // (zero-length runs too) to the next call, as the plain loop does.
  alignas(64) uint8_t spare[kBlockRoom];
  // A block reads one byte past itself: the value of a count in its last byte.
  while (end - p > 64) {
    const bool near_end = o_end - o < kBlockRoom;
    uint8_t* w = near_end ? spare : o;
    // Asked for 1 KB ahead, coded data that lies in memory rather than in
    // the reader's window arrives in time.
    _mm_prefetch(reinterpret_cast<const char*>(p) + 1024, _MM_HINT_T0);
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i after = _mm512_loadu_si512(p + 1);
    const uint64_t high = _mm512_cmpge_epu8_mask(v, high_byte);
    const uint64_t counts = CountBytes(high & ~carry);
    const uint64_t values = (counts << 1) | carry;
    // Output bytes per input byte: a literal 1, a count up to 2 of its run,
    // the value after it up to 2 more.
    const __m512i runs = _mm512_subs_epu8(v, high_byte);
    const __m512i runs_before = _mm512_permutex2var_epi8(last_runs, lane_before, runs);
    __m512i lengths = _mm512_mask_min_epu8(one, counts, runs, two);
    lengths = _mm512_mask_min_epu8(lengths, values, _mm512_subs_epu8(runs_before, two), two);
    // A count's slots hold the byte after it, every other slot its own byte.
    const __m512i content = _mm512_mask_blend_epi8(counts, v, after);
    const uint64_t longer = _mm512_mask_cmpge_epu8_mask(counts, v, long_count);
    const uint8_t* next_p;
    uint64_t next_carry = 0;
    if (longer == 0) {
      w = EmitSlots(content, lengths, slots_low, slots_high, second_slot, w);
      next_p = p + 64;
      // Whether the last byte is a count does not hang on the carry unless
      // all 64 bytes are high; so the next carry is known without waiting for
      // this block's counts, and blocks do not queue behind one another.
      next_carry = high == ~uint64_t{0} ? carry : CountBytes(high) >> 63;
    } else {
      // The tokens before the first long run, then the run: one 64-byte
      // fill covers any count. The next block starts after its value.
      const int q = __builtin_ctzll(longer);
      const uint64_t before = (uint64_t{1} << q) - 1;
      w = EmitSlots(content, _mm512_maskz_mov_epi8(before, lengths), slots_low, slots_high, second_slot, w);
      _mm512_storeu_si512(w, _mm512_set1_epi8(static_cast<char>(p[q + 1])));
      w += p[q] & kRunCountMask;
      next_p = p + q + 2;
    }
    if (near_end) {
      const int64_t made = w - spare;
      if (made >= o_end - o) break;
      std::memcpy(o, spare, static_cast<size_t>(made));
      o += made;
    } else {
      o = w;
    }
    p = next_p;
    carry = next_carry;
    last_runs = runs;
  }
  if (carry) {
    // The count before p gave its first two copies (it asks for 4 at most).
    const int n = p[-1] & kRunCountMask;
    state.left = n > 2 ? n - 2 : 0;
    state.value = p[0];
    ++p;
  }
  filled = o - out;
  filled += DecodePcxRunsFast(p, end, o, count - filled, state);
  in = p;
  return filled;
}

namespace {

// Runs of 63 while more than 63 bytes of a run are known: the plain coder
// cuts a long run into 63s from its start, whatever follows.
inline uint8_t* EmitFullRuns(int64_t& length, uint8_t value, uint8_t* o) {
  for (; length > kMaxRun; length -= kMaxRun) {
    o[0] = static_cast<uint8_t>(kRunFlag + kMaxRun);
    o[1] = value;
    o += 2;
  }
  return o;
}

}  // namespace

// Blocks of 64 bytes at fixed places in the line. A run starts where a byte
// differs from the one before; the run in progress when a block begins
// (carried over) ends at the block's first start, the block's own runs end
// at the next start, and its last run is carried on. Each block's tokens
// come out of a few permutes and two compressions, so no block waits for the
// one before to find where it ends.
TESSALY_AVX512_TARGET int64_t EncodePcxLineAvx512(const uint8_t* line, int64_t n, uint8_t* out) {
  uint8_t* o = out;
  const __m512i lane_numbers = LoadTable(kLaneNumbers);
  const __m512i lane_before = LoadTable(kLaneBefore);
  const __m512i pairs_low = LoadTable(kPairsLow);
  const __m512i pairs_high = LoadTable(kPairsHigh);
  const __m512i high_byte = _mm512_set1_epi8(static_cast<char>(kRunFlag));
  const __m512i two = _mm512_set1_epi8(2);
  int64_t carried = 0;  // bytes of the run in progress before the block
  uint8_t carried_value = 0;
  for (int64_t b = 0; b < n; b += 64) {
    const int64_t lanes = std::min<int64_t>(n - b, 64);
    const uint64_t in_line = ~uint64_t{0} >> (64 - lanes);
    __m512i x, before;
    if (lanes == 64) {
      x = _mm512_loadu_si512(line + b);
      before = b > 0 ? _mm512_loadu_si512(line + b - 1) : PermuteBytes(lane_before, x);
    } else {
      x = _mm512_maskz_loadu_epi8(in_line, line + b);
      before = b > 0 ? _mm512_maskz_loadu_epi8(in_line, line + b - 1) : PermuteBytes(lane_before, x);
    }
    const uint64_t starts = _mm512_mask_cmpneq_epi8_mask(in_line, x, before) | (b == 0 ? 1 : 0);
    if (starts == 0) {
      carried += lanes;
      o = EmitFullRuns(carried, carried_value, o);
      continue;
    }
    // Token 0 is the carried run, ending at the first start; token k > 0
    // runs from start k - 1 to start k. The last start's run is carried on.
    const int first_start = __builtin_ctzll(starts);
    int64_t carried_total = carried + first_start;
    o = EmitFullRuns(carried_total, carried_value, o);
    const uint64_t valid = ((uint64_t{1} << (_mm_popcnt_u64(starts) - 1)) - 1) << 1 | (carried_total > 0 ? 1 : 0);
    const __m512i ends = _mm512_maskz_compress_epi8(starts, lane_numbers);
    const __m512i begins = _mm512_permutex2var_epi8(
        _mm512_set1_epi8(static_cast<char>(first_start - carried_total)), lane_before, ends);
    const __m512i lengths = _mm512_sub_epi8(ends, begins);
    const __m512i values =
        _mm512_mask_blend_epi8(1, PermuteBytes(begins, x), _mm512_set1_epi8(static_cast<char>(carried_value)));
    // A run of one below 0xC0 is its byte alone; everything else takes a count.
    const uint64_t counted =
        _mm512_mask_cmpge_epu8_mask(valid, lengths, two) | _mm512_mask_cmpge_epu8_mask(valid, values, high_byte);
    const __m512i count_bytes = _mm512_or_si512(lengths, high_byte);
    const uint64_t low = _pdep_u64(counted & 0xFFFFFFFFu, kEvenBits) | _pdep_u64(valid & 0xFFFFFFFFu, kOddBits);
    const uint64_t high = _pdep_u64(counted >> 32, kEvenBits) | _pdep_u64(valid >> 32, kOddBits);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(low, _mm512_permutex2var_epi8(count_bytes, pairs_low, values)));
    o += _mm_popcnt_u64(low);
    _mm512_storeu_si512(o,
                        _mm512_maskz_compress_epi8(high, _mm512_permutex2var_epi8(count_bytes, pairs_high, values)));
    o += _mm_popcnt_u64(high);
    const int last_start = 63 - __builtin_clzll(starts);
    carried = lanes - last_start;
    carried_value = line[b + last_start];
  }
  // The line's last run.
  o = EmitFullRuns(carried, carried_value, o);
  if (carried > 0) {
    if (carried > 1 || carried_value >= kRunFlag) *o++ = static_cast<uint8_t>(kRunFlag + carried);
    *o++ = carried_value;
  }
  if (n & 1) *o++ = 0;
  return o - out;
}

#else

bool PcxHasAvx512() { return false; }

int64_t EncodePcxLineAvx512(const uint8_t* line, int64_t n, uint8_t* out) { return EncodePcxLinePlain(line, n, out); }

int64_t DecodePcxRunsAvx512(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count,
                            TPcxRunState& state) {
  return DecodePcxRunsPlain(in, end, out, count, state);
}

#endif

}  // namespace tessaly
