// ingest/ingest_control.h: pause, resume and cancel of one running import.
//
// Shared by whoever started the import and by every copy in flight; the
// copies pass `checkpoint` before each chunk, which waits while the import
// is paused and answers whether it is cancelled. Cancelling also wakes a
// paused copy. A new control is made for every run.
#pragma once

#include <condition_variable>
#include <mutex>

namespace zelto {

class IngestControl {
 public:
  void pause();
  void resume();
  /// Once cancelled, always cancelled.
  void cancel();

  bool isCancelled() const;
  bool isPaused() const;
  bool wasPausedAtSomePoint() const;

  /// Waits while paused (and not cancelled); true when cancelled.
  bool checkpoint();

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  bool paused_ = false;
  bool pausedAtSomePoint_ = false;
};

}  // namespace zelto
