// Tessaly: the one set of worker threads that every part of the program shares.
#include "platform/worker_pool.h"

#include <system_error>

#include "platform/system_info.h"

namespace tessaly {

bool TPoolTask::TryRun() {
  int expected = kQueued;
  // The compare-exchange from queued to running lets exactly one of the worker and the waiters run
  // the work. A task that is already running, ended or dropped is left alone.
  if (!state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return false;
  try {
    work_();
  } catch (...) {
    error_ = std::current_exception();
  }
  // Clearing the callable frees whatever it captured, on the thread that ran it, before any waiter
  // is woken.
  work_ = nullptr;  // what the work held goes with it
  {
    // The state changes under the mutex, so a waiter that has just checked its predicate cannot
    // miss the notify.
    std::lock_guard<std::mutex> lock(mutex_);
    state_.store(kEnded, std::memory_order_release);
  }
  ended_.notify_all();
  return true;
}

void TPoolTask::Wait() {
  if (!TryRun()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A dropped task also ends the wait at once, because kDropped is above kEnded.
    ended_.wait(lock, [this] { return state_.load(std::memory_order_acquire) >= kEnded; });
  }
  // Every Wait rethrows the same stored exception.
  if (error_) std::rethrow_exception(error_);
}

bool TPoolTask::Cancel() {
  int expected = kQueued;
  if (!state_.compare_exchange_strong(expected, kDropped, std::memory_order_acq_rel)) {
    // This fails once the work has started or ended; a second Cancel on a dropped task still
    // returns true.
    return expected == kDropped;
  }
  work_ = nullptr;
  return true;
}

TWorkerPool& TWorkerPool::Shared() {
  // Created once, on first use, even when several threads call this together.
  static TWorkerPool pool(ProcessorCount());
  return pool;
}

TWorkerPool::TWorkerPool(int workers) {
  for (int i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { WorkLoop(); });
    } catch (const std::system_error&) {
      break;  // fewer workers: waiting callers run the work themselves
    }
  }
}

TWorkerPool::~TWorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::shared_ptr<TPoolTask> TWorkerPool::Submit(std::function<void()> work) {
  auto task = std::make_shared<TPoolTask>(std::move(work));
  if (threads_.empty()) return task;  // the waiter runs it
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(task);
  }
  wake_.notify_one();
  return task;
}

void TWorkerPool::WorkLoop() {
  for (;;) {
    std::shared_ptr<TPoolTask> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Woken by new work or by stopping. The loop returns only when the queue is empty, so tasks
      // queued before the destructor still run.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Returns false when a waiter has already run the task or it was cancelled; the pool's
    // reference is then simply dropped.
    task->TryRun();
  }
}

}  // namespace tessaly
