// platform/dispatch/background_release.h: letting go of large buffers off the calling thread.
//
// Freeing a large buffer returns its pages to the system, which costs
// about a millisecond for every few megabytes. A view that lets go of a
// screenful of pictures at once hands them here, so that its thread (the
// GUI thread) goes on to the next frame; the last reference is dropped on
// a worker of the shared pool, at background priority.
//
// Example:
//   releaseInBackground(std::move(pictures));  // a std::vector<QImage>
#pragma once

#include <memory>
#include <utility>

#include "platform/dispatch/worker_pool.h"

namespace zelto {

/// Takes `held` and destroys it on a worker of the shared pool.
template <class T>
void releaseInBackground(T held) {
  // The task holds the only reference, so the last one always goes there.
  auto box = std::make_shared<T>(std::move(held));
  WorkerPool::shared().submit([box = std::move(box)]() mutable { box.reset(); }, Priority::background);
}

}  // namespace zelto
