// Tessaly: choosing which frames the size limit encodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessaly {

/// The frames the size limit tries for a photo of w x h, in order: each
/// 19/20 of the one before on both sides (halves to the even neighbour),
/// until neither side changes any more.
std::vector<std::pair<int, int>> SizeLimitFrames(int w, int h);

/// Finds the first of the frames whose encoding is under the limit, asking
/// for as few encodings as it can. The plain search encodes the frames in
/// order until one is under. The predicted search takes the encoded size to
/// shrink as the frame shrinks: it guesses the frame from the bytes per pixel
/// of the encodings seen so far, and ends when it holds a frame under the
/// limit whose predecessor is over it (or that is the first frame), which is
/// the frame the plain search ends at whenever sizes do shrink with frames.
class TSizeLimitSearch {
 public:
  TSizeLimitSearch(std::vector<std::pair<int, int>> frames, bool predicted);
  /// The frame to encode next, or -1 when the search is over.
  int Next();
  /// The encoding of frame `index` took `bytes`; true when that is under
  /// `limit_kb` kilobytes (whole kilobytes rounded up, as the run reports).
  bool Record(int index, int64_t bytes, int64_t limit_kb);
  /// The first frame under the limit, or -1 when none is.
  int Found() const { return under_ < static_cast<int>(frames_.size()) ? under_ : -1; }
  const std::pair<int, int>& Frame(int index) const { return frames_[static_cast<size_t>(index)]; }
  /// Encodings asked for so far.
  int Tries() const { return tries_; }

 private:
  int Predict(int64_t goal_bytes) const;

  std::vector<std::pair<int, int>> frames_;
  bool predicted_;
  int over_ = -1;   // the last frame known to be over the limit
  int under_;       // the first frame known to be under it (frames_.size(): none)
  int tries_ = 0;
  int64_t limit_kb_ = 0;
  struct TSample {
    double Pixels, Bytes;
  };
  std::vector<TSample> samples_;  // every encoding seen, as pixels and bytes
};

/// True (the default) when the batch's size limit uses the predicted
/// search; false gives the plain one (to compare the two).
bool SizeLimitPredicted();
void SetSizeLimitPredicted(bool on);

}  // namespace tessaly
