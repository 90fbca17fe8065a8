// platform/dispatch/worker_pool.h: the shared pool that runs blocking work.
//
// One pool of threads (as many as the machine has cores) runs the engines'
// blocking work off the GUI thread. Tasks run in priority order and, within
// a priority, in the order they were submitted. A task must not wait for
// another task of the same pool to start (that can deadlock a busy pool);
// chain work instead. The shared pool is for short tasks: work that holds
// its thread for long (a decode, a render, a paced pass over the network,
// a wait for such work) runs on threads of its owner's, often a pool of
// its own, so that on a two-core machine the shared pool's two workers stay
// free for the views' reads. Exceptions leaving a task are a programming
// fault and terminate, as they would on any thread.
//
// Example:
//   WorkerPool::shared().submit([] { indexFolder(); }, Priority::utility);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelto {

/// Scheduling priority, highest first.
enum class Priority { userInteractive, userInitiated, utility, background };

class WorkerPool {
 public:
  /// A pool of `threads` workers (at least one); 0 means one per core.
  explicit WorkerPool(std::size_t threads = 0);
  /// Finishes every task already submitted, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The process-wide pool, created on first use.
  static WorkerPool& shared();
  /// Gives the process-wide pool `threads` workers (at least one) in place of
  /// one per core, when called before its first use: for tests that play a
  /// machine with fewer cores. False once the pool exists.
  static bool sizeShared(std::size_t threads);

  void submit(std::function<void()> task, Priority priority = Priority::userInitiated);
  std::size_t threadCount() const { return threads_.size(); }

  /// The cores the calling thread may run on (its affinity mask, which a
  /// container's or `taskset`'s limit narrows), at least 1; the machine's
  /// cores when the mask cannot be read.
  static std::size_t usableCores();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queues_[4];
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelto
