// Tessaly: numbered pieces of work made on two threads and taken in order.
#pragma once

#include <functional>
#include <memory>

namespace tessaly {

/// Makes pieces 0 .. pieces-1, each into one of `slots` slots (piece %
/// slots), and hands them to the caller in order. With a helper, a worker of
/// the shared pool makes pieces ahead while the caller works on the ones
/// made; the caller never waits for the helper to start, and makes a piece
/// itself when no one has taken it yet. `make` gets the slot and which
/// thread it runs on (0 the caller, 1 the helper), so each thread can keep
/// its own scratch memory. A slot is not made again before the caller has
/// moved past its piece. An exception from `make` on the helper reaches the
/// caller at Next(); the destructor ends the helper before anything `make`
/// uses goes away.
class TPiecesInOrder {
 public:
  using TMake = std::function<void(int piece, int slot, int thread)>;
  TPiecesInOrder(int pieces, int slots, bool helper, TMake make);
  ~TPiecesInOrder();
  TPiecesInOrder(const TPiecesInOrder&) = delete;
  TPiecesInOrder& operator=(const TPiecesInOrder&) = delete;

  /// Frees the slot of the piece taken before and returns the slot of the
  /// next piece once it is made; -1 after the last piece or after Stop().
  int Next();
  /// Nothing more is made; a piece the helper is making is finished first.
  void Stop();

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

/// The pieces handed to `use` on the calling thread, in order; `use`
/// returns false to stop: no piece after it is used. Errors of either
/// thread reach the caller after the helper has ended.
void MakeAndUseInOrder(int pieces, int slots, bool helper, const TPiecesInOrder::TMake& make,
                       const std::function<bool(int piece, int slot)>& use);

}  // namespace tessaly
