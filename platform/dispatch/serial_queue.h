// platform/dispatch/serial_queue.h: work that must run one task at a time, in order.
//
// A serial queue is a strand on a worker pool: its tasks run in submission
// order, never two at once, on whichever pool thread is free, so a queue
// costs no thread of its own. Used where the order of work matters (a log
// writer, a cache's file I/O, one network channel).
//
// Example:
//   SerialQueue log(WorkerPool::shared(), "zelto.tether.log");
//   log.async([line] { append(line); });
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/dispatch/worker_pool.h"

namespace zelto {

class SerialQueue {
 public:
  SerialQueue(WorkerPool& pool, std::string label, Priority priority = Priority::userInitiated);
  /// Waits for every submitted task to finish.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> task);
  /// Blocks until every task submitted before this call has run. Must not be
  /// called from a task of this queue.
  void waitUntilIdle();
  const std::string& label() const { return label_; }

 private:
  void drain();

  WorkerPool& pool_;
  std::string label_;
  Priority priority_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
};

}  // namespace zelto
