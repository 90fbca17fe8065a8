// app/library/thumbnail_loader.h: the threads that wait for the collection view's thumbnails.
//
// `PreviewProvider::preview` blocks until its job has run, which can take
// a decode's time; waiting in a task of the shared worker pool would keep
// that worker from the pool's short reads all along. The loader's own few
// threads do the waiting instead. The newest request runs first: while
// scrolling, the cells that just appeared matter more than those the
// view has already passed, whose requests are usually cancelled anyway.
//
// Example:
//   ThumbnailLoader loader(6);
//   loader.submit([=] { auto r = provider.preview(request, stop); post(r); });
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelto {

class ThumbnailLoader {
 public:
  explicit ThumbnailLoader(std::size_t threads);
  /// Drops the queued jobs and joins the threads; running jobs must have
  /// been told to stop (their preview requests then return at once).
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  void submit(std::function<void()> job);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> threads_;
};

}  // namespace zelto
