// archive/archive_control.h: pause, resume and cancel of one archive run.
//
// The front end pauses, resumes and cancels; the engine aborts on the first
// outcome that ends a run (volume lost, destination full). Workers look at
// the flags before each unit of work and after each chunk (`checkpoint`):
// cancelled or aborted throws ArchiveInterrupted, paused sleeps 0.05 s and
// looks again. The lock is held for one read or write, never while waiting.
//
// Example:
//   auto control = std::make_shared<ArchiveControl>();
//   control->pause(); ... control->resume(); control->cancel();
#pragma once

#include <mutex>
#include <stdexcept>

namespace zelto {

/// The run was cancelled or aborted while an operation was in progress.
class ArchiveInterrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "The archive run was interrupted"; }
};

class ArchiveControl {
 public:
  void pause();
  void resume();
  void cancel();
  void abort();

  bool cancelled() const;
  bool paused() const;
  bool aborted() const;

  /// Throws ArchiveInterrupted when cancelled or aborted; waits while paused.
  void checkpoint() const;

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  bool paused_ = false;
  bool aborted_ = false;
};

}  // namespace zelto
