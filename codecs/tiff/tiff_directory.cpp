// Tessaly: reading TIFF directories and their values.
#include "codecs/tiff/tiff_directory.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "io/image_limits.h"

namespace tessaly::tiff {

// Offsets are relative to base; the test compares count with size - offset so that a huge offset
// plus count cannot overflow, and negative values are refused.
bool TTiffSource::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (offset < 0 || count < 0 || offset > size || count > size - offset) return false;
  stream->SetPosition(base + offset);
  return stream->ReadExact(buffer, count);
}

bool TDirectory::Read(const TTiffSource& from, int64_t at, uint32_t& next_offset) {
  source = from;
  offset = at;
  entries.clear();
  next_offset = 0;
  uint8_t count_bytes[2];
  if (!source.ReadAt(at, count_bytes, 2)) return false;
  const uint16_t count = source.U16(count_bytes);
  // An empty directory or one with more entries than the image limits allow counts as unreadable.
  if (count == 0 || count > CurrentImageLimits().MaxEntries) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(count) * kEntrySize + 4);
  const int64_t entry_bytes = static_cast<int64_t>(count) * kEntrySize;
  if (!source.ReadAt(at + 2, raw.data(), entry_bytes)) return false;
  entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + i * kEntrySize;
    entries[i].tag = source.U16(p);
    entries[i].type = source.U16(p + 2);
    entries[i].count = source.U32(p + 4);
    // The value field is kept as its raw four bytes and read with the file's byte order only when
    // a value is asked for.
    std::memcpy(entries[i].value, p + 8, 4);
  }
  uint8_t next[4];
  // If the next-directory offset cannot be read it stays 0, ending the chain, while the directory
  // itself still counts as read.
  if (source.ReadAt(at + 2 + entry_bytes, next, 4)) next_offset = source.U32(next);
  return true;
}

// The first entry with the tag wins; later duplicates are never seen.
const TEntry* TDirectory::Find(uint16_t tag) const {
  for (const TEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

int64_t TDirectory::DataOffset(const TEntry& entry) const {
  const int size = TypeSize(entry.type);
  if (size == 0) return -1;
  // Values that fit in the four bytes of the entry are stored inline and have no offset: two
  // SHORTs make 4 bytes and are inline, three make 6 and are not. The product is widened so a huge
  // count cannot overflow.
  if (static_cast<uint64_t>(entry.count) * static_cast<uint64_t>(size) <= 4) return -1;
  return source.U32(entry.value);
}

uint32_t TDirectory::AvailableCount(const TEntry& entry) const {
  const int size = TypeSize(entry.type);
  if (size == 0) return 0;
  const int64_t at = DataOffset(entry);
  if (at < 0) return entry.count;
  if (at >= source.size) return 0;
  // Counts are cut to what fits before the end of the file: 10 bytes left after the offset hold 2
  // LONGs, whatever the entry claims.
  const int64_t fit = (source.size - at) / size;
  return static_cast<uint32_t>(std::min<int64_t>(fit, entry.count));
}

bool TDirectory::ReadValues(const TEntry& entry, uint32_t first, uint32_t count, std::vector<uint8_t>& out) const {
  const int size = TypeSize(entry.type);
  if (size == 0 || count == 0) return false;
  const int64_t bytes = static_cast<int64_t>(count) * size;
  const int64_t at = DataOffset(entry);
  if (at < 0) {
    const int64_t start = static_cast<int64_t>(first) * size;
    // Inline values can only be read inside the four-byte field; a start past it fails.
    if (start + bytes > 4) return false;
    out.assign(entry.value + start, entry.value + start + bytes);
    return true;
  }
  // A range that reaches past the values the file holds fails instead of being read short.
  if (first + static_cast<uint64_t>(count) > AvailableCount(entry)) return false;
  out.resize(static_cast<size_t>(bytes));
  return source.ReadAt(at + static_cast<int64_t>(first) * size, out.data(), bytes);
}

namespace {

// Signed types are sign-extended; rationals, floats and unknown types give 0.
int64_t ValueOf(const TTiffSource& s, uint16_t type, const uint8_t* p) {
  switch (type) {
    case kByte: case kUndefined: return p[0];
    case kSByte: return static_cast<int8_t>(p[0]);
    case kShort: return s.U16(p);
    case kSShort: return static_cast<int16_t>(s.U16(p));
    case kLong: return s.U32(p);
    case kSLong: return static_cast<int32_t>(s.U32(p));
    default: return 0;
  }
}

bool IsIntegerType(uint16_t type) {
  return type == kByte || type == kShort || type == kLong || type == kSByte || type == kSShort || type == kSLong ||
         type == kUndefined;
}

}  // namespace

int64_t TDirectory::Integer(uint16_t tag, int64_t fallback) const { return IntegerAt(tag, 0, fallback); }

int64_t TDirectory::IntegerAt(uint16_t tag, uint32_t i, int64_t fallback) const {
  const TEntry* e = Find(tag);
  // The fallback comes back for a missing tag, a non-integer type, an index past the count, or a
  // value the file does not hold.
  if (e == nullptr || !IsIntegerType(e->type) || i >= e->count) return fallback;
  std::vector<uint8_t> bytes;
  if (!ReadValues(*e, i, 1, bytes)) return fallback;
  return ValueOf(source, e->type, bytes.data());
}

std::vector<uint32_t> TDirectory::Integers(uint16_t tag) const {
  std::vector<uint32_t> values;
  const TEntry* e = Find(tag);
  if (e == nullptr || !IsIntegerType(e->type)) return values;
  const uint32_t n = AvailableCount(*e);
  std::vector<uint8_t> bytes;
  if (!ReadValues(*e, 0, n, bytes)) return values;
  const int size = TypeSize(e->type);
  values.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    values[i] = static_cast<uint32_t>(ValueOf(source, e->type, bytes.data() + static_cast<size_t>(i) * size));
  return values;
}

double TDirectory::RationalAt(uint16_t tag, uint32_t i, double fallback) const {
  const TEntry* e = Find(tag);
  if (e == nullptr || i >= e->count) return fallback;
  std::vector<uint8_t> bytes;
  if (e->type == kRational || e->type == kSRational) {
    if (!ReadValues(*e, i, 1, bytes)) return fallback;
    double num, den;
    if (e->type == kRational) {
      num = source.U32(bytes.data());
      den = source.U32(bytes.data() + 4);
    } else {
      num = static_cast<int32_t>(source.U32(bytes.data()));
      den = static_cast<int32_t>(source.U32(bytes.data() + 4));
    }
    // A zero denominator counts as 1, so 72/0 reads as 72.
    return num / (den == 0 ? 1 : den);
  }
  // Some writers store resolutions as plain integers.
  if (IsIntegerType(e->type)) return static_cast<double>(IntegerAt(tag, i, static_cast<int64_t>(fallback)));
  return fallback;
}

std::string TDirectory::Text(uint16_t tag) const {
  const TEntry* e = Find(tag);
  if (e == nullptr || TypeSize(e->type) != 1) return {};
  std::vector<uint8_t> bytes = Bytes(tag);
  // Text stops at the first NUL; with none the whole value is kept.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::vector<uint8_t> TDirectory::Bytes(uint16_t tag) const {
  std::vector<uint8_t> bytes;
  const TEntry* e = Find(tag);
  // Values of any known type come back as the file's raw bytes, unswapped, cut to what the file
  // holds; a failed read gives an empty vector.
  if (e == nullptr || TypeSize(e->type) == 0) return bytes;
  const uint32_t n = AvailableCount(*e);
  if (n == 0) return bytes;
  // Read as bytes of the whole value.
  const int size = TypeSize(e->type);
  const int64_t total = static_cast<int64_t>(n) * size;
  const int64_t at = DataOffset(*e);
  if (at < 0) {
    bytes.assign(e->value, e->value + total);
    return bytes;
  }
  bytes.resize(static_cast<size_t>(total));
  if (!source.ReadAt(at, bytes.data(), total)) bytes.clear();
  return bytes;
}

bool ReadTiffHeader(TStream& stream, TTiffSource& source, uint32_t& first_offset) {
  source.stream = &stream;
  // Every later offset counts from the stream's current position, and size is what lies after it,
  // never negative.
  source.base = stream.Position();
  source.size = std::max<int64_t>(0, stream.Size() - source.base);
  uint8_t header[kHeaderSize];
  if (!stream.ReadExact(header, kHeaderSize)) return false;
  // Only the byte-order mark is checked here; the first directory offset is read with that order.
  if (header[0] == 'I' && header[1] == 'I') {
    source.big_endian = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    source.big_endian = true;
  } else {
    return false;
  }
  first_offset = source.U32(header + 4);
  return true;
}

int DirectoryEntryCount(const TTiffSource& source, int64_t at) {
  uint8_t count_bytes[2];
  // An unreadable count gives 0.
  return source.ReadAt(at, count_bytes, 2) ? source.U16(count_bytes) : 0;
}

// Counts the directories in the chain and copies the one at zero-based position wanted into found
// when found is given.
int WalkDirectories(const TTiffSource& source, uint32_t first_offset, int wanted, TDirectory* found,
                    bool& found_it) {
  found_it = false;
  int walked = 0;
  std::set<uint32_t> visited;  // a chain that comes back to a directory ends there
  uint32_t at = first_offset;
  TDirectory dir;
  // One past the page limit is enough for the reader to refuse the file.
  const int64_t most = CurrentImageLimits().MaxPages + 1;
  // The walk stops at an offset inside the header or past the end, at one past the page limit, or
  // at a directory already seen; the visited test comes last so it records only offsets that
  // passed the others.
  while (at >= kHeaderSize && at < source.size && walked < most && visited.insert(at).second) {
    uint32_t next = 0;
    // A directory that cannot be read ends the chain without being counted.
    if (!dir.Read(source, at, next)) break;
    if (walked == wanted && found != nullptr) {
      *found = dir;
      found_it = true;
    }
    ++walked;
    at = next;
  }
  return walked;
}

}  // namespace tessaly::tiff
