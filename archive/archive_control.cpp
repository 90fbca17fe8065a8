/*
 * Keeps three flags under one mutex: the setters change them from any thread, and checkpoint turns
 * them into a wait or an exception in the calling worker. Only a pause can be undone; nothing here
 * clears a cancel or an abort.
 */
#include "archive/archive_control.h"

#include <chrono>
#include <thread>

namespace zelto {

void ArchiveControl::pause() {
  std::lock_guard g(lock_);
  paused_ = true;
}

void ArchiveControl::resume() {
  std::lock_guard g(lock_);
  paused_ = false;
}

void ArchiveControl::cancel() {
  std::lock_guard g(lock_);
  cancelled_ = true;
}

void ArchiveControl::abort() {
  std::lock_guard g(lock_);
  aborted_ = true;
}

bool ArchiveControl::cancelled() const {
  std::lock_guard g(lock_);
  return cancelled_;
}

bool ArchiveControl::paused() const {
  std::lock_guard g(lock_);
  return paused_;
}

bool ArchiveControl::aborted() const {
  std::lock_guard g(lock_);
  return aborted_;
}

void ArchiveControl::checkpoint() const {
  while (true) {
    bool stop = false, wait = false;
    {
      std::lock_guard g(lock_);
      stop = cancelled_ || aborted_;
      wait = paused_;
    }
    // Tested before the pause, so a cancel also ends a paused run at its next look.
    if (stop) throw ArchiveInterrupted();
    if (!wait) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace zelto
