// Tessaly: the one set of worker threads that every part of the program shares.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {

/// A piece of work queued on the pool. Whoever waits for it runs it on the
/// spot when no worker has taken it yet, so waiting never depends on a free
/// worker and pool work may wait for other pool work without a deadlock.
class TPoolTask {
 public:
  explicit TPoolTask(std::function<void()> work) : work_(std::move(work)) {}

  /// Runs the work here unless it was started or dropped already; returns
  /// once it has ended. An exception it threw is rethrown here.
  void Wait();
  /// Drops the work if no one has started it; true when it will never run.
  bool Cancel();
  /// The work has ended (or was dropped).
  bool Done() const { return state_.load(std::memory_order_acquire) >= kEnded; }

 private:
  friend class TWorkerPool;
  enum : int { kQueued = 0, kRunning = 1, kEnded = 2, kDropped = 3 };
  /// Runs the work if this caller is the first to claim it.
  bool TryRun();

  std::function<void()> work_;
  std::atomic<int> state_{kQueued};
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable ended_;
};

/// Worker threads, one per processor core, started on first use and kept
/// until the program ends. The resampler's row shares, decoding ahead and
/// intake measuring all queue here, so together they never run more
/// threads than the machine has cores (plus the callers that wait).
class TWorkerPool {
 public:
  /// The program's pool.
  static TWorkerPool& Shared();

  explicit TWorkerPool(int workers);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  /// Queues work; the handle waits for it, runs it or drops it.
  std::shared_ptr<TPoolTask> Submit(std::function<void()> work);
  int WorkerCount() const { return static_cast<int>(threads_.size()); }

 private:
  void WorkLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TPoolTask>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessaly
