// catalog/db/wal_checkpointer.h: a database's write-ahead log copied into
// its file, now and then while it is written and when asked.
//
// In write-ahead-log mode every commit goes to the "-wal" file beside the
// database, and only a checkpoint copies it into the database file. SQLite
// makes one by itself only once the log has grown past 1,000 pages (4 MiB)
// or when the last connection closes; a session's work can stay below that,
// and a program that ends without closing leaves the database file without
// any of it.
// - `checkpointLog(db, mode, wait)` makes one TRUNCATE checkpoint (or
//   another mode) on a connection: it copies everything and empties the
//   log, waiting up to `wait` for readers of an older state and for another
//   connection's write; past that (at once with no wait) it copies only
//   what they do not need, and leaves the rest in the log. A reader is
//   never held up for more than a moment, nor shown another state.
// - A `WalCheckpointer` calls `copy` (such a checkpoint, without waiting,
//   on a connection of its owner's) on a thread of its own after writes
//   (`wrote`), once none came for `quiet`, or `most` after the first one
//   not yet copied while they go on; what a reader kept, or what could not
//   be tried while the connection was busy, is tried again once writes
//   pause anew.
// A checkpoint cut short (the process ends, a power cut) loses nothing: the
// log keeps every commit until the file holds it. The checkpoints run on a
// connection the owner has open anyway (a pool's writer, between its
// writes): no further connection opens and maps the log's files, and no
// checkpoint goes to a volume beside a write that it holds.
//
// Example:
//   WalCheckpointer log([&] { return checkpointLog(db, SQLITE_CHECKPOINT_TRUNCATE, {}, busy); });
//   log.wrote();  // after a commit
//   checkpointLog(db, SQLITE_CHECKPOINT_TRUNCATE, std::chrono::seconds(1), busy);  // at the end
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "catalog/db/database.h"

namespace zelto {

/// What a checkpoint did: copied the whole log; only part of it (a reader
/// still needs the rest, or the connection was busy and it was not tried);
/// or failed (a file that cannot be written, an I/O error).
enum class CheckpointOutcome { whole, partly, failed };

/// One checkpoint of `mode` (SQLITE_CHECKPOINT_*) on `db`, waiting up to
/// `wait` where the mode waits; the connection's wait for locks is then set
/// to `busyTimeout` again.
CheckpointOutcome checkpointLog(Database& db, int mode, std::chrono::milliseconds wait,
                                std::chrono::milliseconds busyTimeout);

class WalCheckpointer {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long writes pause before the log is copied, and how long it waits
  /// at most while they go on.
  static constexpr std::chrono::seconds quiet{1}, most{10};
  explicit WalCheckpointer(std::function<CheckpointOutcome()> copy);
  /// Stops the thread, after the checkpoint under way if one is.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  /// A commit went to the log: a checkpoint follows (see the file comment).
  /// Cheap; safe from any thread, also inside the commit.
  void wrote();

 private:
  void run(std::stop_token stop);

  const std::function<CheckpointOutcome()> copy_;
  std::mutex mutex_;
  std::condition_variable_any wrote_;
  std::optional<Clock::time_point> firstUncopied_;  // the first write not yet copied
  Clock::time_point lastWrite_{};
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace zelto
