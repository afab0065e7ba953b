// Tessaly: 24-bit PCX rows are three plane lines (red, green, blue); our
// bitmaps hold blue, green, red pixels. These move bytes between the two.
#pragma once

#include <cstdint>

namespace tessaly {

/// Splits n BGR pixels into red, green and blue plane lines.
void BgrToPcxPlanes(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue);
/// Joins red, green and blue plane lines into n BGR pixels. With stream,
/// the pixels go to memory around the caches (for images larger than the
/// caches, whose rows are not read again soon).
void PcxPlanesToBgr(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr,
                    bool stream = false);

/// The byte loops, the reference for the 64-pixel forms.
void BgrToPcxPlanesPlain(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue);
void PcxPlanesToBgrPlain(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr);
/// 64 pixels at a time with byte permutes; only when PcxHasAvx512().
void BgrToPcxPlanesAvx512(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue);
void PcxPlanesToBgrAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr);
/// The same with streamed stores, fenced before it returns.
void PcxPlanesToBgrStreamAvx512(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n,
                                uint8_t* bgr);

}  // namespace tessaly
