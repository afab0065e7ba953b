// Tessaly: the channel rows of a PSD merged image (raw or PackBits) and
// where their samples go.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/psd/psd_document.h"
#include "io/codec_progress.h"
#include "raster/bitmap.h"

namespace tessaly::psd {

/// How one channel's samples are stored into the bitmap.
enum class TSampleKind : uint8_t {
  k8To8,          // a byte per sample
  k16To16,        // big-endian words into the bitmap's little-endian words
  k16To8,         // big-endian words rounded to bytes
  kBitsInverted,  // 1-bit rows, 1 = black in the document, 1 = white in the bitmap
};

/// One channel's place in the bitmap's pixels: sample `Offset` of every
/// `Step` samples (bytes, or words for k16To16).
struct TPlaneTarget {
  TImBitmap* Bitmap = nullptr;
  int Offset = 0;
  int Step = 1;
  TSampleKind Kind = TSampleKind::k8To8;
};

/// Unpacks one PackBits row; a row that runs short is filled with zeros and
/// one that runs long is cut. Returns whether it came out exactly.
bool UnpackBits(const uint8_t* in, size_t length, uint8_t* out, size_t wanted);

/// Reads the channels of the merged image in file order.
class TChannelReader {
 public:
  /// The stream stands at the merged image's data (after the compression word).
  TChannelReader(TStream& stream, const TDocument& doc, int64_t table_bytes)
      : stream_(stream), doc_(doc), table_bytes_(table_bytes) {}
  /// Reads the row-count table of PackBits data; false when it is short.
  bool Start();
  /// Decodes every row of the next channel (channels come in order) into the
  /// target. Returns the row at which the data ran out, or -1.
  int32_t ReadPlane(int plane, const TPlaneTarget& target, const TCodecProgress& progress);

 private:
  TStream& stream_;
  const TDocument& doc_;
  int64_t table_bytes_;
  std::vector<uint32_t> counts_;  // PackBits bytes of each row, channel by channel
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> row_;
};

}  // namespace tessaly::psd
