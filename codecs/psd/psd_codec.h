// Tessaly: the Photoshop document reader (the merged image only).
#pragma once

#include "io/codec_record.h"

namespace tessaly {

/// Reads the merged image of the PSD (or large-document PSB) at the
/// stream's position: bitmap, grey, indexed, RGB, CMYK and duotone (as
/// grey) documents of 1, 8 or 16 bits, raw or PackBits. The first channel
/// past the colour channels becomes the bitmap's alpha channel. CMYK turns
/// into RGB (through the document's profile when it has one). 16-bit
/// documents give 16-bit grey or RGB with NativePixelFormat, else 8 bits.
/// Damaged files set Aborted with a reason.
void LoadPsdCodec(TLoadArgs& args);

}  // namespace tessaly
