#include "platform/dispatch/worker_pool.h"

#include <sched.h>

#include <algorithm>

namespace zelto {

std::size_t WorkerPool::usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t threads) {
  // As many as the machine has cores, whatever the process may use: some
  // tasks block a worker for long, and two threads on a process held to two
  // cores are too few for them.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

namespace {
std::mutex sharedSizeMutex;
std::size_t sharedSize = 0;  // 0: one per core
bool sharedMade = false;
}  // namespace

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool([] {
    std::lock_guard lock(sharedSizeMutex);
    sharedMade = true;
    return sharedSize;
  }());
  return pool;
}

bool WorkerPool::sizeShared(std::size_t threads) {
  std::lock_guard lock(sharedSizeMutex);
  if (sharedMade) return false;
  sharedSize = std::max<std::size_t>(threads, 1);
  return true;
}

void WorkerPool::submit(std::function<void()> task, Priority priority) {
  {
    std::lock_guard lock(mutex_);
    queues_[static_cast<int>(priority)].push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] {
        if (stopping_) return true;
        for (auto& q : queues_) {
          if (!q.empty()) return true;
        }
        return false;
      });
      for (auto& q : queues_) {
        if (!q.empty()) {
          task = std::move(q.front());
          q.pop_front();
          break;
        }
      }
      if (!task) return;  // stopping and nothing left
    }
    task();
  }
}

}  // namespace zelto
