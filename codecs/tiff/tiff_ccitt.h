// Tessaly: the CCITT bilevel codes of TIFF (modified Huffman, Group 3 one-
// and two-dimensional, Group 4), from the ITU-T T.4 and T.6 tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

/// The CCITT scheme by TIFF compression value and T4Options.
enum class TCcittScheme { kModifiedHuffman, kGroup3OneD, kGroup3TwoD, kGroup4 };

/// Decodes rows of `width` pixels into out (rows x row_bytes). Every row
/// starts white (bits set, 1 = white) and black runs clear bits; decoding
/// stops at the end of the data or at a code that is not in the tables,
/// leaving the rest white. Returns the rows decoded in full.
int32_t DecodeCcitt(TCcittScheme scheme, const uint8_t* data, size_t length, int32_t width, int32_t rows,
                    uint8_t* out, int32_t row_bytes);

/// Encodes the rows of one strip. A set bit in a row is black (the writer
/// inverts bilevel images first). Each scheme ends the strip as TIFF wants
/// it. fill_order 2 reverses the bits of every output byte.
class TCcittEncoder {
 public:
  TCcittEncoder(TCcittScheme scheme, int32_t width, bool lsb_first);
  /// Appends one row (width bits, most significant bit first).
  void EncodeRow(const uint8_t* row, std::vector<uint8_t>& out);
  /// Ends the strip; the next row starts a new one.
  void Finish(std::vector<uint8_t>& out);

 private:
  void PutBits(uint32_t code, int length, std::vector<uint8_t>& out);
  void PutRun(int32_t run, bool black, std::vector<uint8_t>& out);
  void FlushByte(std::vector<uint8_t>& out);

  TCcittScheme scheme_;
  int32_t width_;
  bool lsb_first_;
  bool first_row_ = true;
  std::vector<uint8_t> reference_;  // the previous row, 1 = black
  uint32_t pending_ = 0;
  int pending_bits_ = 0;
};

}  // namespace tessaly
