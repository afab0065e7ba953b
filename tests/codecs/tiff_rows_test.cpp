// Tessaly tests: the TIFF row codecs (LZW, PackBits, Deflate, predictor,
// bit reversal, sample packing).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/tiff/tiff_ccitt.h"
#include "codecs/tiff/tiff_params.h"
#include "codecs/tiff/tiff_rows.h"
#include "platform/stream.h"

namespace tessaly {
namespace {

// Each byte is drawn uniformly from 0 to alphabet - 1, so an alphabet of 1 gives a row of zeros; a
// fixed seed makes every row reproducible.
std::vector<uint8_t> RandomRow(std::mt19937& rng, int length, int alphabet) {
  std::vector<uint8_t> row(static_cast<size_t>(length));
  std::uniform_int_distribution<int> d(0, alphabet - 1);
  for (uint8_t& b : row) b = static_cast<uint8_t>(d(rng));
  return row;
}

// All rows go into one LZW stream through the same state, so strings found in one row can be
// reused in later rows.
std::vector<uint8_t> LzwEncode(const std::vector<std::vector<uint8_t>>& rows) {
  TMemoryStream out;
  std::unique_ptr<TTiffCodecState> state;
  for (const auto& row : rows)
    EXPECT_TRUE(TiffLzwCompressRow(row.data(), static_cast<int32_t>(row.size()), out, state));
  // A call with no data ends the stream, and the test expects that call to release the codec
  // state.
  EXPECT_TRUE(TiffLzwCompressRow(nullptr, 0, out, state));
  EXPECT_EQ(state, nullptr);
  return out.Bytes();
}

// Each call decodes the next row from the whole buffer, with the state carrying the read position
// between calls; decoding stops at the first row that yields nullptr.
std::vector<std::vector<uint8_t>> LzwDecode(const std::vector<uint8_t>& data, int rows, int length,
                                            bool lsb_first = false) {
  std::vector<std::vector<uint8_t>> result;
  std::unique_ptr<TTiffCodecState> state;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = TiffLzwDecompressRow(data.data(), static_cast<int64_t>(data.size()), length, state, lsb_first);
    if (row == nullptr) break;
    // The returned bytes are copied at once, before the next call.
    result.emplace_back(row, row + length);
  }
  // A call with no data releases the state, whether or not every row was read.
  TiffLzwDecompressRow(nullptr, 0, length, state, false);
  EXPECT_EQ(state, nullptr);
  return result;
}

// Packs codes of the given widths most significant bit first.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | static_cast<uint64_t>(code);
    n += width;
    while (n >= 8) {
      // This writes the top 8 of the n pending bits; the cast drops anything above them.
      out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
      n -= 8;
    }
  }
  // The last partial byte is padded with zero bits on the right.
  if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

TEST(TiffLzw, RandomRowsRoundTrip) {
  std::mt19937 rng(7);
  // Small alphabets make long strings; large rows pass several table resets.
  for (int alphabet : {2, 4, 17, 256}) {
    for (int length : {1, 3, 100, 5000}) {
      std::vector<std::vector<uint8_t>> rows;
      for (int r = 0; r < 12; ++r) rows.push_back(RandomRow(rng, length, alphabet));
      // Twelve rows of one length share a stream and come back as twelve rows.
      const auto decoded = LzwDecode(LzwEncode(rows), 12, length);
      ASSERT_EQ(decoded, rows) << "alphabet " << alphabet << " length " << length;
    }
  }
}

TEST(TiffLzw, WidthGrowsAfterCode510BothWays) {
  // 253 codes of distinct pairs fill entries 258..510; the encoder must then
  // write 10-bit codes, and a decoder reading 9 bits would fail.
  std::vector<uint8_t> row;
  // Mixing i and i >> 3 keeps adjacent pairs from repeating early, so the table fills past entry
  // 510.
  for (int i = 0; i < 600; ++i) row.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 3)));
  const auto data = LzwEncode({row});
  EXPECT_EQ(LzwDecode(data, 1, static_cast<int>(row.size())).at(0), row);

  // Hand-made: clear, then single bytes 0..253 in 9 bits (the codes after
  // the first make entries 258..510), then code 65 and the end code in 10 bits.
  std::vector<std::pair<int, int>> codes{{256, 9}};
  std::vector<uint8_t> expected;
  // Codes 0..253: the first adds no entry and each of the other 253 adds one, filling 258..510.
  for (int i = 0; i < 254; ++i) {
    codes.push_back({i, 9});
    expected.push_back(static_cast<uint8_t>(i));
  }
  // The next code must be read in 10 bits; a decoder still reading 9 bits would misread it and the
  // end code.
  codes.push_back({65, 10});
  expected.push_back(65);
  codes.push_back({257, 10});
  // The expected row is the 254 single bytes plus 65, 255 bytes in all.
  EXPECT_EQ(LzwDecode(PackCodes(codes), 1, static_cast<int>(expected.size())).at(0), expected);
}

TEST(TiffLzw, StreamWithoutClearAndRowBoundaryInsideAString) {
  // 'a', 'b', then entry 258 ("ab") twice: 6 bytes "ababab" split in rows of 4 and 2.
  const auto data = PackCodes({{'a', 9}, {'b', 9}, {258, 9}, {258, 9}, {257, 9}});
  // Three rows of 4 are requested from a 6-byte stream.
  const auto rows = LzwDecode(data, 3, 4);
  ASSERT_EQ(rows.size(), 2u);  // the third row finds nothing
  EXPECT_EQ(std::string(rows[0].begin(), rows[0].end()), "abab");
  // The second row gets only 2 decoded bytes before the end code, and the test expects the other 2
  // bytes to be zero.
  EXPECT_EQ(std::string(rows[1].begin(), rows[1].end()), std::string("ab\0\0", 4));
}

TEST(TiffLzw, BrokenCodesFailWithoutReadingOutside) {
  // A code far beyond the table right after a clear.
  EXPECT_TRUE(LzwDecode(PackCodes({{256, 9}, {400, 9}}), 1, 8).empty());
  // Random garbage of every length never crashes.
  std::mt19937 rng(3);
  // Lengths run from 0 to 299 bytes. Only the lack of a crash is checked, so the decoded rows are
  // thrown away.
  for (int n = 0; n < 300; ++n) {
    const auto junk = RandomRow(rng, n, 256);
    LzwDecode(junk, 4, 37);
  }
}

TEST(TiffLzw, FillOrder2InputIsBitReversed) {
  std::vector<uint8_t> row = {1, 2, 3, 3, 3, 3, 9, 200};
  auto data = LzwEncode({row});
  // Reversing the bits of every byte mimics FillOrder 2 data; lsb_first tells the decoder to undo
  // that.
  ReverseBits(data.data(), data.size());
  EXPECT_EQ(LzwDecode(data, 1, 8, true).at(0), row);
}

TEST(TiffPackBits, ExamplesOfTheFormat) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> run(200, 0x5A);
  // The 200 equal bytes split into a run of 128 (header 1 - 128) and a run of 72 (header 1 - 72).
  PackBitsRow(run.data(), 200, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{static_cast<uint8_t>(1 - 128), 0x5A, static_cast<uint8_t>(1 - 72), 0x5A}));

  out.clear();
  const std::vector<uint8_t> short_run = {7, 7, 7, 1, 2};
  PackBitsRow(short_run.data(), 5, out);
  // Three equal bytes at the start are not coded as a run here. Header 4 means 5 literal bytes
  // follow.
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 7, 7, 7, 1, 2}));
}

TEST(TiffPackBits, RandomRowsRoundTripAndHostileData) {
  std::mt19937 rng(11);
  // Alphabet 1 gives pure runs, and lengths around 128 probe the longest run and literal a header
  // can code.
  for (int alphabet : {1, 2, 3, 256}) {
    for (int length : {1, 2, 127, 128, 129, 300, 1000}) {
      const auto row = RandomRow(rng, length, alphabet);
      std::vector<uint8_t> coded;
      PackBitsRow(row.data(), length, coded);
      // The 0xEE fill would show any byte the decoder failed to write.
      std::vector<uint8_t> back(static_cast<size_t>(length), 0xEE);
      size_t pos = 0;
      // The return value is the number of bytes written, and pos must end just past the coded
      // data.
      EXPECT_EQ(UnpackBitsRow(coded.data(), coded.size(), pos, back.data(), length), length);
      EXPECT_EQ(pos, coded.size());
      EXPECT_EQ(back, row);
    }
  }
  // A run longer than the row is cut; a literal cut by the data's end stops.
  const std::vector<uint8_t> hostile = {static_cast<uint8_t>(-100), 9, 50, 1, 2};
  std::vector<uint8_t> row(10, 0);
  size_t pos = 0;
  EXPECT_EQ(UnpackBitsRow(hostile.data(), hostile.size(), pos, row.data(), 10), 10);
  EXPECT_EQ(row, std::vector<uint8_t>(10, 9));
  std::vector<uint8_t> row2(10, 0xEE);
  pos = 2;
  // The read starts at the literal header, so only the 2 bytes left are copied and row2[2] keeps
  // its fill.
  EXPECT_EQ(UnpackBitsRow(hostile.data(), hostile.size(), pos, row2.data(), 10), 2);
  EXPECT_EQ(row2[0], 1);
  EXPECT_EQ(row2[2], 0xEE);
}

TEST(TiffDeflate, RoundTripAndTruncation) {
  std::mt19937 rng(5);
  // Five symbol values make data that compresses well and is large enough for several deflate
  // blocks.
  const auto data = RandomRow(rng, 100000, 5);
  TMemoryStream out;
  {
    TDeflateWriter writer(out, 2);
    // The data is written in two calls before Finish, so a stream made of more than one Write is
    // covered.
    ASSERT_TRUE(writer.Write(data.data(), 40000));
    ASSERT_TRUE(writer.Write(data.data() + 40000, 60000));
    ASSERT_TRUE(writer.Finish());
  }
  std::vector<uint8_t> back(data.size());
  // InflateStrip returns the number of bytes it produced.
  EXPECT_EQ(InflateStrip(out.Memory(), static_cast<size_t>(out.Size()), back.data(), back.size()), data.size());
  EXPECT_EQ(back, data);
  // Half the compressed stream gives a partial result; that count is kept to compare with
  // TInflater.
  const size_t some = InflateStrip(out.Memory(), static_cast<size_t>(out.Size() / 2), back.data(), back.size());
  EXPECT_LT(some, data.size());
  // Raw random bytes are not a deflate stream, so nothing is produced.
  EXPECT_EQ(InflateStrip(data.data(), 100, back.data(), back.size()), 0u);
  // The inflater that keeps its state gives the same bytes, strip after strip.
  TInflater inflater;
  // One TInflater is reused for three rounds, including after truncated input, and must give the
  // same counts each time.
  for (int round = 0; round < 3; ++round) {
    std::vector<uint8_t> again(data.size());
    EXPECT_EQ(inflater.Inflate(out.Memory(), static_cast<size_t>(out.Size()), again.data(), again.size()), data.size());
    EXPECT_EQ(again, data);
    EXPECT_EQ(inflater.Inflate(out.Memory(), static_cast<size_t>(out.Size() / 2), again.data(), again.size()), some);
  }
  // Bad input fails the same way after many uses.
  EXPECT_EQ(inflater.Inflate(data.data(), 100, back.data(), back.size()), 0u);
}

TEST(TiffPredictor, UndoesWhatTheWriterApplies) {
  std::mt19937 rng(9);
  for (int samples : {1, 3, 4, 5}) {
    const auto row = RandomRow(rng, 31 * samples, 256);
    auto coded = row;
    ApplyPredictor8(coded.data(), 31, samples);
    EXPECT_EQ(std::memcmp(coded.data(), row.data(), static_cast<size_t>(samples)), 0);
    // The arguments are width in pixels, samples per pixel, bits per sample and big-endian or not.
    UndoPredictor(coded.data(), 31, samples, 8, false);
    EXPECT_EQ(coded, row);
  }
  // Three samples take a loop of their own; it equals the plain one.
  for (int width : {1, 2, 57}) {
    auto row = RandomRow(rng, width * 3, 256);
    auto plain = row;
    // The reference adds to each byte the byte three positions earlier. The first pixel is left as
    // it is.
    for (int i = 3; i < width * 3; ++i) plain[i] = static_cast<uint8_t>(plain[i] + plain[i - 3]);
    UndoPredictor(row.data(), width, 3, 8, false);
    EXPECT_EQ(row, plain);
  }
  // 16-bit samples carry across the byte in their own byte order.
  std::vector<uint8_t> le = {0xFF, 0x00, 0x01, 0x00};
  // Little-endian: 0x00FF plus a difference of 0x0001 gives 0x0100, stored as 00 01, so the carry
  // crosses into the high byte.
  UndoPredictor(le.data(), 2, 1, 16, false);
  EXPECT_EQ(le, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x01}));
  std::vector<uint8_t> be = {0x00, 0xFF, 0x00, 0x01};
  // The same sum in big-endian order is stored as 01 00.
  UndoPredictor(be.data(), 2, 1, 16, true);
  EXPECT_EQ(be, (std::vector<uint8_t>{0x00, 0xFF, 0x01, 0x00}));
}

TEST(TiffSamples, UnpackAndPackEveryWidth) {
  std::mt19937 rng(1);
  for (int bits = 1; bits <= 7; ++bits) {
    for (int count : {1, 7, 8, 9, 33}) {
      // Values fit in bits bits, from 0 to 2^bits - 1.
      const auto values = RandomRow(rng, count, 1 << bits);
      // The buffer is one byte larger than the packed size, for example 33 samples of 3 bits need
      // 13 bytes and get 14.
      std::vector<uint8_t> packed(static_cast<size_t>((count * bits + 7) / 8) + 1, 0);
      PackSamples(values.data(), packed.data(), count, bits);
      std::vector<uint8_t> back(static_cast<size_t>(count));
      UnpackSamples(packed.data(), back.data(), count, bits);
      EXPECT_EQ(back, values) << bits << " bits";
    }
  }
  const uint8_t two_bit[] = {0b00011011};
  uint8_t out[4];
  // Samples are read most significant bit first: 00, 01, 10, 11 give 0, 1, 2, 3.
  UnpackSamples(two_bit, out, 4, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  uint8_t r = 0x01;
  // ReverseBits flips the bit order within each byte.
  ReverseBits(&r, 1);
  EXPECT_EQ(r, 0x80);
}

TEST(TiffCcitt, RandomRowsRoundTripInEveryScheme) {
  std::mt19937 rng(21);
  for (TCcittScheme scheme : {TCcittScheme::kModifiedHuffman, TCcittScheme::kGroup3OneD,
                              TCcittScheme::kGroup3TwoD, TCcittScheme::kGroup4}) {
    for (int width : {1, 7, 64, 203, 2700}) {
      for (bool lsb_first : {false, true}) {
        // Rows are padded to whole bytes, for example width 203 takes 26 bytes.
        const int rows = 9, row_bytes = (width + 7) / 8;
        // Rows of long runs (make-up codes) mixed with noise and blank rows.
        std::vector<uint8_t> black(static_cast<size_t>(rows * row_bytes), 0);
        for (int r = 0; r < rows; ++r) {
          int x = 0;
          // Rows with r % 3 == 1 start with a black run; the others start white.
          bool on = r % 3 == 1;
          // Row 4 stays blank, so an all-white row is covered.
          while (x < width && r != 4) {
            // Odd rows get runs of 0 to 3, which are noise, while even rows get runs of up to
            // 2000, which need make-up codes. A run of 0 only switches colour.
            const int run = std::uniform_int_distribution<int>(0, r % 2 ? 3 : 2000)(rng);
            for (int i = 0; i < run && x < width; ++i, ++x)
              if (on) black[static_cast<size_t>(r * row_bytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            on = !on;
          }
        }
        TCcittEncoder encoder(scheme, width, lsb_first);
        std::vector<uint8_t> coded;
        for (int r = 0; r < rows; ++r) encoder.EncodeRow(&black[static_cast<size_t>(r * row_bytes)], coded);
        encoder.Finish(coded);
        // After LSB-first encoding, reversing restores the most-significant-first order that
        // DecodeCcitt reads.
        if (lsb_first) ReverseBits(coded.data(), coded.size());
        std::vector<uint8_t> white(static_cast<size_t>(rows * row_bytes));
        // DecodeCcitt returns the number of rows decoded.
        EXPECT_EQ(DecodeCcitt(scheme, coded.data(), coded.size(), width, rows, white.data(), row_bytes), rows);
        for (int r = 0; r < rows; ++r)
          for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(r * row_bytes + x / 8);
            const int bit = 0x80 >> (x & 7);
            // The decoded buffer uses the opposite polarity, so a set bit in black must be a clear
            // bit in white.
            ASSERT_EQ((black[at] & bit) != 0, (white[at] & bit) == 0)
                << "scheme " << static_cast<int>(scheme) << " width " << width << " row " << r << " x " << x;
          }
      }
    }
  }
}

TEST(TiffCcitt, DamagedDataStopsInsideTheBuffer) {
  std::mt19937 rng(2);
  for (int n = 0; n < 400; ++n) {
    // Lengths of junk cycle from 0 to 59 bytes.
    const auto junk = RandomRow(rng, n % 60, 256);
    // The output buffer holds 5 rows of 3 bytes, enough for width 20.
    std::vector<uint8_t> out(5 * 3, 0);
    for (TCcittScheme scheme : {TCcittScheme::kModifiedHuffman, TCcittScheme::kGroup3OneD,
                                TCcittScheme::kGroup3TwoD, TCcittScheme::kGroup4})
      EXPECT_LE(DecodeCcitt(scheme, junk.data(), junk.size(), 20, 5, out.data(), 3), 5);
  }
}

}  // namespace
}  // namespace tessaly
