// Tessaly: numbered pieces of work made on two threads and used in order.
#pragma once

#include <functional>

namespace tessaly {

/// Makes pieces 0 .. pieces-1 and hands each to `use` on the calling thread,
/// in order. A piece is made into one of `slots` slots (piece % slots) and
/// the slot is not reused before its piece was used. With a helper, a worker
/// of the shared pool makes pieces too while the caller uses the ones made;
/// the caller never waits for the helper to start, and makes everything
/// itself when no worker is free. `make` gets the slot and which thread it
/// runs on (0 the caller, 1 the helper), so each thread can keep its own
/// scratch memory. `use` returns false to stop: no piece after it is used.
/// Returns once the helper has ended; an exception from `use` or from the
/// caller's `make` passes through after that. `make` must not throw on the
/// helper.
void MakeAndUseInOrder(int pieces, int slots, bool helper, const std::function<void(int piece, int slot, int thread)>& make,
                       const std::function<bool(int piece, int slot)>& use);

}  // namespace tessaly
