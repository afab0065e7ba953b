// Tessaly: reading the directory of icons and cursors, and the content tests.
#include "codecs/ico/ico_directory.h"

#include "codecs/ico/ico.h"
#include "codecs/ico/ico_format.h"

namespace tessaly {

namespace ico {

// The header is read little-endian and not checked here; callers test Reserved, Type and Count
// themselves.
bool ReadHeader(TStream& stream, TDirectory& directory) {
  uint8_t header[kHeaderBytes];
  if (!stream.ReadExact(header, kHeaderBytes)) return false;
  directory.Reserved = Get16(header + kHeaderReserved);
  directory.Type = Get16(header + kHeaderType);
  directory.Count = Get16(header + kHeaderCount);
  return true;
}

bool ReadEntries(TStream& stream, TDirectory& directory) {
  directory.Entries.clear();
  // Count is at most 65535, so this is at most 1048560 bytes; testing Remaining first keeps a
  // bogus count from allocating more than the stream holds, e.g. a count of 1000 needs 16000 bytes
  // left.
  const int64_t bytes = int64_t{directory.Count} * kEntryBytes;
  if (stream.Remaining() < bytes) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!stream.ReadExact(raw.data(), bytes)) return false;
  directory.Entries.resize(directory.Count);
  for (int i = 0; i < directory.Count; ++i) {
    const uint8_t* e = raw.data() + static_cast<size_t>(i) * kEntryBytes;
    TEntry& entry = directory.Entries[static_cast<size_t>(i)];
    entry.Width = e[kEntryWidth];
    entry.Height = e[kEntryHeight];
    entry.Colors = e[kEntryColors];
    entry.Reserved = e[kEntryReserved];
    entry.Planes = Get16(e + kEntryPlanes);
    entry.BitCount = Get16(e + kEntryBitCount);
    entry.Size = Get32(e + kEntrySize);
    entry.Offset = Get32(e + kEntryOffset);
  }
  return true;
}

int BitsForColors(int colors) {
  if (colors <= 0) return 0;
  int bits = 1;
  while (bits < 16 && (1 << bits) < colors) ++bits;
  return bits;
}

bool TestIconStream(TStream& stream, uint16_t type) {
  const int64_t start = stream.Position();
  bool ok = false;
  TDirectory d;
  if (stream.Remaining() >= kSmallestFile && ReadHeader(stream, d) && d.Reserved == 0 && d.Type == type &&
      d.Count > 0 && ReadEntries(stream, d)) {
    ok = true;
    for (int i = 0; i < d.Count && ok; ++i) {
      const TEntry& e = d.Entries[static_cast<size_t>(i)];
      // Each entry's data must start after the end of its own directory entry: entry 0 needs an
      // offset of at least 22, entry 1 at least 38. Nothing here checks that the data lies within
      // the stream.
      const int64_t after_entry = kHeaderBytes + int64_t{kEntryBytes} * (i + 1);
      ok = e.Reserved == 0 && e.Size != 0 && e.Offset >= after_entry;
    }
  }
  // The position is restored whether the test passes or fails.
  stream.SetPosition(start);
  return ok;
}

int PickEntry(const TDirectory& directory, int index, bool icon) {
  const int count = static_cast<int>(directory.Entries.size());
  if (index < 0 || index >= count) return -1;
  if (!icon) return index;
  int seen = 0;
  // Pass 0 counts the entries with both sides under 256 and pass 1 those with a side of 0, until
  // index is reached. With entries of 256, 16 and 32 pixels, index 0 picks entry 1, index 1 entry
  // 2 and index 2 entry 0.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const TEntry& e = directory.Entries[static_cast<size_t>(i)];
      const bool full_size = e.Width == 0 || e.Height == 0;
      if (full_size != (pass == 1)) continue;
      if (seen++ == index) return i;
    }
  }
  return -1;
}

}  // namespace ico

bool IsIcoStream(TStream& stream) { return ico::TestIconStream(stream, ico::kTypeIcon); }
bool IsCurStream(TStream& stream) { return ico::TestIconStream(stream, ico::kTypeCursor); }

// Only the header is read; its Count is returned without testing the type or the reserved field.
int CountIcoImages(TStream& stream) {
  const int64_t start = stream.Position();
  ico::TDirectory d;
  const int count = ico::ReadHeader(stream, d) ? d.Count : 0;
  stream.SetPosition(start);
  return count;
}

}  // namespace tessaly
