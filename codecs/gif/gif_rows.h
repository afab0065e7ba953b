// Tessaly: the order in which a GIF frame's rows are stored.
#pragma once

#include <cstdint>

namespace tessaly::gif {

/// Walks the rows of a frame in stored order: top to bottom, or the four
/// interlaced passes (every 8th row from 0, every 8th from 4, every 4th from
/// 2, every 2nd from 1). A pass without rows, as in frames of fewer than 5
/// rows, is skipped.
class TRowOrder {
 public:
  TRowOrder(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {
    if (height_ <= 0) done_ = true;
  }
  bool Done() const { return done_; }
  int32_t Row() const { return row_; }
  void Next() {
    if (done_) return;
    if (!interlaced_) {
      if (++row_ >= height_) done_ = true;
      return;
    }
    row_ += kStep[pass_];
    while (row_ >= height_) {
      if (++pass_ == 4) {
        done_ = true;
        return;
      }
      row_ = kStart[pass_];
    }
  }

 private:
  static constexpr int32_t kStart[4] = {0, 4, 2, 1};
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  int32_t height_;
  bool interlaced_;
  int32_t row_ = 0;
  int pass_ = 0;
  bool done_ = false;
};

}  // namespace tessaly::gif
