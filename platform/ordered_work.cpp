// Tessaly: numbered pieces of work made on two threads and taken in order.
#include "platform/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/worker_pool.h"

namespace tessaly {

struct TPiecesInOrder::TState {
  std::mutex mutex;
  std::condition_variable changed;
  int pieces = 0;
  int slots = 1;
  int claimed = 0;         // pieces handed to a maker
  int used = 0;            // the piece the caller has or takes next
  bool taken = false;      // the caller holds piece `used`
  bool stop = false;       // nothing more is made or taken
  std::vector<char> made;  // per slot: its piece is made and not yet taken
  std::exception_ptr helper_error;
  TMake make;
  std::shared_ptr<TPoolTask> helper;

  // Pieces in flight are used .. used + slots - 1, one to a slot.
  bool CanClaim() const { return claimed < pieces && claimed < used + slots; }

  void Help() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stop || claimed >= pieces || CanClaim(); });
      if (stop || claimed >= pieces) return;
      const int piece = claimed++;
      lock.unlock();
      try {
        make(piece, piece % slots, 1);
      } catch (...) {
        lock.lock();
        helper_error = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      lock.lock();
      made[static_cast<size_t>(piece % slots)] = 1;
      changed.notify_all();
    }
  }
};

TPiecesInOrder::TPiecesInOrder(int pieces, int slots, bool helper, TMake make) : state_(std::make_shared<TState>()) {
  TState& s = *state_;
  s.pieces = std::max(pieces, 0);
  s.slots = std::max(slots, 1);
  s.made.assign(static_cast<size_t>(s.slots), 0);
  s.make = std::move(make);
  if (helper && s.pieces > 1 && s.slots > 1) s.helper = TWorkerPool::Shared().Submit([st = state_] { st->Help(); });
}

TPiecesInOrder::~TPiecesInOrder() { Stop(); }

void TPiecesInOrder::Stop() {
  TState& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
  }
  s.changed.notify_all();
  if (s.helper != nullptr) {
    if (!s.helper->Cancel()) s.helper->Wait();  // Help() keeps its own errors
    s.helper.reset();
  }
}

int TPiecesInOrder::Next() {
  TState& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.taken) {
    s.taken = false;
    ++s.used;
    s.changed.notify_all();  // a slot is free
  }
  for (;;) {
    if (s.helper_error) std::rethrow_exception(std::exchange(s.helper_error, nullptr));
    if (s.stop || s.used >= s.pieces) return -1;
    const int slot = s.used % s.slots;
    if (s.made[static_cast<size_t>(slot)]) {
      s.made[static_cast<size_t>(slot)] = 0;
      s.taken = true;
      return slot;
    }
    if (s.CanClaim()) {
      const int piece = s.claimed++;
      lock.unlock();
      try {
        s.make(piece, piece % s.slots, 0);
      } catch (...) {
        lock.lock();
        s.stop = true;  // the piece will never be made
        throw;
      }
      lock.lock();
      s.made[static_cast<size_t>(piece % s.slots)] = 1;
    } else {
      s.changed.wait(lock);  // the helper is making the next piece
    }
  }
}

void MakeAndUseInOrder(int pieces, int slots, bool helper, const TPiecesInOrder::TMake& make,
                       const std::function<bool(int piece, int slot)>& use) {
  TPiecesInOrder in_order(pieces, slots, helper, make);
  for (int piece = 0;; ++piece) {
    const int slot = in_order.Next();
    if (slot < 0 || !use(piece, slot)) break;
  }
  in_order.Stop();
}

}  // namespace tessaly
