// Tessaly: the Targa run-length packets of rows of pixel values.
#pragma once

#include <cstdint>

namespace tessaly {

/// Writes the run-length packets of one row of n pixels of pixel_bytes
/// (1 to 4) each at out + out_len and advances out_len; out needs room for
/// TgaEncodedBound(n, pixel_bytes) bytes. Packets never cross rows. Takes
/// the block coder where the processor has it, else the pixel loop;
/// next_row, when given, is the row coded next, fetched meanwhile.
void EncodeTgaRow(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len,
                  const uint8_t* next_row = nullptr);
/// The pixel loop, on every processor.
void EncodeTgaRowPlain(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len);
/// 24-bit rows a block of pixels at a time (AVX-512 VBMI2); other pixel
/// sizes go to the pixel loop. Only where TgaBlockCoderAvailable().
void EncodeTgaRowBlock(const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out, int64_t& out_len,
                       const uint8_t* next_row = nullptr);

/// True when the processor runs the block coder and decoder.
bool TgaBlockCoderAvailable();

/// Room a coded row may take: a header byte per pixel at worst, and the
/// block coder's whole-vector stores past its last byte.
constexpr int64_t TgaEncodedBound(int64_t n, int pixel_bytes) { return n * (pixel_bytes + 1) + 64; }

/// A packet that carries on past the values asked for, kept for the next row.
struct TTgaPacketState {
  int32_t left = 0;  // values of the current packet still to come
  bool run = false;
  uint8_t value[4] = {};
};

/// Decodes packets of pixel_bytes-byte values from [in, end) into out until
/// count values are filled or the data ends; returns the values filled and
/// moves in past the bytes used. Bytes at end that do not make a whole value
/// (or a run header without its value) are left unread for the next call.
int32_t DecodeTgaPacketsPlain(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                              TTgaPacketState& state);
/// The same with fixed-size copies of short packets away from the end of
/// the row; it writes nothing past count values either.
int32_t DecodeTgaPacketsFast(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                             TTgaPacketState& state);
/// The same, every packet up to 64 bytes copied by one whole-vector store
/// whatever its kind (AVX-512 VBMI), while the data and the row leave room
/// for the longest packet. Only where TgaBlockCoderAvailable().
int32_t DecodeTgaPacketsBlock(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                              TTgaPacketState& state);
/// The block decoder where the processor has it, else the fast one.
int32_t DecodeTgaPackets(const uint8_t*& in, const uint8_t* end, int pixel_bytes, uint8_t* out, int32_t count,
                         TTgaPacketState& state);

}  // namespace tessaly
