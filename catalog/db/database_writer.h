// catalog/db/database_writer.h: reads and writes on a catalog's connections.
//
// A `DatabaseWriter` runs closures on its connections:
// - `read(f)`: `f(Database&)` inside a read transaction. On a pool it runs
//   on one of at most five reader connections and sees the database as
//   committed when the read began, whatever commits meanwhile; reads run
//   concurrently with each other and with the current write.
// - `write(f)`: `f(Database&)` on the single writer connection, one write at
//   a time, inside one transaction that commits when `f` returns and rolls
//   back entirely when it throws (the error passes on unchanged).
// - `exclusive(f)`: `f` on the writer connection outside any transaction
//   (migrations manage their own).
// - `readAtState(f)`: `read`, with `f(Database&, state)` also told the
//   writer connection's stamp of the committed state its snapshot shows, or
//   nullopt while a write runs. `committedState()` is that stamp now. A
//   stamp stays the same until some connection commits or changes rows, so
//   what was true at one stamp is true whenever the stamp comes back.
// - `checkpoint(wait)`: the write-ahead log copied into the database file
//   and emptied (a pool also copies it by itself once writes pause).
// Two implementations: `DatabasePool` (a file in write-ahead-log mode) and
// `DatabaseQueue` (one connection; the private in-memory catalog, or a
// backup copy), where reads and writes share one connection in turn.
//
// Example:
//   DatabasePool pool("/tmp/c.sqlite", {"PRAGMA synchronous = NORMAL"});
//   pool.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
//   auto n = pool.read([](Database& db) { return db.fetchInt("SELECT COUNT(*) FROM t"); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "catalog/db/database.h"
#include "catalog/db/wal_checkpointer.h"
#include "platform/core/error.h"

namespace zelto {

/// A write asked of a database that is open for reading only; what() says
/// why it is and that nothing was changed.
class ReadOnlyDatabaseError : public Error {
 public:
  using Error::Error;
};

class DatabaseWriter {
 public:
  virtual ~DatabaseWriter() = default;

  template <class F>
  auto read(F&& f) -> std::invoke_result_t<F, Database&> {
    return run(&DatabaseWriter::readImpl, std::forward<F>(f));
  }
  template <class F>
  auto write(F&& f) -> std::invoke_result_t<F, Database&> {
    return run(&DatabaseWriter::writeImpl, std::forward<F>(f));
  }
  template <class F>
  auto exclusive(F&& f) -> std::invoke_result_t<F, Database&> {
    return run(&DatabaseWriter::exclusiveImpl, std::forward<F>(f));
  }
  template <class F>
  auto readAtState(F&& f)
      -> std::invoke_result_t<F, Database&, const std::optional<StateStamp>&> {
    using R = std::invoke_result_t<F, Database&, const std::optional<StateStamp>&>;
    if constexpr (std::is_void_v<R>) {
      readAtStateImpl(f);
    } else {
      std::optional<R> result;
      readAtStateImpl([&](Database& db, const std::optional<StateStamp>& state) {
        result.emplace(f(db, state));
      });
      return std::move(*result);
    }
  }

  /// The writer connection's stamp of the committed database; nullopt while
  /// a write (or another use of that connection) runs. Never waits for one.
  virtual std::optional<StateStamp> committedState() = 0;

  /// Registers `observer` for every later write transaction, until it is
  /// freed (it is held weakly).
  void addTransactionObserver(std::weak_ptr<TransactionObserver> observer);

  /// Copies the committed database into `destination` with SQLite's online
  /// backup. A pool copies a snapshot of one read transaction of its own
  /// connection, a few pages a step, so reads and writes go on and `stop`
  /// ends the copy between two steps (BackupCancelled is thrown); a queue
  /// copies all pages in one step under its lock.
  virtual void backup(Database& destination, std::stop_token stop = {}) = 0;

  /// Copies every commit of the write-ahead log into the database file and
  /// empties the log, waiting up to `wait` for reads of an older state and
  /// another connection's write: true when the file holds every commit. A
  /// pool does so on its writer connection, after the write under way; its
  /// log is also copied by itself once writes pause (see WalCheckpointer).
  /// A queue keeps no log of its own (true).
  virtual bool checkpoint(std::chrono::milliseconds wait) {
    (void)wait;
    return true;
  }

 protected:
  using Body = std::function<void(Database&)>;
  using StateBody = std::function<void(Database&, const std::optional<StateStamp>&)>;
  virtual void readImpl(const Body& body) = 0;
  virtual void readAtStateImpl(const StateBody& body) = 0;
  virtual void writeImpl(const Body& body) = 0;
  virtual void exclusiveImpl(const Body& body) = 0;

  /// One write transaction on `db` with the live observers told of it.
  void transaction(Database& db, const Body& body);
  static void readTransaction(Database& db, const Body& body);

 private:
  template <class F>
  auto run(void (DatabaseWriter::*impl)(const Body&), F&& f) -> std::invoke_result_t<F, Database&> {
    using R = std::invoke_result_t<F, Database&>;
    if constexpr (std::is_void_v<R>) {
      (this->*impl)([&](Database& db) { f(db); });
    } else {
      std::optional<R> result;
      (this->*impl)([&](Database& db) { result.emplace(f(db)); });
      return std::move(*result);
    }
  }

  std::mutex observersMutex_;
  std::vector<std::weak_ptr<TransactionObserver>> observers_;
};

/// A backup ended by its stop token before it was complete.
struct BackupCancelled : std::runtime_error {
  BackupCancelled() : std::runtime_error("the backup was cancelled") {}
};

class DatabasePool final : public DatabaseWriter {
 public:
  /// Opens `path` (creating the file when missing), switches it to
  /// write-ahead-log mode and runs `prepare` on every connection it opens.
  /// Throws SQLite::Exception when the file cannot be opened or put in
  /// that mode.
  DatabasePool(const std::string& path, std::vector<std::string> prepare,
               int maxReaders = 5);
  ~DatabasePool() override;

  void backup(Database& destination, std::stop_token stop = {}) override;
  std::optional<StateStamp> committedState() override;
  bool checkpoint(std::chrono::milliseconds wait) override;

 protected:
  void readImpl(const Body& body) override;
  void readAtStateImpl(const StateBody& body) override;
  void writeImpl(const Body& body) override;
  void exclusiveImpl(const Body& body) override;

 private:
  std::unique_ptr<Database> open() const;
  /// SQLite's hook after each commit to the log of the writer connection.
  static int committedToLog(void* pool, sqlite3* db, const char* schema, int frames);
  std::unique_ptr<Database> takeReader();
  void giveBack(std::unique_ptr<Database> reader);

  /// A reader connection lent for one call, given back when the lease ends.
  struct ReaderLease {
    DatabasePool& pool;
    std::unique_ptr<Database> reader;
    ~ReaderLease() { pool.giveBack(std::move(reader)); }
  };
  ReaderLease lendReader() { return {*this, takeReader()}; }

  std::string path_;
  std::vector<std::string> prepare_;
  int maxReaders_;
  std::mutex writerMutex_;
  std::unique_ptr<Database> writer_;
  std::mutex readersMutex_;
  std::condition_variable readersFree_;
  std::vector<std::unique_ptr<Database>> idleReaders_;
  int openReaders_ = 0;
  // Last: it goes first, before the connections whose commits it copies.
  std::unique_ptr<WalCheckpointer> checkpointer_;
};

class DatabaseQueue final : public DatabaseWriter {
 public:
  /// A private in-memory database when `path` is empty, else the file.
  explicit DatabaseQueue(const std::string& path = {});
  /// The existing file at `path` for reading only (`mode` is `readOnly` or
  /// `immutableReadOnly`): every write throws ReadOnlyDatabaseError with
  /// `refusal` before it reaches the connection. `scratch`, when given, is
  /// a folder of the queue's own (a copy of a database), removed with it.
  DatabaseQueue(const std::string& path, OpenMode mode, std::string refusal, std::filesystem::path scratch = {});
  ~DatabaseQueue() override;

  void backup(Database& destination, std::stop_token stop = {}) override;
  std::optional<StateStamp> committedState() override;
  /// The one connection, for work outside the read/write frame (a backup
  /// copy's pragmas). Not for use while another thread uses the queue.
  Database& connection() { return *db_; }

 protected:
  void readImpl(const Body& body) override;
  void readAtStateImpl(const StateBody& body) override;
  void writeImpl(const Body& body) override;
  void exclusiveImpl(const Body& body) override;

 private:
  void removeScratch();

  std::mutex mutex_;
  std::unique_ptr<Database> db_;
  std::optional<std::string> refusal_;  // set when the database is open for reading only
  std::filesystem::path scratch_;
};

}  // namespace zelto
