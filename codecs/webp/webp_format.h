// Tessaly: the few facts of the WebP container the codec needs itself.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessaly::webp_format {

constexpr int kRiffChunkHeader = 8;   // 00h "RIFF", 04h size of what follows
constexpr int kRiffHeaderSize = 12;   // 08h "WEBP"
constexpr int64_t kMaxSide = 16383;   // a frame's width and height are 14-bit
// Measured on constant images: lossy data never codes much more than 600
// pixels per byte, lossless data about 24000; the bounds leave room above.
constexpr int64_t kMaxLossyPixelsPerByte = 4096;
constexpr int64_t kMaxLosslessPixelsPerByte = 65536;

inline bool IsRiffWebp(const uint8_t* head) {
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

inline uint32_t RiffSize(const uint8_t* head) {
  return static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
         static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
}

}  // namespace tessaly::webp_format
