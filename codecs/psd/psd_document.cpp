// Tessaly: the PSD header, colour mode data, image resources and the
// sections skipped on the way to the merged image.
#include "codecs/psd/psd_document.h"

#include <cstring>

namespace tessaly::psd {

namespace {

// Both Resolution calls read within the first 14 bytes of the resource, so a block of this size
// covers the horizontal and vertical values.
constexpr int kResolutionBytes = 16;
constexpr int kResourceHeader = 4 + 2;  // "8BIM", id; then the name and a 4-byte size

// 16.16 fixed point; pixels per centimetre when the unit field says 2.
double Resolution(const uint8_t* p) {
  // The value is 16.16 fixed point: a stored 0x00480000 gives 72.0.
  const double value = Be32(p) / 65536.0;
  // Unit 2 values are per centimetre and are turned into per inch, so 28.35 becomes about 72.0.
  return Be16(p + 4) == 2 ? value * 2.54 : value;
}

void ReadResources(const std::vector<uint8_t>& block, TDocument& doc) {
  size_t at = 0;
  // A resource needs at least the signature, the id, a padded name of two bytes and the four-byte
  // size; a shorter tail ends the scan without an error.
  while (at + kResourceHeader + 2 + 4 <= block.size()) {
    // The first block without the signature ends the scan, and values taken from earlier blocks
    // stay set.
    if (std::memcmp(block.data() + at, "8BIM", 4) != 0) break;
    const uint16_t id = Be16(block.data() + at + 4);
    at += kResourceHeader;
    const size_t name = block[at];
    // Examples: an empty name (length 0) advances 2 bytes, and a three-character name advances (3
    // + 2) & ~1 = 4 bytes.
    at += (name + 2) & ~size_t{1};  // length byte and name, padded to even
    if (at + 4 > block.size()) break;
    const size_t size = Be32(block.data() + at);
    at += 4;
    // Written as a subtraction so that at + size cannot wrap; the check above keeps at within the
    // block.
    if (size > block.size() - at) break;
    const uint8_t* data = block.data() + at;
    if (id == kResolutionInfo && size >= kResolutionBytes) {
      doc.DpiX = Resolution(data);
      doc.DpiY = Resolution(data + 8);
    } else if (id == kIccProfile && size > 0) {
      doc.Icc.assign(data, data + size);
    } else if (id == kTransparencyIndex && size >= 2) {
      doc.TransparentIndex = Be16(data);
    }
    // Data is padded to even, so a size of 5 advances 6. A later block with the same id overwrites
    // the earlier value.
    at += (size + 1) & ~size_t{1};
  }
}

bool ReadLength(TStream& stream, int bytes, int64_t& length) {
  uint8_t b[8] = {};
  if (!stream.ReadExact(b, bytes)) return false;
  // Eight-byte lengths are built from two big-endian halves, so one with the top bit set turns
  // negative and is rejected below.
  length = bytes == 4 ? Be32(b) : static_cast<int64_t>(static_cast<uint64_t>(Be32(b)) << 32 | Be32(b + 4));
  return length >= 0;
}

// A section's length, checked against what the stream still holds.
bool SectionLength(TStream& stream, int bytes, int64_t& length) {
  // Since no accepted length exceeds what remains, the skips and the resource buffer below stay
  // within the stream's remaining bytes.
  return ReadLength(stream, bytes, length) && length <= stream.Remaining();
}

// Used only in failure messages; a mode without a name shows its number.
std::string ModeName(int mode) {
  switch (mode) {
    case kMultichannel: return "multichannel";
    case kLab: return "Lab";
    case kBitmap: return "bitmap";
    case kGrayscale: return "grey";
    case kDuotone: return "duotone";
    case kIndexed: return "indexed";
    case kRgb: return "RGB";
    case kCmyk: return "CMYK";
    default: return "colour mode " + std::to_string(mode);
  }
}

}  // namespace

bool ReadDocument(TStream& stream, TDocument& doc, std::string& reason) {
  uint8_t h[kHeaderSize] = {};
  const int64_t got = stream.Read(h, kHeaderSize);
  // The signature is tested before the length, so a short stream without "8BPS" is reported as not
  // PSD rather than as truncated.
  if (got < 4 || std::memcmp(h + kSignatureAt, "8BPS", 4) != 0) {
    reason = "not a PSD file";
    return false;
  }
  if (got < kHeaderSize) {
    reason = "truncated PSD header";
    return false;
  }
  doc.Version = Be16(h + kVersionAt);
  doc.Channels = Be16(h + kChannelsAt);
  doc.Height = Be32(h + kHeightAt);
  doc.Width = Be32(h + kWidthAt);
  doc.Depth = Be16(h + kDepthAt);
  const int mode = Be16(h + kModeAt);
  doc.Mode = static_cast<TColorMode>(mode);
  if (doc.Version != 1 && doc.Version != 2) {
    reason = "PSD version " + std::to_string(doc.Version) + " unknown";
    return false;
  }
  // The version 2 form allows sides ten times as long.
  const uint32_t max_side = doc.Version == 1 ? kMaxSide : kMaxLargeSide;
  if (doc.Width == 0 || doc.Height == 0 || doc.Width > max_side || doc.Height > max_side) {
    reason = "image size " + std::to_string(doc.Width) + " x " + std::to_string(doc.Height) + " impossible";
    return false;
  }
  if (doc.Channels < 1 || doc.Channels > kMaxChannels) {
    reason = std::to_string(doc.Channels) + " channels impossible";
    return false;
  }
  // Multichannel, Lab and unknown modes fall to the default and are rejected.
  switch (mode) {
    case kBitmap: doc.ColorChannels = 1; break;
    case kGrayscale:
    case kDuotone:
    case kIndexed: doc.ColorChannels = 1; break;
    case kRgb: doc.ColorChannels = 3; break;
    case kCmyk: doc.ColorChannels = 4; break;
    default:
      reason = ModeName(mode) + " documents not supported";
      return false;
  }
  // Bitmap must be 1-bit and indexed 8-bit, and the other modes allow 8 or 16, so a 32-bit
  // document of any mode is rejected.
  const bool depth_ok = mode == kBitmap ? doc.Depth == 1
                        : mode == kIndexed ? doc.Depth == 8
                                           : doc.Depth == 8 || doc.Depth == 16;
  if (!depth_ok) {
    reason = std::to_string(doc.Depth) + "-bit " + ModeName(mode) + " documents not supported";
    return false;
  }
  if (doc.Channels < doc.ColorChannels) {
    reason = std::to_string(doc.Channels) + " channels too few for the colour mode";
    return false;
  }
  // Only the first channel after the colour channels is read, as alpha; bitmap documents never get
  // alpha, however many channels they have.
  doc.HasAlpha = doc.Channels > doc.ColorChannels && mode != kBitmap;

  int64_t length = 0;
  if (!SectionLength(stream, 4, length)) {
    reason = "truncated colour mode data";
    return false;
  }
  if (mode == kIndexed) {
    if (length < kPaletteBytes) {
      reason = "indexed document without a colour table";
      return false;
    }
    uint8_t table[kPaletteBytes];
    if (!stream.ReadExact(table, kPaletteBytes)) {
      reason = "truncated colour table";
      return false;
    }
    doc.Palette.resize(256);
    // The table is planar, with all reds, then all greens, then all blues; TRGB keeps blue, green,
    // red, so entry i takes its red from table[i].
    for (int i = 0; i < 256; ++i) doc.Palette[i] = TRGB{table[512 + i], table[256 + i], table[i]};
    length -= kPaletteBytes;
  }
  // Skips whatever colour mode data is left after the table, or all of it for the other modes.
  stream.Seek(length, TSeekOrigin::soCurrent);

  if (!SectionLength(stream, 4, length)) {
    reason = "truncated image resources";
    return false;
  }
  std::vector<uint8_t> resources(static_cast<size_t>(length));
  if (!stream.ReadExact(resources.data(), length)) {
    reason = "truncated image resources";
    return false;
  }
  ReadResources(resources, doc);

  // Version 2 stores this length in eight bytes. The layer section is skipped whole, because only
  // the merged image is read.
  if (!SectionLength(stream, doc.Version == 1 ? 4 : 8, length)) {
    reason = "truncated layer section";
    return false;
  }
  stream.Seek(length, TSeekOrigin::soCurrent);

  uint8_t c[2];
  if (!stream.ReadExact(c, 2)) {
    reason = "no merged image";
    return false;
  }
  const int compression = Be16(c);
  // ZIP is checked first so that it gets its own message instead of "unknown".
  if (compression == kZip || compression == kZipPredicted) {
    reason = "ZIP-compressed merged image not supported";
    return false;
  }
  if (compression != kRaw && compression != kPackBits) {
    reason = "compression " + std::to_string(compression) + " unknown";
    return false;
  }
  doc.Compression = static_cast<TCompression>(compression);
  // For PackBits data, the row-count table begins here.
  doc.DataStart = stream.Position();
  return true;
}

}  // namespace tessaly::psd
