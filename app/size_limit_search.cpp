// Tessaly: choosing which frames the size limit encodes.
#include "app/size_limit_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tessaly {

namespace {

std::atomic<bool> g_predicted{true};

// The first probe: a frame of about a sixteenth of the photo's pixels
// (sides of a quarter) is cheap to encode and tells the bytes per pixel.
constexpr double kFirstProbeShare = 1.0 / 16;
// Aim a little under the limit, so the frame found is under it and the
// next probe is the one before it.
constexpr double kAim = 0.97;
// After this many predictions the interval is halved instead.
constexpr int kPredictedTries = 6;

double Pixels(const std::pair<int, int>& frame) { return double(frame.first) * double(frame.second); }

}  // namespace

std::vector<std::pair<int, int>> SizeLimitFrames(int w, int h) {
  std::vector<std::pair<int, int>> frames;
  for (;;) {
    const int next_w = static_cast<int>(std::nearbyint(w * 19.0 / 20.0));
    const int next_h = static_cast<int>(std::nearbyint(h * 19.0 / 20.0));
    if (next_w == w && next_h == h) return frames;
    w = next_w;
    h = next_h;
    frames.emplace_back(w, h);
  }
}

TSizeLimitSearch::TSizeLimitSearch(std::vector<std::pair<int, int>> frames, bool predicted)
    : frames_(std::move(frames)), predicted_(predicted), under_(static_cast<int>(frames_.size())) {}

int TSizeLimitSearch::Predict(int64_t goal_bytes) const {
  // Bytes = a * pixels^b through the two samples nearest the goal (b = 1
  // with one sample), solved for the goal.
  std::vector<TSample> near(samples_);
  const double goal = std::max<double>(1, static_cast<double>(goal_bytes));
  std::sort(near.begin(), near.end(), [goal](const TSample& x, const TSample& y) {
    return std::abs(std::log(x.Bytes / goal)) < std::abs(std::log(y.Bytes / goal));
  });
  double exponent = 1;
  if (near.size() >= 2 && near[0].Pixels != near[1].Pixels && near[0].Bytes != near[1].Bytes) {
    exponent = std::log(near[0].Bytes / near[1].Bytes) / std::log(near[0].Pixels / near[1].Pixels);
    exponent = std::clamp(exponent, 0.3, 1.5);
  }
  const double pixels = near[0].Pixels * std::pow(goal / near[0].Bytes, 1 / exponent);
  int index = 0;
  while (index + 1 < static_cast<int>(frames_.size()) && Pixels(frames_[static_cast<size_t>(index)]) > pixels) ++index;
  return index;
}

int TSizeLimitSearch::Next() {
  if (over_ + 1 >= under_) return -1;
  if (!predicted_) return over_ + 1;
  int index = 0;
  if (samples_.empty()) {
    const double wanted = Pixels(frames_.front()) * kFirstProbeShare;
    while (index + 1 < under_ && Pixels(frames_[static_cast<size_t>(index)]) > wanted) ++index;
  } else if (tries_ >= kPredictedTries) {
    index = over_ + (under_ - over_) / 2;
  } else {
    index = Predict(static_cast<int64_t>(static_cast<double>(limit_kb_) * 1024 * kAim));
  }
  return std::clamp(index, over_ + 1, under_ - 1);
}

bool TSizeLimitSearch::Record(int index, int64_t bytes, int64_t limit_kb) {
  ++tries_;
  limit_kb_ = limit_kb;
  samples_.push_back(TSample{Pixels(frames_[static_cast<size_t>(index)]), std::max<double>(1, double(bytes))});
  const bool under = (bytes + 1023) / 1024 < limit_kb;
  if (under) {
    under_ = std::min(under_, index);
  } else {
    over_ = std::max(over_, index);
  }
  return under;
}

bool SizeLimitPredicted() { return g_predicted.load(); }
void SetSizeLimitPredicted(bool on) { g_predicted.store(on); }

}  // namespace tessaly
