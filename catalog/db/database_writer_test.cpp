// Tests of the connection pool: snapshots, all-or-nothing writes and the
// transaction observers.
#include "catalog/db/database_writer.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include <thread>

#include "catalog/db/migrator.h"
#include "catalog/db/table_observation.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Counts transaction outcomes and keeps the row IDs of changes in the order they are reported. The
// tests hold it in a shared_ptr while the pool keeps only a weak one, so dropping that pointer
// ends the recording.
struct Recorder : TransactionObserver {
  bool observes(const DatabaseEventFilter& f) override {
    // Runs before the table check, so an update of another table overwrites lastColumns too. "?"
    // marks an update whose filter carries no column set, which keeps it apart from an empty set.
    if (f.kind == DatabaseEventKind::update) lastColumns = f.columns ? *f.columns : std::set<std::string>{"?"};
    return f.table == "t";
  }
  void databaseDidChange(const DatabaseEvent& e) override { rows.push_back(e.rowID); }
  void databaseDidCommit() override { ++commits; }
  void databaseDidRollback() override { ++rollbacks; }
  std::vector<std::int64_t> rows;
  std::set<std::string> lastColumns;
  int commits = 0, rollbacks = 0;
};

class PoolTest : public ::testing::Test {
 protected:
  // Declared before the pool, whose path is built from it; members are destroyed in reverse, so
  // the connections close before the folder object goes.
  TempDir dir;
  DatabasePool pool{(dir.path() / "db.sqlite").string(), {"PRAGMA synchronous = NORMAL"}};
  void SetUp() override {
    pool.write([](Database& db) { db.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b)"); });
  }
  std::int64_t rows() {
    return pool.read([](Database& db) { return *db.fetchInt("SELECT COUNT(*) FROM t"); });
  }
};

TEST_F(PoolTest, FileIsInWalModeAndReadsSeeTheirSnapshot) {
  // Asked on a reader connection, which never sets the mode itself: "wal" here shows that the
  // writer's switch is stored in the file.
  EXPECT_EQ(pool.read([](Database& db) { return *db.fetchText("PRAGMA journal_mode"); }), "wal");
  std::int64_t before = -1, after = -1;
  // These flags force the order: first count, commit, second count, all while the read transaction
  // stays open. A write that waited for the read would hang the test rather than fail an
  // expectation.
  std::atomic<bool> inRead{false}, written{false};
  std::thread reader([&] {
    pool.read([&](Database& db) {
      before = *db.fetchInt("SELECT COUNT(*) FROM t");
      inRead = true;
      while (!written) std::this_thread::yield();
      after = *db.fetchInt("SELECT COUNT(*) FROM t");
    });
  });
  while (!inRead) std::this_thread::yield();
  pool.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });  // never waits for the read
  written = true;
  reader.join();
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 0);
  // A new read takes a new snapshot, so it sees the row that the earlier one could not.
  EXPECT_EQ(rows(), 1);
}

TEST_F(PoolTest, AThrowingWriteLeavesNothingAndObserversHearRollback) {
  auto recorder = std::make_shared<Recorder>();
  pool.addTransactionObserver(recorder);
  // The first insert succeeds inside the transaction and the second names a missing table, so the
  // zero count below proves that the rollback undid work already done.
  EXPECT_THROW(pool.write([](Database& db) {
    db.execute("INSERT INTO t (a) VALUES (1)");
    db.execute("INSERT INTO nope VALUES (1)");
  }),
               SQLite::Exception);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(recorder->commits, 0);
  EXPECT_EQ(recorder->rollbacks, 1);
  // Leaves only the next write's row IDs for the comparison below.
  recorder->rows.clear();

  pool.write([](Database& db) {
    db.execute("INSERT INTO t (a) VALUES (1)");
    db.execute("UPDATE t SET b = ? WHERE id = ?", {std::int64_t{2}, std::int64_t{1}});
  });
  EXPECT_EQ(recorder->commits, 1);
  // The rollback left the table empty, so the insert gets rowid 1 again and the update of that row
  // reports 1 a second time.
  EXPECT_EQ(recorder->rows, (std::vector<std::int64_t>{1, 1}));
  // Only the column being set is listed; id, used just in the WHERE clause, is not.
  EXPECT_EQ(recorder->lastColumns, (std::set<std::string>{"b"}));

  recorder.reset();  // freed observers are forgotten
  pool.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
}

TEST_F(PoolTest, TableObservationSignalsOncePerBurstAndNotForOtherTables) {
  auto channel = std::make_shared<SignalChannel>();
  // Kept in a local for the whole test because the writer holds its observers weakly.
  auto observer = observeTables(pool, {"t"}, channel);
  pool.write([](Database& db) { db.executeScript("CREATE TABLE other (x)"); });
  pool.write([](Database& db) { db.execute("INSERT INTO other VALUES (1)"); });
  std::stop_source stopped;
  // With a token already stopped, wait returns at once and so serves as a check for a pending
  // signal.
  stopped.request_stop();
  EXPECT_FALSE(channel->wait(stopped.get_token()));
  pool.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
  pool.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (2)"); });
  // Both commits to t came before this wait, so one signal stands for the two and the next check
  // finds none. The empty token can never stop the wait.
  EXPECT_TRUE(channel->wait({}));
  EXPECT_FALSE(channel->wait(stopped.get_token()));
}

// random() tells a remembered answer (the same number again) from a fresh one.
TEST_F(PoolTest, RememberedAnswersLastUntilAnyConnectionChangesTheFile) {
  // Answers are kept per connection. These reads run one after another and the pool lends the
  // reader last given back, so each call reaches the same connection and its memory.
  auto remembered = [&] {
    return pool.read([](Database& db) { return *db.fetchIntWhileUnchanged("SELECT random()"); });
  };
  const std::int64_t first = remembered();
  EXPECT_EQ(remembered(), first);
  EXPECT_NE(pool.read([](Database& db) { return *db.fetchIntWhileUnchanged("SELECT random() + 0"); }),
            first);  // another statement has its own answer

  DatabasePool other{(dir.path() / "db.sqlite").string(), {}};  // another connection, same WAL file
  other.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
  const std::int64_t afterOther = remembered();
  EXPECT_NE(afterOther, first);
  EXPECT_EQ(remembered(), afterOther);
  // The pool's writer is a different connection from the reader that remembers, so the reader
  // notices this commit just as it noticed the other pool's.
  pool.write([](Database& db) { db.execute("UPDATE t SET a = 2"); });  // this pool's writer
  EXPECT_NE(remembered(), afterOther);

  pool.exclusive([](Database& db) {  // outside a transaction nothing is remembered
    EXPECT_NE(*db.fetchIntWhileUnchanged("SELECT random()"),
              *db.fetchIntWhileUnchanged("SELECT random()"));
  });
}

TEST(DatabaseQueue, RememberedAnswersEndWithChangesOnTheSameConnection) {
  DatabaseQueue queue;
  queue.write([](Database& db) { db.executeScript("CREATE TABLE t (a)"); });
  auto remembered = [&] {
    return queue.read([](Database& db) { return *db.fetchIntWhileUnchanged("SELECT random()"); });
  };
  const std::int64_t first = remembered();
  EXPECT_EQ(remembered(), first);
  queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
  const std::int64_t afterInsert = remembered();
  EXPECT_NE(afterInsert, first);
  queue.write([](Database& db) { db.executeScript("CREATE INDEX t_a ON t(a)"); });  // schema only
  EXPECT_NE(remembered(), afterInsert);
}

TEST(Database, StatementCacheStaysBoundedAndKeepsTheStatementStillStepping) {
  Database db("", OpenMode::inMemory);
  db.executeScript("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  // Page windows put their offset in the text: one statement per page.
  for (int offset = 0; offset < 1000; ++offset)
    db.fetchInt("SELECT x FROM t LIMIT 1 OFFSET " + std::to_string(offset % 3 + 3 * offset));
  EXPECT_LE(db.cachedStatementCount(), 200u);
  // An outer loop keeps its statement while the body prepares hundreds more.
  std::vector<std::int64_t> seen;
  db.forEachRow("SELECT x FROM t ORDER BY x", {}, [&](const Row& r) {
    seen.push_back(r.int64(0));
    // The numbers start at 1000, 2000 and 3000 for the three rows, so no text repeats and each row
    // brings 300 new statements, more than the cache limit of 200. Evicting the outer statement
    // would destroy it in mid-step.
    for (int i = 0; i < 300; ++i) db.fetchInt("SELECT " + std::to_string(seen.size() * 1000 + i));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Migrator, AppliesInOrderOnceAndKeepsEarlierOnFailure) {
  TempDir dir;
  DatabasePool pool((dir.path() / "m.sqlite").string(), {});
  Migrator m;
  m.registerMigration("a", [](Database& db) { db.executeScript("CREATE TABLE a (x)"); });
  m.registerMigration("b", [](Database& db) {
    db.executeScript("CREATE TABLE b (x)");
    db.executeScript("CREATE TABLE a (x)");  // fails: exists
  });
  // Each migration stands alone: "a" stays applied although "b" fails, and the table that "b" had
  // already created is rolled back with it.
  EXPECT_THROW(m.migrate(pool), SQLite::Exception);
  auto applied = pool.read([](Database& db) { return Migrator::appliedIdentifiers(db); });
  EXPECT_EQ(applied, (std::set<std::string>{"a"}));
  EXPECT_EQ(pool.read([](Database& db) {
              return db.fetchInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'");
            }),
            0);

  Migrator newer;
  newer.registerMigration("a", [](Database&) {});
  Migrator older;  // knows nothing of "a"
  older.registerMigration("z", [](Database& db) { db.executeScript("CREATE TABLE z (x)"); });
  // The file records "a", which this migrator does not know, so it refuses before running "z"; the
  // count below confirms that no table was created.
  EXPECT_THROW(older.migrate(pool), NewerSchemaError);
  EXPECT_EQ(pool.read([](Database& db) {
              return db.fetchInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'z'");
            }),
            0);
}

}  // namespace
}  // namespace zelto
