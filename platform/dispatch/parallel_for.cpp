/*
 * Threads claim indices from one atomic counter, run the body and add up how many they took; the
 * first exception is kept and rethrown by the caller at the end. The pool version holds this state
 * in a shared pointer, because a queued helper may start after the call has returned. The blocking
 * version keeps it on its stack and joins its threads before leaving.
 */
#include "platform/dispatch/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch/worker_pool.h"

namespace zelto {
namespace {

// Shared by the caller and its helpers. Helpers may start after the caller
// has returned; they then find no iteration left and never touch `body`.
struct Loop {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* body = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;  // iterations finished or skipped, under mutex
  std::exception_ptr error;

  void work() {
    std::size_t ran = 0;
    for (;;) {
      // Every claim is unique, and claims past the end stop a thread: with a count of 3 and two
      // threads, 0, 1 and 2 go out once each, then 3 and 4 end the loops. Relaxed order is enough
      // here, as completion is published through the mutex.
      std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      if (!failed.load(std::memory_order_relaxed)) {
        try {
          (*body)(i);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!error) error = std::current_exception();
          failed = true;
        }
      }
      // Skipped iterations count too; otherwise `done` would never reach `count` after a failure
      // and the caller would wait forever.
      ++ran;
    }
    if (ran == 0) return;
    std::lock_guard lock(mutex);
    done += ran;
    if (done == count) finished.notify_all();
  }
};

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body) {
  parallelFor(count, body, count);
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel) {
  if (count == 0) return;
  if (count == 1 || maxParallel <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  auto loop = std::make_shared<Loop>();
  loop->count = count;
  loop->body = &body;
  WorkerPool& pool = WorkerPool::shared();
  // The caller runs iterations as well, hence the subtractions: a count of 10, a pool of 4 and a
  // bound of 3 give min(9, 4, 2) = 2 helpers.
  std::size_t helpers = std::min({count - 1, pool.threadCount(), maxParallel - 1});
  for (std::size_t h = 0; h < helpers; ++h) pool.submit([loop] { loop->work(); }, Priority::userInitiated);
  loop->work();
  std::unique_lock lock(loop->mutex);
  loop->finished.wait(lock, [&] { return loop->done == count; });
  if (loop->error) std::rethrow_exception(loop->error);
}

void parallelForBlocking(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel) {
  if (count <= 1 || maxParallel <= 1) {
    parallelFor(count, body, 1);
    return;
  }
  Loop loop;
  loop.count = count;
  loop.body = &body;
  std::vector<std::thread> helpers;
  const std::size_t more = std::min(count, maxParallel) - 1;
  helpers.reserve(more);
  for (std::size_t h = 0; h < more; ++h) {
    try {
      helpers.emplace_back([&loop] { loop.work(); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: those started, and this one, take every iteration
    }
  }
  loop.work();
  for (std::thread& t : helpers) t.join();
  if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace zelto
