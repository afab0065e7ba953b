// Tessaly: the directory of an icon or cursor file, shared by the reader,
// the content tests and the writer of this folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace tessaly::ico {

/// One directory entry as stored.
struct TEntry {
  uint8_t Width = 0;    // 0 means 256
  uint8_t Height = 0;   // 0 means 256
  uint8_t Colors = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;    // cursor: hot spot x
  uint16_t BitCount = 0;  // cursor: hot spot y
  uint32_t Size = 0;
  uint32_t Offset = 0;
};

/// The header and every entry, read from the stream's position.
struct TDirectory {
  uint16_t Reserved = 0;
  uint16_t Type = 0;
  uint16_t Count = 0;
  std::vector<TEntry> Entries;
};

/// Reads the 6-byte header only; false when the stream is shorter.
bool ReadHeader(TStream& stream, TDirectory& directory);
/// Reads the entries after a header; false when the stream does not hold
/// them all (nothing is allocated beyond what the stream holds).
bool ReadEntries(TStream& stream, TDirectory& directory);

/// Bits per pixel that a colour count needs (2 -> 1, 16 -> 4, 255 -> 8);
/// 0 for a count of 0.
int BitsForColors(int colors);

/// The content test of both kinds: type 1 for icons, 2 for cursors.
bool TestIconStream(TStream& stream, uint16_t type);

/// The entry an image index picks. Icons list the entries under 256 pixels
/// first (in file order) and those with a side of 256 after them, so that
/// index 0 passes over a leading 256-pixel entry yet every entry stays
/// reachable; cursors take the entries in file order. -1 when none.
int PickEntry(const TDirectory& directory, int index, bool icon);

}  // namespace tessaly::ico
