// Tessaly: pieces of the GIF codec shared between its files and its tests.
#pragma once

#include <cstdint>

#include "raster/bitmap.h"
#include "raster/quantizer.h"

namespace tessaly {

/// The quantizer's index of every pixel of an im24RGB image, row after row
/// into indices (width x height bytes); an index outside 0..colours-1 is
/// written as 0. A run of one colour asks the quantizer once; with `plain`
/// every pixel asks (the reference the fast path is compared with).
void IndexColourRows(const TImBitmap& source, const TImQuantizer& quantizer, int colours, uint8_t* indices,
                     bool plain);

}  // namespace tessaly
