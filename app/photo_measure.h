// Tessaly: learning the width and height of photos being added to the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

/// The size each photo of a selection is recorded with: the size of an
/// intake holder's bitmap right after the photo was loaded into it, one
/// photo after the other in list order, so a photo that does not load keeps
/// the size the previous one left (0 x 0 for the first).
///
/// The full decode that defines it is not needed where the photo's codec
/// has an exact probe (the I/O object's MeasureFile): it tells whether a
/// load would get as far as sizing the bitmap, and that size. Those photos
/// are measured on a second core ahead of the list; the others are loaded
/// in full, in order, into a holder whose bitmap has the size a
/// full-decoding intake would have left.
class TPhotoMeasurer {
 public:
  /// upright: photos are measured as loads that turn them by their
  /// orientation tag would leave them.
  explicit TPhotoMeasurer(const std::vector<std::string>& names, bool upright = false);
  ~TPhotoMeasurer();
  TPhotoMeasurer(const TPhotoMeasurer&) = delete;
  TPhotoMeasurer& operator=(const TPhotoMeasurer&) = delete;

  /// Loads name `index` (called for 0, 1, 2 ... in order) and returns the
  /// recorded size. Raises what the load raises (a file that cannot be
  /// opened), at the photo where a one-by-one intake would have raised it.
  void Measure(size_t index, int32_t& width, int32_t& height);

 private:
  struct TState;
  TState* state_;
};

}  // namespace tessaly
