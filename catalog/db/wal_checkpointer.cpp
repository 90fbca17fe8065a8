// catalog/db/wal_checkpointer.cpp: one checkpoint, and the thread that
// makes them once writes pause.
#include "catalog/db/wal_checkpointer.h"

#include <sqlite3.h>

#include <algorithm>

namespace zelto {

// Makes one write-ahead log checkpoint on a connection, and decides on a background thread when to
// make one. Each wrote() call records its time under the mutex and wakes run(), which sleeps until
// a deadline and then calls the copy callback with the mutex released. A partly copied log counts
// as a new write, so it is tried again.
CheckpointOutcome checkpointLog(Database& db, int mode, std::chrono::milliseconds wait,
                                std::chrono::milliseconds busyTimeout) {
  sqlite3* handle = db.handle();
  sqlite3_busy_timeout(handle, static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
  int logged = 0, copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, mode, &logged, &copied);
  sqlite3_busy_timeout(handle, static_cast<int>(busyTimeout.count()));
  // SQLITE_OK alone is not enough: 10 frames logged and 7 copied is partly. A database outside WAL
  // mode reports -1 for both, which counts as whole.
  if (rc == SQLITE_OK && logged == copied) return CheckpointOutcome::whole;
  return rc == SQLITE_OK || rc == SQLITE_BUSY ? CheckpointOutcome::partly : CheckpointOutcome::failed;
}

WalCheckpointer::WalCheckpointer(std::function<CheckpointOutcome()> copy)
    : copy_(std::move(copy)), thread_([this](std::stop_token stop) { run(stop); }) {}

WalCheckpointer::~WalCheckpointer() {
  thread_.request_stop();
  thread_.join();
}

void WalCheckpointer::wrote() {
  {
    const std::lock_guard lock(mutex_);
    lastWrite_ = Clock::now();
    if (!firstUncopied_) firstUncopied_ = lastWrite_;
  }
  wrote_.notify_one();
}

void WalCheckpointer::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!firstUncopied_) {
      wrote_.wait(lock, stop, [&] { return firstUncopied_.has_value(); });
      continue;
    }
    // Writes that go on move the quiet end on, never the last one.
    const auto due = std::min(lastWrite_ + quiet, *firstUncopied_ + most);
    // Writes at 0 s and 0.5 s are due at 1.5 s; steady writes from 0 s are due at 10 s.
    if (Clock::now() < due) {
      wrote_.wait_until(lock, stop, due, [] { return false; });
      continue;
    }
    // Cleared before unlocking, so a commit that lands during the copy sets it again and gets its
    // own checkpoint.
    firstUncopied_.reset();
    lock.unlock();
    const CheckpointOutcome outcome = copy_();
    lock.lock();
    // A checkpoint that failed is tried again at the next write.
    if (outcome == CheckpointOutcome::partly && !firstUncopied_) {
      lastWrite_ = Clock::now();
      firstUncopied_ = lastWrite_;
    }
  }
}

}  // namespace zelto
