#include "platform/dispatch/serial_queue.h"

namespace zelto {

SerialQueue::SerialQueue(WorkerPool& pool, std::string label, Priority priority)
    : pool_(pool), label_(std::move(label)), priority_(priority) {}

SerialQueue::~SerialQueue() { waitUntilIdle(); }

void SerialQueue::async(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!running_) running_ = start = true;
  }
  if (start) pool_.submit([this] { drain(); }, priority_);
}

void SerialQueue::drain() {
  // Runs a bounded batch, then yields the pool thread so that one busy
  // queue cannot starve the rest of the pool.
  for (int i = 0; i < 16; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  pool_.submit([this] { drain(); }, priority_);
}

void SerialQueue::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && tasks_.empty(); });
}

}  // namespace zelto
