/*
 * Guards the pause and cancel flags of an import with one mutex and lets copying threads wait on
 * them, cancel winning over pause.
 */
#include "ingest/ingest_control.h"

namespace zelto {

void IngestControl::pause() {
  std::lock_guard lock(m_);
  // Needs no notify, since pausing cannot end anyone's wait.
  paused_ = true;
  pausedAtSomePoint_ = true;
}

void IngestControl::resume() {
  {
    std::lock_guard lock(m_);
    paused_ = false;
  }
  cv_.notify_all();
}

void IngestControl::cancel() {
  {
    std::lock_guard lock(m_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

bool IngestControl::isCancelled() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool IngestControl::isPaused() const {
  std::lock_guard lock(m_);
  return paused_;
}

bool IngestControl::wasPausedAtSomePoint() const {
  std::lock_guard lock(m_);
  return pausedAtSomePoint_;
}

bool IngestControl::checkpoint() {
  std::unique_lock lock(m_);
  // The predicate is tested before sleeping, so an earlier resume or cancel is not missed.
  cv_.wait(lock, [&] { return cancelled_ || !paused_; });
  return cancelled_;
}

}  // namespace zelto
