// Tessaly tests: pieces made on two threads and used in order.
#include "platform/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

// Each slot holds the number of the piece made into it; makers sleep a
// little now and then, so the two threads finish out of order.
struct TRecorder {
  explicit TRecorder(int slots) : slot_piece(static_cast<size_t>(slots), -1) {}
  void Make(int piece, int slot, int thread) {
    if (piece % 3 == thread) std::this_thread::sleep_for(std::chrono::microseconds(200));
    slot_piece[static_cast<size_t>(slot)] = piece;
    std::lock_guard<std::mutex> lock(mutex);
    made.push_back(piece);
    ++by_thread[thread];
  }
  std::vector<int> slot_piece;
  std::vector<int> used;
  std::vector<int> made;
  int by_thread[2] = {0, 0};
  std::mutex mutex;
};

TEST(MakeAndUseInOrder, EveryPieceIsUsedOnceInOrderFromItsOwnSlot) {
  for (bool helper : {false, true}) {
    for (int slots : {1, 2, 4}) {
      SCOPED_TRACE("helper " + std::to_string(helper) + ", slots " + std::to_string(slots));
      TRecorder r(slots);
      MakeAndUseInOrder(
          200, slots, helper, [&](int piece, int slot, int thread) { r.Make(piece, slot, thread); },
          [&](int piece, int slot) {
            EXPECT_EQ(r.slot_piece[static_cast<size_t>(slot)], piece);  // not overwritten before use
            r.used.push_back(piece);
            return true;
          });
      std::vector<int> expected(200);
      for (int i = 0; i < 200; ++i) expected[static_cast<size_t>(i)] = i;
      EXPECT_EQ(r.used, expected);
      EXPECT_EQ(r.made.size(), 200u);
      if (!helper || slots == 1) {
        EXPECT_EQ(r.by_thread[1], 0);
      }
    }
  }
}

TEST(MakeAndUseInOrder, StoppingUsesNothingAfterAndEndsTheHelper) {
  std::atomic<int> made{0};
  std::vector<int> used;
  MakeAndUseInOrder(
      1000, 4, true, [&](int, int, int) { ++made; },
      [&](int piece, int) {
        used.push_back(piece);
        return piece < 9;
      });
  EXPECT_EQ(used.size(), 10u);
  EXPECT_EQ(used.back(), 9);
  EXPECT_LE(made.load(), 10 + 4);  // at most the slots ahead were made
}

TEST(MakeAndUseInOrder, ErrorsOfEitherThreadReachTheCaller) {
  // The caller's own use failing: the helper still ends first.
  EXPECT_THROW(MakeAndUseInOrder(
                   100, 4, true, [](int, int, int) {},
                   [](int piece, int) -> bool {
                     if (piece == 7) throw std::runtime_error("disk full");
                     return true;
                   }),
               std::runtime_error);
  // A maker failing on whichever thread made piece 30.
  EXPECT_THROW(MakeAndUseInOrder(
                   100, 4, true,
                   [](int piece, int, int) {
                     if (piece == 30) throw std::runtime_error("bad row");
                   },
                   [](int, int) { return true; }),
               std::runtime_error);
}

}  // namespace
}  // namespace tessaly
