// Tessaly: one TIFF directory in memory, its value getters and the walk of
// the directory chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_format.h"
#include "platform/stream.h"

namespace tessaly::tiff {

struct TEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};  // as stored: inline data or the offset
};

/// Where a TIFF lives: its stream, the base all offsets count from, the
/// bytes available from there and the byte order.
struct TTiffSource {
  TStream* stream = nullptr;
  int64_t base = 0;
  int64_t size = 0;  // bytes from base to the end of the stream
  bool big_endian = false;

  uint16_t U16(const uint8_t* p) const {
    return big_endian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t U32(const uint8_t* p) const {
    return big_endian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                      : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  /// Reads count bytes at a relative offset; false when any lies outside.
  bool ReadAt(int64_t offset, void* buffer, int64_t count) const;
};

/// The entries of one directory with getters that answer a default when a
/// tag is absent or its data lies outside the file.
class TDirectory {
 public:
  TTiffSource source;
  std::vector<TEntry> entries;
  int64_t offset = 0;  // where the directory starts, relative to the base

  /// Reads the entry count and the entries at a relative offset. False when
  /// the count is 0 or the stream ends inside the directory; next_offset then
  /// is 0.
  bool Read(const TTiffSource& from, int64_t at, uint32_t& next_offset);

  const TEntry* Find(uint16_t tag) const;
  bool Has(uint16_t tag) const { return Find(tag) != nullptr; }
  /// Values the entry's data holds inside the file (its count, or fewer when
  /// the data runs past the end, 0 when its offset lies outside).
  uint32_t AvailableCount(const TEntry& entry) const;
  /// First value of a BYTE, SHORT or LONG (signed kinds too).
  int64_t Integer(uint16_t tag, int64_t fallback) const;
  /// The i-th value of a SHORT or LONG (or BYTE) array.
  int64_t IntegerAt(uint16_t tag, uint32_t i, int64_t fallback) const;
  /// Every value of a SHORT or LONG array that lies inside the file.
  std::vector<uint32_t> Integers(uint16_t tag) const;
  /// numerator / denominator (a denominator of 0 counts as 1).
  double Rational(uint16_t tag, double fallback) const { return RationalAt(tag, 0, fallback); }
  double RationalAt(uint16_t tag, uint32_t i, double fallback) const;
  /// An ASCII value up to its first zero byte.
  std::string Text(uint16_t tag) const;
  /// The bytes of the value, whatever its type.
  std::vector<uint8_t> Bytes(uint16_t tag) const;
  /// Where the entry's data lies (relative), or -1 for inline data.
  int64_t DataOffset(const TEntry& entry) const;

 private:
  bool ReadValues(const TEntry& entry, uint32_t first, uint32_t count, std::vector<uint8_t>& out) const;
};

/// The header of a TIFF at the stream's position: byte order and the first
/// directory offset. False when it is neither "II" nor "MM" or too short.
bool ReadTiffHeader(TStream& stream, TTiffSource& source, uint32_t& first_offset);

/// The entry count stored at a directory's offset (0 when unreadable).
int DirectoryEntryCount(const TTiffSource& source, int64_t at);

/// Walks the directory chain from first_offset and keeps directory `wanted`.
/// The walk ends at a next offset of 0, one already visited, the page limit, one below the
/// header or beyond the data, an entry count of 0, or a directory cut by the
/// end of the stream. Returns the number of directories walked.
int WalkDirectories(const TTiffSource& source, uint32_t first_offset, int wanted, TDirectory* found,
                    bool& found_it);

}  // namespace tessaly::tiff
