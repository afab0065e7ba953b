// Tessaly: PackBits and raw channel rows of a PSD merged image.
#include "codecs/psd/psd_rows.h"

#include <algorithm>
#include <cstring>

namespace tessaly::psd {

namespace {

using TScatter = void (*)(const uint8_t* in, uint8_t* out, int32_t width, int offset, int step);

void Scatter8(const uint8_t* in, uint8_t* out, int32_t width, int offset, int step) {
  out += offset;
  // Example: plane 0 of a 24-bit RGB target (offset 2, step 3) writes bytes 2, 5, 8 and so on.
  for (int32_t x = 0; x < width; ++x) out[static_cast<int64_t>(x) * step] = in[x];
}

void Scatter16(const uint8_t* in, uint8_t* out, int32_t width, int offset, int step) {
  // Offset and step count 16-bit words, so byte positions are doubled, and each big-endian sample
  // is stored low byte first.
  out += offset * 2;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* word = out + static_cast<int64_t>(x) * step * 2;
    word[0] = in[2 * x + 1];
    word[1] = in[2 * x];
  }
}

void Scatter16To8(const uint8_t* in, uint8_t* out, int32_t width, int offset, int step) {
  out += offset;
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t v = static_cast<uint32_t>(in[2 * x]) << 8 | in[2 * x + 1];
    // The sum rounds to nearest: 0xFFFF gives 255 and 0x8000 gives 128.
    out[static_cast<int64_t>(x) * step] = static_cast<uint8_t>((v * 255 + 32767) / 65535);
  }
}

// Whole bytes are copied, so the padding bits of the last byte are flipped too; offset and step
// are not used.
void CopyInverted(const uint8_t* in, uint8_t* out, int32_t width, int, int) {
  const int32_t bytes = (width + 7) / 8;
  for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~in[i]);
}

TScatter ScatterOf(TSampleKind kind) {
  switch (kind) {
    case TSampleKind::k16To16: return Scatter16;
    case TSampleKind::k16To8: return Scatter16To8;
    case TSampleKind::kBitsInverted: return CopyInverted;
    default: return Scatter8;
  }
}

}  // namespace

bool UnpackBits(const uint8_t* in, size_t length, uint8_t* out, size_t wanted) {
  size_t i = 0;
  size_t o = 0;
  while (i < length && o < wanted) {
    // Codes 0..127 copy code + 1 literal bytes, -1..-127 repeat the next byte 1 - code times, and
    // -128 does nothing.
    const int code = static_cast<int8_t>(in[i++]);
    if (code >= 0) {
      // The copy is clipped to the input left and the room left, but i still moves past the full
      // literal, which ends the loop.
      const size_t n = std::min({static_cast<size_t>(code) + 1, length - i, wanted - o});
      std::memcpy(out + o, in + i, n);
      i += static_cast<size_t>(code) + 1;
      o += n;
    } else if (code != -128) {
      // A run code with no byte after it ends decoding.
      if (i >= length) break;
      const size_t n = std::min(static_cast<size_t>(1 - code), wanted - o);
      std::memset(out + o, in[i++], n);
      o += n;
    }
  }
  // The row is exact only when it is full and all of the input was used; leftover input makes it
  // inexact.
  const bool exact = o == wanted && i >= length;
  if (o < wanted) std::memset(out + o, 0, wanted - o);
  return exact;
}

bool TChannelReader::Start() {
  // Raw data has no row-count table.
  if (doc_.Compression != kPackBits) return true;
  // Only the channels read need their counts; the table covers them all.
  const size_t entries = static_cast<size_t>(doc_.Height) * doc_.PlanesRead();
  const int entry = doc_.Version == 1 ? 2 : 4;
  std::vector<uint8_t> table(entries * entry);
  if (!stream_.ReadExact(table.data(), static_cast<int64_t>(table.size()))) return false;
  counts_.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    counts_[i] = entry == 2 ? Be16(table.data() + i * 2) : Be32(table.data() + i * 4);
  }
  // Skips the counts of the channels not read. Example: 100 rows with 5 channels, 4 of them read,
  // at version 1: 800 bytes are read and the remaining 200 skipped.
  stream_.Seek(table_bytes_ - static_cast<int64_t>(table.size()), TSeekOrigin::soCurrent);
  return true;
}

int32_t TChannelReader::ReadPlane(int plane, const TPlaneTarget& target, const TCodecProgress& progress) {
  const int64_t row_bytes = doc_.RowBytes();
  const int32_t width = static_cast<int32_t>(doc_.Width);
  const int32_t height = static_cast<int32_t>(doc_.Height);
  row_.resize(static_cast<size_t>(row_bytes));
  const TScatter scatter = ScatterOf(target.Kind);
  for (int32_t y = 0; y < height; ++y) {
    if (doc_.Compression == kPackBits) {
      // Counts are stored channel by channel, so row y of this plane sits at plane × height + y.
      const uint32_t count = counts_[static_cast<size_t>(plane) * height + y];
      // A row's packed bytes cannot exceed the file that holds them.
      if (count > stream_.Remaining()) return y;
      packed_.resize(count);
      if (!stream_.ReadExact(packed_.data(), count)) return y;
      UnpackBits(packed_.data(), count, row_.data(), row_.size());
    } else if (!stream_.ReadExact(row_.data(), row_bytes)) {
      return y;
    }
    scatter(row_.data(), target.Bitmap->ScanLine(y), width, target.Offset, target.Step);
    // Progress counts rows over all planes: with 100 rows, row 9 of plane 1 reports 110.
    progress.Report(static_cast<double>(plane) * height + y + 1);
    // An abort also returns -1, so the caller checks IsAborted itself.
    if (progress.IsAborted()) return -1;
  }
  return -1;
}

}  // namespace tessaly::psd
