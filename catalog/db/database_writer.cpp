// catalog/db/database_writer.cpp: the pool, the queue and their transactions.
#include "catalog/db/database_writer.h"

#include <thread>

#include <sqlite3.h>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

namespace zelto {

namespace {

// How long a connection waits for another one's lock.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

}  // namespace

void DatabaseWriter::addTransactionObserver(std::weak_ptr<TransactionObserver> observer) {
  std::lock_guard lock(observersMutex_);
  std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
  observers_.push_back(std::move(observer));
}

void DatabaseWriter::transaction(Database& db, const Body& body) {
  // The observers of this transaction are fixed when it begins and kept
  // alive until it ends, so each one hears of the whole transaction or of
  // none of it.
  std::vector<std::shared_ptr<TransactionObserver>> live;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& weak : observers_)
      if (auto strong = weak.lock()) live.push_back(std::move(strong));
  }
  db.executeScript("BEGIN IMMEDIATE");
  db.setActiveObservers(&live);
  // The state this transaction starts from, and the one it leaves: its own
  // commit moves neither this connection's data version nor, unless it
  // changes rows or the schema, the other two.
  StateStamp from{}, to{};
  try {
    from = db.stateStamp();
    body(db);
    db.setActiveObservers(nullptr);
    to = db.stateStamp();
    db.executeScript("COMMIT");
  } catch (...) {
    db.setActiveObservers(nullptr);
    if (!sqlite3_get_autocommit(db.handle())) {
      try {
        db.executeScript("ROLLBACK");
      } catch (const SQLite::Exception&) {
        // The transaction is gone either way; the caller gets the first error.
      }
    }
    for (const auto& observer : live) observer->databaseDidRollback();
    throw;
  }
  for (const auto& observer : live) {
    observer->databaseDidMove(from, to);
    observer->databaseDidCommit();
  }
}

void DatabaseWriter::readTransaction(Database& db, const Body& body) {
  // Cached statements: a read is often shorter than parsing these twice.
  db.execute("BEGIN DEFERRED");
  try {
    // Reading the schema starts the snapshot now rather than at the
    // closure's first statement.
    db.fetchInt("SELECT COUNT(*) FROM sqlite_master");
    body(db);
  } catch (...) {
    if (!sqlite3_get_autocommit(db.handle())) db.executeScript("ROLLBACK");
    throw;
  }
  db.execute("COMMIT");
}

DatabasePool::DatabasePool(const std::string& path, std::vector<std::string> prepare,
                           int maxReaders)
    : path_(path), prepare_(std::move(prepare)), maxReaders_(maxReaders) {
  writer_ = open();
  const auto mode = writer_->fetchText("PRAGMA journal_mode = WAL");
  if (!mode || *mode != "wal")
    throw SQLite::Exception("could not switch " + path + " to write-ahead-log mode");
  // On the writer connection, never while it writes: a write under way
  // brings its own round once it commits.
  checkpointer_ = std::make_unique<WalCheckpointer>([this] {
    std::unique_lock lock(writerMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return CheckpointOutcome::partly;
    return checkpointLog(*writer_, SQLITE_CHECKPOINT_TRUNCATE, {}, kBusyTimeout);
  });
  sqlite3_wal_hook(writer_->handle(), &DatabasePool::committedToLog, checkpointer_.get());
}

int DatabasePool::committedToLog(void* checkpointer, sqlite3* db, const char* schema, int frames) {
  // The hook takes the place of SQLite's own, which copies a long log at
  // once on the committing connection: kept as it was.
  constexpr int kLongLog = 1000;  // pages: SQLite's default
  if (frames >= kLongLog) sqlite3_wal_checkpoint(db, schema);
  static_cast<WalCheckpointer*>(checkpointer)->wrote();
  return SQLITE_OK;
}

bool DatabasePool::checkpoint(std::chrono::milliseconds wait) {
  std::lock_guard lock(writerMutex_);
  return checkpointLog(*writer_, SQLITE_CHECKPOINT_TRUNCATE, wait, kBusyTimeout) == CheckpointOutcome::whole;
}

DatabasePool::~DatabasePool() = default;

std::unique_ptr<Database> DatabasePool::open() const {
  auto db = std::make_unique<Database>(path_, OpenMode::readWrite);
  sqlite3_busy_timeout(db->handle(), static_cast<int>(kBusyTimeout.count()));
  for (const std::string& statement : prepare_) db->executeScript(statement);
  return db;
}

std::unique_ptr<Database> DatabasePool::takeReader() {
  std::unique_lock lock(readersMutex_);
  readersFree_.wait(lock, [&] { return !idleReaders_.empty() || openReaders_ < maxReaders_; });
  if (!idleReaders_.empty()) {
    auto reader = std::move(idleReaders_.back());
    idleReaders_.pop_back();
    return reader;
  }
  ++openReaders_;
  lock.unlock();
  try {
    auto reader = open();
    reader->executeScript("PRAGMA query_only = 1");
    return reader;
  } catch (...) {
    std::lock_guard relock(readersMutex_);
    --openReaders_;
    readersFree_.notify_one();
    throw;
  }
}

void DatabasePool::giveBack(std::unique_ptr<Database> reader) {
  {
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(reader));
  }
  readersFree_.notify_one();
}

void DatabasePool::readImpl(const Body& body) {
  const ReaderLease lease = lendReader();
  Database& reader = *lease.reader;
  readTransaction(reader, body);
}

void DatabasePool::readAtStateImpl(const StateBody& body) {
  const ReaderLease lease = lendReader();
  Database& reader = *lease.reader;
  std::unique_lock writer(writerMutex_, std::try_to_lock);
  if (!writer.owns_lock()) {
    readTransaction(reader, [&](Database& db) { body(db, std::nullopt); });
    return;
  }
  // The snapshot begins between two looks at the writer's stamp: equal, no
  // connection committed in between, so the snapshot shows that state.
  const StateStamp before = writer_->stateStamp();
  readTransaction(reader, [&](Database& db) {
    const StateStamp after = writer_->stateStamp();
    writer.unlock();
    body(db, after == before ? std::optional(after) : std::nullopt);
  });
}

std::optional<StateStamp> DatabasePool::committedState() {
  std::unique_lock writer(writerMutex_, std::try_to_lock);
  if (!writer.owns_lock()) return std::nullopt;
  return writer_->stateStamp();
}

void DatabasePool::writeImpl(const Body& body) {
  std::lock_guard lock(writerMutex_);
  transaction(*writer_, body);
}

void DatabasePool::exclusiveImpl(const Body& body) {
  std::lock_guard lock(writerMutex_);
  body(*writer_);
}

void DatabasePool::backup(Database& destination, std::stop_token stop) {
  // A reader connection as the source keeps the writer free. Its read
  // transaction stays open across the steps, so every step copies from one
  // snapshot and a write between two steps does not start the copy again.
  const ReaderLease lease = lendReader();
  Database& reader = *lease.reader;
  readTransaction(reader, [&](Database& db) {
    SQLite::Backup copy(destination.raw(), db.raw());
    // 256 pages (1 MiB of 4 KiB pages) a step: a few milliseconds each.
    constexpr int kPagesPerStep = 256;
    while (copy.executeStep(kPagesPerStep) != SQLITE_DONE) {
      if (stop.stop_requested()) throw BackupCancelled();
      std::this_thread::yield();
    }
  });
}

DatabaseQueue::DatabaseQueue(const std::string& path)
    : db_(std::make_unique<Database>(path, path.empty() ? OpenMode::inMemory
                                                         : OpenMode::readWrite)) {}

DatabaseQueue::DatabaseQueue(const std::string& path, OpenMode mode, std::string refusal,
                             std::filesystem::path scratch)
    : refusal_(std::move(refusal)), scratch_(std::move(scratch)) {
  try {
    db_ = std::make_unique<Database>(path, mode);
  } catch (...) {
    removeScratch();
    throw;
  }
}

DatabaseQueue::~DatabaseQueue() {
  db_.reset();
  removeScratch();
}

void DatabaseQueue::removeScratch() {
  std::error_code ec;
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
}

void DatabaseQueue::readImpl(const Body& body) {
  std::lock_guard lock(mutex_);
  readTransaction(*db_, body);
}

void DatabaseQueue::readAtStateImpl(const StateBody& body) {
  std::lock_guard lock(mutex_);
  readTransaction(*db_, [&](Database& db) { body(db, db.stateStamp()); });
}

std::optional<StateStamp> DatabaseQueue::committedState() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return db_->stateStamp();
}

void DatabaseQueue::writeImpl(const Body& body) {
  if (refusal_) throw ReadOnlyDatabaseError(*refusal_);
  std::lock_guard lock(mutex_);
  transaction(*db_, body);
}

void DatabaseQueue::exclusiveImpl(const Body& body) {
  std::lock_guard lock(mutex_);
  body(*db_);
}

void DatabaseQueue::backup(Database& destination, std::stop_token) {
  std::lock_guard lock(mutex_);
  SQLite::Backup copy(destination.raw(), db_->raw());
  copy.executeStep(-1);
}

}  // namespace zelto
