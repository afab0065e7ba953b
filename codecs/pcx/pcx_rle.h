// Tessaly: the PCX run-length coder of plane lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaly {

/// Room the coders need for n bytes: two bytes per byte at worst, the
/// padding byte, and 128 bytes for the 64-byte coder's last two stores.
constexpr int64_t PcxEncodedBound(int64_t n) { return 2 * n + 1 + 128; }

/// True when this processor has the 64-byte instructions (AVX-512 with byte
/// permutes and compression, BMI2) that the block coders below use.
bool PcxHasAvx512();

/// Writes the run-length form of n bytes to out (PcxEncodedBound(n) bytes of
/// room) and returns its length: runs of up to 63 equal bytes as
/// (0xC0 + count, byte); a single byte below 0xC0 as itself. An odd n gets a
/// final literal 0, so the line decodes to its even stored length. Runs never
/// cross lines. Uses the fastest coder this processor has.
int64_t EncodePcxLine(const uint8_t* line, int64_t n, uint8_t* out);
/// The same, appended to a vector.
void EncodePcxLine(const uint8_t* line, int64_t n, std::vector<uint8_t>& out);

/// The byte-at-a-time coder, the reference the fast one is compared with.
int64_t EncodePcxLinePlain(const uint8_t* line, int64_t n, uint8_t* out);
/// The coder that takes literal stretches 16 bytes at a time and finds runs
/// by comparing 16 neighbours at once (the plain one where the processor has
/// no SSE2); same output.
int64_t EncodePcxLineFast(const uint8_t* line, int64_t n, uint8_t* out);
/// The coder that takes 64 bytes at a time: every run start of the block at
/// once, run lengths from neighbouring starts, the tokens squeezed into
/// place. Same output; call it only when PcxHasAvx512().
int64_t EncodePcxLineAvx512(const uint8_t* line, int64_t n, uint8_t* out);

/// A run that carries on past the bytes asked for, kept for the next call.
struct TPcxRunState {
  int64_t left = 0;
  uint8_t value = 0;

  /// Writes what is still due of the run carried over, at most count bytes,
  /// and returns how many it wrote.
  int64_t FinishRun(uint8_t* out, int64_t count) {
    const int64_t take = left < count ? left : count;
    if (take > 0) std::memset(out, value, static_cast<size_t>(take));
    left -= take;
    return take;
  }
};

/// Extra bytes the fast decoder may write past out + count.
constexpr int64_t kPcxDecodeSlack = 64;

/// Decodes run-length data from [in, end) into out until count bytes are
/// filled or the data ends; returns the bytes filled and moves in past what
/// was used. A run longer than what is asked for leaves its rest in state; a
/// count byte at end without its value is left unread.
int64_t DecodePcxRunsPlain(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state);
/// The same, 16 bytes at a time through literal stretches and pairs of
/// single-byte runs; out must have kPcxDecodeSlack writable bytes past count.
int64_t DecodePcxRunsFast(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state);
/// The same, 64 coded bytes at a time: which bytes are counts, values and
/// literals is found for the whole block at once, and the block is expanded
/// by byte permutes (runs up to 4 in place, longer ones filled apart). Call
/// it only when PcxHasAvx512(); out needs kPcxDecodeSlack bytes as above.
int64_t DecodePcxRunsAvx512(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state);
/// The fastest decoder this processor has.
int64_t DecodePcxRuns(const uint8_t*& in, const uint8_t* end, uint8_t* out, int64_t count, TPcxRunState& state);

}  // namespace tessaly
