/*
 * Runs jobs on a fixed set of threads that share one locked deque, adding and taking at its front.
 */
#include "app/library/thumbnail_loader.h"

namespace zelto {

ThumbnailLoader::ThumbnailLoader(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { run(stop); });
  }
}

ThumbnailLoader::~ThumbnailLoader() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  for (auto& t : threads_) t.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins
}

void ThumbnailLoader::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_front(std::move(job));
  }
  wake_.notify_one();
}

void ThumbnailLoader::run(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // After a stop this still returns true while jobs are queued, so the destructor empties the
      // queue first.
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace zelto
