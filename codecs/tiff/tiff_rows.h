// Tessaly: the TIFF row codecs other than LZW and CCITT: PackBits, Deflate,
// the horizontal predictor, bit reversal and the unpacking of small samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace tessaly {

/// Reverses the bit order of every byte (FillOrder 2 data).
void ReverseBits(uint8_t* data, size_t length);
/// The byte with its bits in reverse order.
uint8_t ReversedByte(uint8_t value);

/// Decodes PackBits from data[pos] into row (row_length bytes) until the row
/// is full or the data ends; bytes beyond the row are dropped, and bytes the
/// data never reaches are left as they were. pos advances past what was used.
/// Returns the bytes written.
int32_t UnpackBitsRow(const uint8_t* data, size_t length, size_t& pos, uint8_t* row, int32_t row_length);

/// Appends one PackBits-coded row (rows are coded independently).
void PackBitsRow(const uint8_t* row, int32_t length, std::vector<uint8_t>& out);

/// Inflates a whole zlib stream into out (at most out_length bytes); returns
/// the bytes produced (fewer when the data ends early or is damaged).
size_t InflateStrip(const uint8_t* data, size_t length, uint8_t* out, size_t out_length);

/// The same for many strips in a row, keeping zlib's state between them and
/// leaving the checksum unchecked (the codes themselves catch damage).
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  size_t Inflate(const uint8_t* data, size_t length, uint8_t* out, size_t out_length);

 private:
  struct Impl;
  Impl* impl_;
};

/// Deflates rows into the stream as one zlib stream (level 0 fastest, 1
/// default, 2 smallest).
class TDeflateWriter {
 public:
  TDeflateWriter(TStream& stream, int zip_compression);
  ~TDeflateWriter();
  TDeflateWriter(const TDeflateWriter&) = delete;
  TDeflateWriter& operator=(const TDeflateWriter&) = delete;
  /// False once the stream or zlib failed.
  bool Write(const uint8_t* data, size_t length);
  /// Ends the zlib stream; false when anything failed.
  bool Finish();

 private:
  struct Impl;
  Impl* impl_;
};

/// Undoes horizontal differencing in place: each sample plus the same sample
/// of the pixel before. bits is 8 or 16 (16-bit samples in the given byte
/// order); other layouts are left alone.
void UndoPredictor(uint8_t* row, int32_t width, int samples, int bits, bool big_endian);
/// Applies horizontal differencing to 8-bit samples in place.
void ApplyPredictor8(uint8_t* row, int32_t width, int samples);

/// Expands width x samples packed samples of `bits` bits (1..7) to one byte
/// each, most significant bits first.
void UnpackSamples(const uint8_t* packed, uint8_t* out, int64_t count, int bits);

/// Packs one byte per sample into `bits`-bit samples, most significant first;
/// out must hold (count x bits + 7) / 8 bytes.
void PackSamples(const uint8_t* in, uint8_t* out, int64_t count, int bits);

}  // namespace tessaly
