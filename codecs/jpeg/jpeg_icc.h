// Tessaly: the colour profile a photo carries, and the scan that finds it
// in a JPEG's APP2 segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

class TStream;
class TIOParamsVals;

/// An embedded ICC profile, kept as its bytes. Whether LittleCMS accepts it
/// is decided where it is used.
class TImICC {
 public:
  bool IsEmpty() const { return data_.empty(); }
  const std::vector<uint8_t>& Data() const { return data_; }
  void LoadFromBuffer(const uint8_t* data, size_t length) { data_.assign(data, data + length); }
  void LoadFromBuffer(std::vector<uint8_t> data) { data_ = std::move(data); }
  void Clear() { data_.clear(); }
  friend bool operator==(const TImICC&, const TImICC&) = default;

 private:
  std::vector<uint8_t> data_;
};

/// Scans the JPEG at the stream's position for "ICC_PROFILE" APP2 chunks and
/// puts the profile they make up, in sequence order, into InputProfile. A
/// sequence with a chunk missing gives no profile (a profile with a gap is
/// no profile). The position is restored.
void ReadIccChunks(TStream& stream, TIOParamsVals& params);

/// The same over bytes in memory (the fuzzer's door).
void ReadIccChunks(const uint8_t* data, size_t length, TIOParamsVals& params);

}  // namespace tessaly
