// catalog/db/wal_checkpointer.cpp: the checkpoints' thread and connection.
#include "catalog/db/wal_checkpointer.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

namespace zelto {

WalCheckpointer::WalCheckpointer(std::function<std::unique_ptr<Database>()> open)
    : open_(std::move(open)), thread_([this](std::stop_token stop) { run(stop); }) {}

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

bool WalCheckpointer::checkpointNow(std::chrono::milliseconds wait) {
  return checkpoint(SQLITE_CHECKPOINT_TRUNCATE, wait) == Outcome::whole;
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
    if (Clock::now() < due) {
      wrote_.wait_until(lock, stop, due, [] { return false; });
      continue;
    }
    firstUncopied_.reset();
    lock.unlock();
    const Outcome outcome = checkpoint(SQLITE_CHECKPOINT_PASSIVE, {});
    lock.lock();
    // What a reader kept is tried again once writes pause anew; a
    // checkpoint that failed, at the next write.
    if (outcome == Outcome::partly && !firstUncopied_) {
      lastWrite_ = Clock::now();
      firstUncopied_ = lastWrite_;
    }
  }
}

WalCheckpointer::Outcome WalCheckpointer::checkpoint(int mode, std::chrono::milliseconds wait) {
  const std::lock_guard lock(connectionMutex_);
  try {
    if (!connection_) {
      connection_ = open_();
      // Reading the schema opens the log, which the checkpoint copies.
      connection_->fetchInt("SELECT COUNT(*) FROM sqlite_master");
    }
  } catch (const SQLite::Exception&) {
    return Outcome::failed;  // opened again at the next checkpoint
  }
  sqlite3* db = connection_->handle();
  sqlite3_busy_timeout(db, static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
  int logged = 0, copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &logged, &copied);
  sqlite3_busy_timeout(db, 0);
  if (rc == SQLITE_OK && logged == copied) return Outcome::whole;
  return rc == SQLITE_OK || rc == SQLITE_BUSY ? Outcome::partly : Outcome::failed;
}

}  // namespace zelto
