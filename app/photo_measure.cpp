// Tessaly: learning the width and height of photos being added to the list.
#include "app/photo_measure.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <memory>

#include "io/codec_progress.h"
#include "io/file_types.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "platform/system_info.h"
#include "platform/worker_pool.h"

namespace tessaly {

namespace {

enum : int { kPending = 0, kClaimed = 1, kDone = 2 };

struct TProbe {
  std::atomic<int> State{kPending};
  bool Sized = false;  // the load would get as far as sizing the bitmap
  int32_t Width = 0, Height = 0;
  std::exception_ptr Error;
};

// What a load by name would leave as the bitmap's size, through the codec's
// exact probe, on an I/O object of its own (so any thread may run it).
void RunProbe(const std::string& name, bool upright, TProbe& probe) {
  try {
    TImageIO io;
    io.IOParams.SetAutoOrientation(upright);
    probe.Sized = io.MeasureFile(name, probe.Width, probe.Height);
  } catch (...) {
    probe.Error = std::current_exception();
  }
}

}  // namespace

struct TPhotoMeasurer::TState {
  TState(const std::vector<std::string>& list, bool turn) : names(list), probes(list.size()), upright(turn) {
    holder.IO().IOParams.SetAutoOrientation(upright);
  }

  const std::vector<std::string>& names;
  std::vector<TProbe> probes;
  const bool upright;
  std::vector<size_t> probed;  // indices of the names measured by a probe, in list order
  std::atomic<bool> stop{false};
  std::shared_ptr<TPoolTask> worker;
  TImageHolder holder;        // full loads, in order
  // The size the bitmap of an intake holder that decodes everything in full
  // would have now.
  int32_t width = 0, height = 0;

  bool Claim(TProbe& p) {
    int expected = kPending;
    return p.State.compare_exchange_strong(expected, kClaimed);
  }
  void Finish(TProbe& p) {
    p.State.store(kDone, std::memory_order_release);
    p.State.notify_all();
  }

  // The second core runs ahead along the probed names.
  void WorkAhead() {
    for (size_t index : probed) {
      if (stop.load()) break;
      TProbe& p = probes[index];
      if (!Claim(p)) continue;
      RunProbe(names[index], upright, p);
      Finish(p);
    }
  }
};

TPhotoMeasurer::TPhotoMeasurer(const std::vector<std::string>& names, bool upright)
    : state_(new TState(names, upright)) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (TImageIO::MeasuresWithoutDecoding(names[i])) state_->probed.push_back(i);
  }
  if (state_->probed.size() >= 2 && ProcessorCount() > 1) {
    state_->worker = TWorkerPool::Shared().Submit([s = state_] { s->WorkAhead(); });
  }
}

TPhotoMeasurer::~TPhotoMeasurer() {
  state_->stop.store(true);
  if (state_->worker != nullptr && !state_->worker->Cancel()) state_->worker->Wait();
  delete state_;
}

void TPhotoMeasurer::Measure(size_t index, int32_t& width, int32_t& height) {
  TState& s = *state_;
  const std::string& name = s.names[index];
  if (TImageIO::MeasuresWithoutDecoding(name)) {
    TProbe& p = s.probes[index];
    if (s.Claim(p)) {
      RunProbe(name, s.upright, p);
      s.Finish(p);
    } else {
      int seen = p.State.load(std::memory_order_acquire);
      while (seen != kDone) {
        p.State.wait(seen);
        seen = p.State.load(std::memory_order_acquire);
      }
    }
    if (p.Error) {
      s.stop.store(true);
      std::rethrow_exception(p.Error);
    }
    if (p.Sized) {
      s.width = p.Width;
      s.height = p.Height;
    }
  } else {
    TImBitmap& bitmap = s.holder.Bitmap();
    // The bitmap takes the size the previous photos left, so that a reader
    // that fails without touching it leaves that size, as it would have.
    if (s.width < 1 || s.height < 1) {
      if (!bitmap.IsEmpty()) bitmap.FreeImage();
    } else if (bitmap.Width() != s.width || bitmap.Height() != s.height) {
      bitmap.Allocate(s.width, s.height, bitmap.IsEmpty() ? im24RGB : bitmap.PixelFormat());
    }
    try {
      s.holder.IO().MeasureFile(name, s.width, s.height);
    } catch (...) {
      s.stop.store(true);
      throw;
    }
  }
  width = s.width;
  height = s.height;
}

}  // namespace tessaly
