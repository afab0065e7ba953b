// Tessaly: content tests of the formats that are listed but not decoded,
// and the TIFF probes of detection.
#include "io/foreign_signatures.h"

#include "codecs/tiff/tiff.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tessaly {

namespace {

// Reads up to n bytes from the current position; fewer at the end.
std::vector<uint8_t> Peek(TStream& stream, int64_t n) {
  // The buffer is cut to the count Read returned, and a zero or negative count leaves it empty, so
  // a short stream gives a short vector rather than trailing zero bytes that could match a
  // signature.
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  const int64_t got = stream.Read(bytes.data(), n);
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  return bytes;
}

// False when the bytes stop before offset + length, so a short read never matches; the comparison
// runs over length bytes, so text may hold zero bytes when length counts them.
bool HasAt(const std::vector<uint8_t>& bytes, size_t offset, const char* text, size_t length) {
  return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, text, length) == 0;
}

// Little-endian: the first byte is the lowest, so bytes 01 00 read as 1 and bytes 00 01 read as
// 0x0100.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool IsDicomStream(TStream& stream) {
  // 132 bytes cover the 128-byte preamble and the four signature bytes; a shorter stream fails
  // inside HasAt.
  const std::vector<uint8_t> b = Peek(stream, 132);
  return HasAt(b, 128, "DICM", 4);
}

bool IsWmfStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 18);
  // A full 18-byte header is required before either form is checked.
  if (b.size() < 18) return false;
  if (Le32(b.data()) == 0x9AC6CDD7u) return true;  // placeable metafile key
  const uint16_t type = Le16(b.data());
  const uint16_t header_words = Le16(b.data() + 2);
  const uint16_t version = Le16(b.data() + 4);
  // Example: a header starting 01 00 09 00 00 03 reads as type 1, nine header words and version
  // 0x0300, and passes.
  return (type == 1 || type == 2) && header_words == 9 && (version == 0x0100 || version == 0x0300);
}

bool IsEmfStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 44);
  // Exactly 44 bytes must arrive: the record type is the first 32-bit word and the signature
  // occupies bytes 40 to 43.
  return b.size() == 44 && Le32(b.data()) == 1 && HasAt(b, 40, " EMF", 4);
}

bool IsPsdStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 6);
  return HasAt(b, 0, "8BPS", 4) && b[4] == 0 && (b[5] == 1 || b[5] == 2);
}

bool IsAviStream(TStream& stream) {
  const std::vector<uint8_t> b = Peek(stream, 12);
  return HasAt(b, 0, "RIFF", 4) && HasAt(b, 8, "AVI ", 4);
}

bool IsCameraRawStream(TStream& stream) {
  // Peek moves the stream 16 bytes, so the start is kept to give the TIFF test the same starting
  // point.
  const int64_t start = stream.Position();
  const std::vector<uint8_t> b = Peek(stream, 16);
  if (HasAt(b, 0, "II", 2) && HasAt(b, 6, "HEAPCCDR", 8)) return true;  // heap-structured raw
  if (HasAt(b, 0, "FUJIFILM", 8)) return true;
  if (HasAt(b, 0, "FOVb", 4)) return true;
  if (HasAt(b, 0, "IIRO", 4) || HasAt(b, 0, "IIRS", 4) || HasAt(b, 0, "MMOR", 4)) return true;
  // The literal begins with a zero byte; HasAt compares four bytes by length, so that zero is
  // matched too.
  if (HasAt(b, 0, "\0MRM", 4)) return true;
  if (HasAt(b, 0, "IIU\0", 4)) return true;
  stream.SetPosition(start);
  return IsCameraRawTiffStream(stream);
}

bool IsTiffHeaderStream(TStream& stream) { return IsTiffStream(stream); }

bool IsCameraRawTiffStream(TStream& stream) { return IsCameraRawTiff(stream); }

}  // namespace tessaly
