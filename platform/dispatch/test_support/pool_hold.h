// platform/dispatch/test_support/pool_hold.h: every worker of a pool held,
// as long work would hold them, for tests of what must go on meanwhile.
//
// Each worker gets a task that waits until the hold goes; `holdsEveryWorker`
// tells when they all wait. Queued work of the pool runs once it is gone.
//
// Example:
//   PoolHold hold(WorkerPool::shared());
//   ASSERT_TRUE(pollUntil([&] { return hold.holdsEveryWorker(); }));
//   // ... what must still happen while the pool is busy ...
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>

#include "platform/dispatch/worker_pool.h"

namespace zelto {

class PoolHold {
 public:
  explicit PoolHold(WorkerPool& pool) : pool_(pool) {
    for (std::size_t i = 0; i < pool_.threadCount(); ++i) {
      pool_.submit([held = held_, until = until_] {
        ++*held;
        until.wait();
      }, Priority::background);
    }
  }
  ~PoolHold() { release_.set_value(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;

  bool holdsEveryWorker() const { return *held_ == pool_.threadCount(); }

 private:
  WorkerPool& pool_;
  std::promise<void> release_;
  std::shared_future<void> until_ = release_.get_future().share();
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace zelto
