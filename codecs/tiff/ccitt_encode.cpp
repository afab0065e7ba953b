// Tessaly: encoding bilevel rows (1 = black) with the CCITT codes.
#include <vector>

#include "codecs/tiff/ccitt_tables.h"
#include "codecs/tiff/tiff_ccitt.h"
#include "codecs/tiff/tiff_rows.h"

namespace tessaly {

namespace {

// Positions where the colour flips, starting from white, then sentinels.
void Changes(const uint8_t* row, int32_t width, std::vector<int32_t>& out) {
  // Records the x of each pixel whose colour differs from the one before it, counting the colour
  // before x = 0 as white, so even entries start black runs and odd entries start white runs.
  out.clear();
  bool black = false;
  for (int32_t x = 0; x < width; ++x) {
    // Pixel x is bit 7 - x % 8 of byte x / 8, most significant bit first.
    const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (bit != black) {
      out.push_back(x);
      black = bit;
    }
  }
  // Three copies of width close the list so EncodeRow can read up to two entries past the last
  // real change; width 8 with black pixels 2..4 gives 2, 5, 8, 8, 8.
  out.insert(out.end(), 3, width);
}

}  // namespace

TCcittEncoder::TCcittEncoder(TCcittScheme scheme, int32_t width, bool lsb_first)
    : scheme_(scheme), width_(width), lsb_first_(lsb_first) {
  // The reference row is sized in whole 32-bit words and zeroed, so the first 2-D row is coded
  // against an all-white line; width 100 gives 16 bytes where 13 hold the row.
  reference_.assign(static_cast<size_t>((width + 31) / 32) * 4, 0);
}

void TCcittEncoder::PutBits(uint32_t code, int length, std::vector<uint8_t>& out) {
  // Bits enter pending_ most significant first; each full byte is emitted, through ReversedByte
  // when lsb_first_ is set, and leftover bits wait for the next call.
  for (int i = length - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((code >> i) & 1);
    if (++pending_bits_ == 8) {
      const uint8_t b = static_cast<uint8_t>(pending_);
      out.push_back(lsb_first_ ? ReversedByte(b) : b);
      pending_ = 0;
      pending_bits_ = 0;
    }
  }
}

void TCcittEncoder::FlushByte(std::vector<uint8_t>& out) {
  if (pending_bits_ > 0) PutBits(0, 8 - pending_bits_, out);
}

void TCcittEncoder::PutRun(int32_t run, bool black, std::vector<uint8_t>& out) {
  // Run 3000 emits the 2560 make-up, leaving 440, then the make-up for 384 and the terminating
  // code for 56.
  while (run >= 2560 + 64) {
    PutBits(ccitt::kExtendedMakeUp[12].code, ccitt::kExtendedMakeUp[12].length, out);
    run -= 2560;
  }
  if (run >= 64) {
    const int32_t makeup = run / 64 * 64;
    // Make-ups from 1792 up come from the shared table; the colour tables hold 64..1728 at index
    // makeup / 64 - 1.
    const ccitt::TCode& c = makeup >= 1792 ? ccitt::kExtendedMakeUp[(makeup - 1792) / 64]
                            : black         ? ccitt::kBlackMakeUp[makeup / 64 - 1]
                                            : ccitt::kWhiteMakeUp[makeup / 64 - 1];
    PutBits(c.code, c.length, out);
    run -= makeup;
  }
  const ccitt::TCode& t = black ? ccitt::kBlackTerminating[run] : ccitt::kWhiteTerminating[run];
  PutBits(t.code, t.length, out);
}

void TCcittEncoder::EncodeRow(const uint8_t* row, std::vector<uint8_t>& out) {
  std::vector<int32_t> cur, ref;
  Changes(row, width_, cur);
  // Group 3 two-D codes the first row after construction or Finish in 1-D and later rows in 2-D.
  const bool two_d =
      scheme_ == TCcittScheme::kGroup4 || (scheme_ == TCcittScheme::kGroup3TwoD && !first_row_);
  if (scheme_ == TCcittScheme::kGroup3OneD || scheme_ == TCcittScheme::kGroup3TwoD)
    PutBits(ccitt::kEol.code, ccitt::kEol.length, out);
  // After the EOL one tag bit gives the row's mode: 1 for 1-D, 0 for 2-D.
  if (scheme_ == TCcittScheme::kGroup3TwoD) PutBits(two_d ? 0 : 1, 1, out);
  if (!two_d) {
    // Runs alternate from white at x = 0, so a row starting black opens with a white run of 0; the
    // loop stops when a0 reaches the width sentinel.
    int32_t a0 = 0;
    bool black = false;
    for (size_t i = 0; a0 < width_; ++i) {
      const int32_t a1 = cur[i];
      PutRun(a1 - a0, black, out);
      a0 = a1;
      black = !black;
    }
  } else {
    Changes(reference_.data(), width_, ref);
    // a0 starts at -1, before the row, with white as its colour.
    int32_t a0 = -1;
    bool black = false;
    size_t ia = 0, ib = 0;
    while (a0 < width_) {
      while (ia < cur.size() && cur[ia] <= a0) ++ia;
      const int32_t a1 = cur[ia];
      const int32_t a2 = cur[ia + 1];
      // The reference scan resumes two changes back, keeping parity; the loop below skips changes
      // at or left of a0 and those of a0's own colour, since b1 must change to the opposite
      // colour.
      ib = ib >= 2 ? ib - 2 : 0;
      while (ib < ref.size() && (ref[ib] <= a0 || (ib & 1) != (black ? 1u : 0u))) ++ib;
      const int32_t b1 = ib < ref.size() ? ref[ib] : width_;
      const int32_t b2 = ib + 1 < ref.size() ? ref[ib + 1] : width_;
      if (b2 < a1) {
        PutBits(ccitt::kPass.code, ccitt::kPass.length, out);
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        const ccitt::TCode& v = ccitt::kVertical[a1 - b1 + 3];
        PutBits(v.code, v.length, out);
        a0 = a1;
        black = !black;
      } else {
        PutBits(ccitt::kHorizontal.code, ccitt::kHorizontal.length, out);
        const int32_t start = a0 < 0 ? 0 : a0;
        PutRun(a1 - start, black, out);
        PutRun(a2 - a1, !black, out);
        a0 = a2;
      }
    }
  }
  if (scheme_ == TCcittScheme::kModifiedHuffman) FlushByte(out);
  const size_t bytes = static_cast<size_t>((width_ + 7) / 8);
  std::copy(row, row + bytes, reference_.begin());
  first_row_ = false;
}

void TCcittEncoder::Finish(std::vector<uint8_t>& out) {
  // Group 3 two-D ends with one more EOL and Group 4 with two; the state is then reset so the next
  // row is coded as a first row.
  switch (scheme_) {
    case TCcittScheme::kGroup3TwoD:
      PutBits(ccitt::kEol.code, ccitt::kEol.length, out);
      break;
    case TCcittScheme::kGroup4:
      PutBits(ccitt::kEol.code, ccitt::kEol.length, out);
      PutBits(ccitt::kEol.code, ccitt::kEol.length, out);
      break;
    default:
      break;
  }
  FlushByte(out);
  first_row_ = true;
  std::fill(reference_.begin(), reference_.end(), 0);
}

}  // namespace tessaly
