// catalog/db/wal_checkpointer.h: a database's write-ahead log copied into
// its file, now and then while it is written and when asked.
//
// In write-ahead-log mode every commit goes to the "-wal" file beside the
// database, and only a checkpoint copies it into the database file. SQLite
// makes one by itself only once the log has grown past 1,000 pages (4 MiB)
// or when the last connection closes; a session's work can stay below that,
// and a program that ends without closing leaves the database file without
// any of it. A `WalCheckpointer` copies the log on a connection and a thread
// of its own:
// - after writes (`wrote`), once none came for `quiet`, or `most` after the
//   first one not yet copied while they go on: a PASSIVE checkpoint, which
//   copies what no reader still needs, never waits for a reader or a writer
//   and holds neither up; what a reader kept is copied at the next round;
// - when asked (`checkpointNow`): a TRUNCATE checkpoint, which copies
//   everything and empties the log, waiting up to its limit for readers of
//   an older state and for another connection's write; past that it copies
//   what it can without them.
// A checkpoint cut short (the process ends, a power cut) loses nothing: the
// log keeps every commit until the file holds it. The connection is opened
// at the first checkpoint, by `open`, on the thread that makes it; a volume
// that does not answer holds that thread, and `checkpointNow`'s caller.
//
// Example:
//   WalCheckpointer log([&] { return std::make_unique<Database>(path, OpenMode::readWrite); });
//   log.wrote();                                  // after a commit
//   bool whole = log.checkpointNow(std::chrono::seconds(1));  // at the end
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "catalog/db/database.h"

namespace zelto {

class WalCheckpointer {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long writes pause before the log is copied, and how long it waits
  /// at most while they go on.
  static constexpr std::chrono::seconds quiet{1}, most{10};
  explicit WalCheckpointer(std::function<std::unique_ptr<Database>()> open);
  /// Stops the thread, after the checkpoint under way if one is.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  /// A commit went to the log: a checkpoint follows (see the file comment).
  /// Cheap; safe from any thread, also inside the commit.
  void wrote();
  /// Copies the whole log into the file and empties it now, waiting up to
  /// `wait` for readers of an older state and another connection's write.
  /// True when the file holds every commit; false when some stay in the
  /// log (a reader still needs them) or the checkpoint failed (a file that
  /// cannot be written, an I/O error).
  bool checkpointNow(std::chrono::milliseconds wait);

 private:
  void run(std::stop_token stop);
  /// Whether a checkpoint copied the whole log, only part of it (a reader
  /// still needs the rest), or failed.
  enum class Outcome { whole, partly, failed };
  /// One checkpoint of `mode` (SQLITE_CHECKPOINT_*) on the connection.
  Outcome checkpoint(int mode, std::chrono::milliseconds wait);

  const std::function<std::unique_ptr<Database>()> open_;
  std::mutex connectionMutex_;
  std::unique_ptr<Database> connection_;
  std::mutex mutex_;
  std::condition_variable_any wrote_;
  std::optional<Clock::time_point> firstUncopied_;  // the first write not yet copied
  Clock::time_point lastWrite_{};
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace zelto
