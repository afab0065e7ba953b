// Tessaly: the colour profile a photo carries, and the scan that finds it
// in a JPEG's APP2 segments.
#include "codecs/jpeg/jpeg_icc.h"

#include <array>
#include <cstring>

#include "io/io_params.h"
#include "platform/stream.h"

namespace tessaly {

namespace {

constexpr size_t kScanBuffer = 8192;
constexpr char kIccTag[] = "ICC_PROFILE";  // with its zero byte: 12 bytes
constexpr size_t kIccTagLength = 12;
constexpr size_t kSequenceByte = 12;
constexpr size_t kCountByte = 13;
constexpr size_t kChunkHeader = 14;

/// Byte-wise reading through a small buffer; reads past the end give false.
class TScanReader {
 public:
  explicit TScanReader(TStream& stream) : stream_(stream) {}
  bool Byte(uint8_t& b) {
    if (at_ == filled_) {
      const int64_t got = stream_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size()));
      if (got <= 0) return false;
      filled_ = static_cast<size_t>(got);
      at_ = 0;
    }
    b = buffer_[at_++];
    return true;
  }
  bool Bytes(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (!Byte(out[i])) return false;
    }
    return true;
  }
  bool Skip(size_t count) {
    uint8_t b = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!Byte(b)) return false;
    }
    return true;
  }
  bool Length(size_t& length) {
    uint8_t two[2];
    if (!Bytes(two, 2)) return false;
    length = (size_t{two[0]} << 8) | two[1];
    return length >= 2;
  }

 private:
  TStream& stream_;
  std::array<uint8_t, kScanBuffer> buffer_{};
  size_t filled_ = 0;
  size_t at_ = 0;
};

bool SkipsSegment(uint8_t m) {
  return m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xE1) || (m >= 0xE3 && m <= 0xFE);
}

bool ContinuesScan(uint8_t m) { return m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF; }

}  // namespace

void ReadIccChunks(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  TScanReader in(stream);
  // Chunks by sequence number (1..count); the first chunk fixes the count.
  std::array<std::vector<uint8_t>, 256> chunks;
  std::array<bool, 256> seen{};
  int count = 0;
  int found = 0;
  bool done = false;
  uint8_t b = 0;
  while (!done && in.Byte(b)) {
    if (b != 0xFF) continue;
    uint8_t m = 0;
    if (!in.Byte(m)) break;
    // FF FF is fill: the second FF may begin the marker.
    while (m == 0xFF) {
      if (!in.Byte(m)) {
        done = true;
        break;
      }
    }
    if (done) break;
    if (ContinuesScan(m)) continue;
    size_t length = 0;
    if (SkipsSegment(m)) {
      if (!in.Length(length) || !in.Skip(length - 2)) break;
      continue;
    }
    if (m != 0xE2) break;  // a frame header or the end of the image
    if (!in.Length(length)) break;
    std::vector<uint8_t> data(length - 2);
    if (!in.Bytes(data.data(), data.size())) break;
    if (data.size() < kChunkHeader || std::memcmp(data.data(), kIccTag, kIccTagLength) != 0) continue;
    const int sequence = data[kSequenceByte];
    const int chunk_count = data[kCountByte];
    if (count == 0) count = chunk_count;
    // Chunks that contradict the first chunk's count, or name no place in
    // it, or repeat one, cannot be placed and are passed over.
    if (chunk_count != count || sequence < 1 || sequence > count || seen[sequence - 1]) continue;
    seen[sequence - 1] = true;
    chunks[sequence - 1].assign(data.begin() + kChunkHeader, data.end());
    if (++found == count) done = true;
  }
  stream.SetPosition(start);

  if (found == 0 || found != count) return;
  std::vector<uint8_t> profile;
  for (int i = 0; i < count; ++i) profile.insert(profile.end(), chunks[i].begin(), chunks[i].end());
  if (profile.empty()) return;
  params.InputProfile.LoadFromBuffer(std::move(profile));
}

void ReadIccChunks(const uint8_t* data, size_t length, TIOParamsVals& params) {
  TBufferStream stream(data, static_cast<int64_t>(length));
  ReadIccChunks(stream, params);
}

}  // namespace tessaly
