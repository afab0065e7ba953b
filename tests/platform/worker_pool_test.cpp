// Tessaly tests: the shared worker pool.
#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace tessaly {
namespace {

TEST(WorkerPool, EveryTaskRunsOnceAndErrorsReachTheWaiter) {
  TWorkerPool pool(2);
  std::atomic<int> runs{0};
  std::vector<std::shared_ptr<TPoolTask>> tasks;
  for (int i = 0; i < 50; ++i) tasks.push_back(pool.Submit([&runs] { ++runs; }));
  for (auto& t : tasks) t->Wait();
  EXPECT_EQ(runs.load(), 50);
  auto failing = pool.Submit([] { throw std::runtime_error("bad photo"); });
  EXPECT_THROW(failing->Wait(), std::runtime_error);
  EXPECT_TRUE(failing->Done());
}

// A waiter never depends on a free worker: with the only worker busy, work
// that waits for other work still finishes, the waiter running it itself.
TEST(WorkerPool, WaitingRunsWorkNoWorkerHasTakenSoNothingDeadlocks) {
  TWorkerPool pool(1);
  std::atomic<bool> release{false};
  auto blocker = pool.Submit([&release] {
    while (!release.load()) std::this_thread::yield();
  });
  int inner_runs = 0;
  auto outer = pool.Submit([&] {
    auto inner = pool.Submit([&inner_runs] { ++inner_runs; });
    inner->Wait();
  });
  outer->Wait();  // runs here: the worker is still blocked
  EXPECT_EQ(inner_runs, 1);
  release.store(true);
  blocker->Wait();
}

TEST(WorkerPool, CancelDropsOnlyWorkThatHasNotStarted) {
  TWorkerPool none(0);  // no workers: nothing starts until someone waits
  int runs = 0;
  auto dropped = none.Submit([&runs] { ++runs; });
  EXPECT_TRUE(dropped->Cancel());
  dropped->Wait();
  EXPECT_EQ(runs, 0);
  auto kept = none.Submit([&runs] { ++runs; });
  kept->Wait();
  EXPECT_FALSE(kept->Cancel());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tessaly
