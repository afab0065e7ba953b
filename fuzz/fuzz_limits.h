// Tessaly fuzzing: the lower limits the whole-pipeline targets run under, so
// that one input is never a multi-second job however large its header says
// the image is. Single-reader targets keep the defaults: those are what a
// real run meets.
#pragma once

#include "io/image_limits.h"

namespace tessaly {

/// Held for one input; the test suite replays the targets among other tests,
/// so the limits must end with the input.
inline TImageLimits FuzzLimits() {
  TImageLimits l;
  l.MaxPixels = int64_t{1} << 22;
  l.MaxAllocationBytes = int64_t{64} << 20;
  l.MaxFrames = 64;
  l.MaxPages = 64;
  return l;
}

}  // namespace tessaly
