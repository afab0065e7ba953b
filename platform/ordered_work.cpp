// Tessaly: numbered pieces of work made on two threads and used in order.
#include "platform/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/worker_pool.h"

namespace tessaly {

namespace {

struct TOrderedState {
  std::mutex mutex;
  std::condition_variable changed;
  int pieces = 0;
  int slots = 1;
  int claimed = 0;         // pieces handed to a maker
  int used = 0;            // pieces used, in order
  bool stop = false;       // nothing more is made or used
  std::vector<char> made;  // per slot: its piece is made and waits to be used
  std::exception_ptr helper_error;

  // A piece may be claimed while there is one and its slot is free.
  bool CanClaim() const { return claimed < pieces && claimed < used + slots; }
};

// Ends the helper however the caller leaves: it stops taking pieces, and a
// piece it is making is finished before the state it writes to goes away.
class THelperEnd {
 public:
  THelperEnd(TOrderedState& state, std::shared_ptr<TPoolTask> task) : state_(state), task_(std::move(task)) {}
  ~THelperEnd() { Finish(); }
  THelperEnd(const THelperEnd&) = delete;
  THelperEnd& operator=(const THelperEnd&) = delete;

  void Finish() {
    if (task_ == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      state_.stop = true;
    }
    state_.changed.notify_all();
    if (!task_->Cancel()) task_->Wait();  // the helper keeps its own errors
    task_.reset();
  }

 private:
  TOrderedState& state_;
  std::shared_ptr<TPoolTask> task_;
};

}  // namespace

void MakeAndUseInOrder(int pieces, int slots, bool helper, const std::function<void(int piece, int slot, int thread)>& make,
                       const std::function<bool(int piece, int slot)>& use) {
  if (pieces <= 0) return;
  TOrderedState s;
  s.pieces = pieces;
  s.slots = std::max(slots, 1);
  s.made.assign(static_cast<size_t>(s.slots), 0);

  auto help = [&s, &make] {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
      s.changed.wait(lock, [&s] { return s.stop || s.claimed >= s.pieces || s.CanClaim(); });
      if (s.stop || s.claimed >= s.pieces) return;
      const int piece = s.claimed++;
      lock.unlock();
      try {
        make(piece, piece % s.slots, 1);
      } catch (...) {
        lock.lock();
        s.helper_error = std::current_exception();
        s.stop = true;
        s.changed.notify_all();
        return;
      }
      lock.lock();
      s.made[static_cast<size_t>(piece % s.slots)] = 1;
      s.changed.notify_all();
    }
  };
  THelperEnd end(s, helper && pieces > 1 && s.slots > 1 ? TWorkerPool::Shared().Submit(help) : nullptr);

  std::unique_lock<std::mutex> lock(s.mutex);
  while (s.used < s.pieces && !s.stop) {
    // Pieces in flight are used .. used + slots - 1, one to a slot, so a
    // made piece in the slot of `used` is that piece.
    const int slot = s.used % s.slots;
    if (s.made[static_cast<size_t>(slot)]) {
      s.made[static_cast<size_t>(slot)] = 0;
      const int piece = s.used;
      lock.unlock();
      const bool go_on = use(piece, slot);
      lock.lock();
      ++s.used;
      if (!go_on) s.stop = true;
      s.changed.notify_all();
    } else if (s.CanClaim()) {
      const int piece = s.claimed++;
      lock.unlock();
      make(piece, piece % s.slots, 0);
      lock.lock();
      s.made[static_cast<size_t>(piece % s.slots)] = 1;
    } else {
      s.changed.wait(lock);  // the helper is making the next piece
    }
  }
  lock.unlock();
  end.Finish();
  if (s.helper_error) std::rethrow_exception(s.helper_error);
}

}  // namespace tessaly
