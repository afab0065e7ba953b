// Tessaly: IPTC records, as JPEG (inside a Photoshop resource block) and
// TIFF (bare) carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly {

/// One IPTC dataset: record number, dataset number and its data bytes.
struct TImIPTCRecord {
  uint8_t Record = 0;
  uint8_t Dataset = 0;
  std::vector<uint8_t> Data;
  friend bool operator==(const TImIPTCRecord&, const TImIPTCRecord&) = default;
};

/// The IPTC records of a photo, with a flag that says whether they changed
/// since they were loaded (a save rebuilds the segment only then).
class TImIPTCInfoList {
 public:
  int Count() const { return static_cast<int>(records_.size()); }
  const TImIPTCRecord& Item(int index) const { return records_.at(index); }
  /// Adds a record; marks the list changed.
  void Add(uint8_t record, uint8_t dataset, const uint8_t* data, size_t length);
  /// Empties the list; marks it changed.
  void Clear();
  /// The first record with these numbers, or -1.
  int IndexOf(uint8_t record, uint8_t dataset) const;
  void Assign(const TImIPTCInfoList& other);
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }

  /// Replaces the list by the records of a block (with or without the
  /// Photoshop wrapper, told apart by the data). True when a record was
  /// found. Reading stops at a record that would pass the end; the list is
  /// left unchanged-flagged.
  bool LoadIptcBlock(const uint8_t* data, size_t length);
  /// The records as a block: with the wrapper (the JPEG form) or led by the
  /// record version (the TIFF form). Empty when there is nothing to write.
  std::vector<uint8_t> BuildIptcBlock(bool photoshop_wrapper) const;

  friend bool operator==(const TImIPTCInfoList&, const TImIPTCInfoList&) = default;

 private:
  std::vector<TImIPTCRecord> records_;
  bool changed_ = false;
};

}  // namespace tessaly
