// Tessaly: the JPEG 2000 image-size header, read by us before the library
// sees the file, so that a header claiming more than the file can hold is
// refused before anything is allocated. Private to this folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace tessaly::jp2 {

constexpr uint32_t kMaxComponents = 16;
constexpr uint64_t kMaxTiles = 4096;
/// A tile needs at least its tile-part header (12 bytes) and a data marker.
constexpr int64_t kMinBytesPerTile = 14;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
/// Samples any file may claim, and samples per byte of a larger one. Blank
/// areas code to almost nothing (a white 2480 x 3508 page takes 186 bytes,
/// a flat 4000 x 3000 colour photo 272), so the allowance is wide; what it
/// stops is a few bytes claiming hundreds of megabytes of samples.
constexpr uint64_t kFreeSamples = uint64_t{1} << 26;
constexpr uint64_t kSamplesPerByte = 4096;

/// The fields of the image-size (SIZ) marker segment that size the work.
struct TSizeHeader {
  uint32_t width = 0, height = 0;
  uint32_t components = 0;
  uint64_t tiles = 0;
  uint64_t samples = 0;  // over every component, each at its own size
};

/// Finds the code stream (inside the JP2 boxes when jp2_box) from the
/// stream's position and reads its image-size segment. The position is
/// restored. False with a short reason when the header is damaged or claims
/// more than `length` bytes can hold.
bool CheckSizeHeader(TStream& stream, int64_t length, bool jp2_box, TSizeHeader& header, std::string& reason);

}  // namespace tessaly::jp2
